/*
 * Parses a property-list resource into a PiplRecord. The input is a 10-byte header (version 1,
 * list version 0, property count), followed by that many properties. Each property is a 16-byte
 * header (vendor code, key code, id, data length) followed by its data, padded to a multiple of 4.
 * Every property must carry vendor "8BIM", keys must be unique, and the list must end exactly at
 * the buffer's end. After that, the "kind" property picks one of two tables of required
 * properties, and each table entry's reader checks that property's size or form and copies it into
 * a named field of the record. Any problem returns a message instead of a partial record.
 */
#include "msv_pipl/Reader.h"

#include "Bytes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

namespace msv::pipl {

namespace {

using bytes::le16;
using bytes::le32;

// A four-character code stored as a number whose high byte is the first character.
std::string codeText(uint32_t code) {
    // Example: code 0x41424344 gives "ABCD", taking the high byte first.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = char((code >> (24 - 8 * i)) & 0xFFu);
    }
    return s;
}

// Codes in messages: printable as they are, anything else as hex.
std::string shown(const std::string &code) {
    // Only bytes 0x20 to 0x7E count as printable, and one other byte makes the whole code hex; the
    // four bytes 0, 1, 2, 3 show as 0x00010203.
    bool printable = std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (printable) {
        return "\"" + code + "\"";
    }
    std::string out = "0x";
    for (char c : code) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(uint8_t(c)));
        out += hex;
    }
    return out;
}

// Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8, 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) / 4 * 4; }

using Failure = std::optional<std::string>;

Failure expectSize(const Property &p, std::size_t size) {
    if (p.data.size() != size) {
        return "property list: " + shown(p.key) + " has " + std::to_string(p.data.size()) +
               " bytes of data, expected " + std::to_string(size);
    }
    return std::nullopt;
}

// The first byte is the length, and bytes after the counted characters are ignored; data 3, 'a',
// 'b', 'c', 0 gives "abc".
Failure pascalString(const Property &p, std::string &out) {
    if (p.data.empty()) {
        return "property list: " + shown(p.key) + " is empty, expected a Pascal string";
    }
    const std::size_t length = p.data[0];
    // The data is non-empty here, so size() - 1 cannot wrap.
    if (length > p.data.size() - 1) {
        return "property list: Pascal string " + shown(p.key) + " claims " + std::to_string(length) +
               " characters but its data holds " + std::to_string(p.data.size() - 1);
    }
    out.assign(p.data.begin() + 1, p.data.begin() + 1 + std::ptrdiff_t(length));
    return std::nullopt;
}

// Takes the bytes before the first zero and ignores any after it; at least one byte must come
// before that zero.
Failure entryPoint(const Property &p, std::string &out) {
    const auto end = std::find(p.data.begin(), p.data.end(), uint8_t(0));
    if (end == p.data.end()) {
        return "property list: entry point " + shown(p.key) + " has no terminating zero within its data";
    }
    if (end == p.data.begin()) {
        return "property list: entry point " + shown(p.key) + " is empty";
    }
    out.assign(p.data.begin(), end);
    return std::nullopt;
}

// Pairs a property key with the function that checks its data and stores it in the record; the
// captureless lambdas in the tables convert to this plain function pointer.
struct Required {
    const char *key;
    Failure (*read)(const Property &, PiplRecord &);
};

Failure readVersionPair(const Property &p, uint16_t &major, uint16_t &minor) {
    if (auto f = expectSize(p, 4)) {
        return f;
    }
    major = le16(p.data, 0);
    minor = le16(p.data, 2);
    return std::nullopt;
}

Failure readU32(const Property &p, uint32_t &out) {
    if (auto f = expectSize(p, 4)) {
        return f;
    }
    out = le32(p.data, 0);
    return std::nullopt;
}

// Properties an effect-kind list must hold; readRequired checks them in this order and stops at
// the first missing or malformed one, while keys not listed stay in record.properties unchecked.
constexpr std::array kEffectProperties = {
    Required{"name", [](const Property &p, PiplRecord &r) { return pascalString(p, r.name); }},
    Required{"catg", [](const Property &p, PiplRecord &r) { return pascalString(p, r.category); }},
    Required{"8664", [](const Property &p, PiplRecord &r) { return entryPoint(p, r.entryPoint); }},
    Required{"ePVR",
             [](const Property &p, PiplRecord &r) { return readVersionPair(p, r.interfaceMajor, r.interfaceMinor); }},
    Required{"eSVR", [](const Property &p, PiplRecord &r) { return readVersionPair(p, r.specMajor, r.specMinor); }},
    Required{"eVER", [](const Property &p, PiplRecord &r) { return readU32(p, r.version); }},
    Required{"eINF",
             [](const Property &p, PiplRecord &r) -> Failure {
                 // Unlike the other numeric fields, this one must be exactly two bytes.
                 if (auto f = expectSize(p, 2)) {
                     return f;
                 }
                 r.info = le16(p.data, 0);
                 return std::nullopt;
             }},
    Required{"eGLO", [](const Property &p, PiplRecord &r) { return readU32(p, r.outFlags); }},
    Required{"eGL2", [](const Property &p, PiplRecord &r) { return readU32(p, r.outFlags2); }},
    Required{"eMNA", [](const Property &p, PiplRecord &r) { return pascalString(p, r.matchName); }},
    Required{"aeFL", [](const Property &p, PiplRecord &r) { return readU32(p, r.aeFlags); }},
};

// A general-plugin list needs fewer properties and takes its version from "vers" instead of
// "eVER".
constexpr std::array kGeneralPluginProperties = {
    Required{"name", [](const Property &p, PiplRecord &r) { return pascalString(p, r.name); }},
    Required{"catg", [](const Property &p, PiplRecord &r) { return pascalString(p, r.category); }},
    Required{"vers", [](const Property &p, PiplRecord &r) { return readU32(p, r.version); }},
    Required{"8664", [](const Property &p, PiplRecord &r) { return entryPoint(p, r.entryPoint); }},
};

// Finds each key by a linear search over the parsed properties; duplicates were refused during
// parsing, so at most one property matches.
template <std::size_t N>
Failure readRequired(const std::array<Required, N> &table, PiplRecord &record) {
    for (const Required &req : table) {
        const auto it = std::find_if(record.properties.begin(), record.properties.end(),
                                     [&](const Property &p) { return p.key == req.key; });
        if (it == record.properties.end()) {
            return "property list: required property " + shown(req.key) + " is missing";
        }
        if (auto f = req.read(*it, record)) {
            return f;
        }
    }
    return std::nullopt;
}

constexpr char kVendor[] = "8BIM";
constexpr uint16_t kResourceVersion = 1;
constexpr uint32_t kListVersion = 0;
constexpr std::size_t kListHeaderSize = 10;
constexpr std::size_t kPropertyHeaderSize = 16;

}  // namespace

Result<PiplRecord> parsePipl(std::span<const uint8_t> bytes) {
    using R = Result<PiplRecord>;
    const std::size_t size = bytes.size();
    if (size < kListHeaderSize) {
        return R::failure("property list: truncated header (" + std::to_string(size) + " bytes, need " +
                          std::to_string(kListHeaderSize) + ")");
    }
    if (le16(bytes, 0) != kResourceVersion) {
        return R::failure("property list: unsupported version " + std::to_string(le16(bytes, 0)) + ", expected 1");
    }
    if (le32(bytes, 2) != kListVersion) {
        return R::failure("property list: unsupported list version " + std::to_string(le32(bytes, 2)) + ", expected 0");
    }
    const uint32_t count = le32(bytes, 6);
    // Bounds the loop before reading, since each property needs at least a 16-byte header; 42
    // bytes leave 32 after the list header, so the count can be at most 2.
    if (count > (size - kListHeaderSize) / kPropertyHeaderSize) {
        return R::failure("property list: count " + std::to_string(count) + " is too large for " +
                          std::to_string(size - kListHeaderSize) + " bytes of properties");
    }

    PiplRecord record;
    std::size_t at = kListHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string where =
            "property list: property " + std::to_string(i + 1) + " at offset " + std::to_string(at);
        // The padding check below keeps at no greater than size, so this subtraction cannot wrap.
        if (size - at < kPropertyHeaderSize) {
            return R::failure(where + ": truncated header");
        }
        Property p;
        p.vendor = codeText(le32(bytes, at));
        p.key = codeText(le32(bytes, at + 4));
        p.id = le32(bytes, at + 8);
        const uint32_t length = le32(bytes, at + 12);
        at += kPropertyHeaderSize;
        if (p.vendor != kVendor) {
            return R::failure(where + ": vendor " + shown(p.vendor) + ", expected \"8BIM\"");
        }
        // Checked in two steps so the message says whether the data itself or only its padding is
        // cut off; length 5 with 6 bytes left passes here but fails the next test, which needs 8.
        if (length > size - at) {
            return R::failure(where + " (" + shown(p.key) + "): data length " + std::to_string(length) +
                              " runs past the end (" + std::to_string(size - at) + " bytes left)");
        }
        if (padded(length) > size - at) {
            return R::failure(where + " (" + shown(p.key) + "): padding of its data runs past the end");
        }
        // Compares against the properties already read; the first repeated key fails the whole
        // parse.
        for (const Property &seen : record.properties) {
            if (seen.key == p.key) {
                return R::failure("property list: " + shown(p.key) + " appears twice");
            }
        }
        p.data.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
        at += padded(length);
        record.properties.push_back(std::move(p));
    }
    // Bytes left over after the last padded property are an error, not ignored.
    if (at != size) {
        return R::failure("property list: " + std::to_string(size - at) + " bytes after the last of " +
                          std::to_string(count) + " properties");
    }

    // "kind" is looked up only after the whole list is read, so it may appear anywhere in it, and
    // it must be a 4-byte code.
    const auto kind = std::find_if(record.properties.begin(), record.properties.end(),
                                   [](const Property &p) { return p.key == "kind"; });
    if (kind == record.properties.end()) {
        return R::failure("property list: required property \"kind\" is missing");
    }
    if (auto f = expectSize(*kind, 4)) {
        return R::failure(*f);
    }
    record.kind = codeText(le32(kind->data, 0));
    Failure failed;
    if (record.kind == kEffectKind) {
        failed = readRequired(kEffectProperties, record);
    } else if (record.kind == kGeneralPluginKind) {
        failed = readRequired(kGeneralPluginProperties, record);
    } else {
        failed = "property list: unsupported kind " + shown(record.kind) + " (expected \"eFKT\" or \"AEgx\")";
    }
    if (failed) {
        return R::failure(*failed);
    }
    return record;
}

}  // namespace msv::pipl
