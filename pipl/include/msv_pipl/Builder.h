// Turns a deliverable's description into the bytes of its Windows "PIPL" resource, entirely at
// compile time, so a plug-in can carry the list in a section without any code running.
//
// Layout (little-endian): 16-bit 1, 32-bit list version 0, 32-bit property count, then each
// property as a 16-byte header (vendor, key, id 0, data length) and its data padded with zeros
// to a multiple of 4. Four-character codes are 32-bit numbers whose high byte is the first
// character, so "8BIM" lands in the file as M I B 8. Pascal strings count their padding in the
// data length; so does the zero-terminated entry point; other data does not.
//
// Use: `constexpr auto kBytes = msv::pipl::makePipl<ns::kPipl>();` (C++17, header only). A name
// that does not fit a Pascal string, an empty name or an entry point that is not a C identifier
// stops the build with a static_assert.
#pragma once

#include "msv_pipl/Description.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace msv::pipl {

inline constexpr uint16_t kResourceVersion = 1;
inline constexpr uint32_t kListVersion = 0;
inline constexpr uint16_t kResourceId = 16000;
inline constexpr uint16_t kResourceLanguage = 1033;  // US English
inline constexpr std::size_t kListHeaderSize = 10;
inline constexpr std::size_t kPropertyHeaderSize = 16;
inline constexpr std::size_t kMaxPascalLength = 255;

namespace detail {

constexpr std::size_t textLength(const char *text) {
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

constexpr std::size_t padded(std::size_t n) { return (n + 3) / 4 * 4; }

// No null test: comparing an inline array's address with null is not a constant expression for
// GCC under the sanitizers; a null pointer fails the build anyway when it is read here.
constexpr bool pascalFits(const char *text) { return text[0] != '\0' && textLength(text) <= kMaxPascalLength; }

// The entry point is looked up as an exported C symbol, so only identifier characters make sense.
constexpr bool isIdentifier(const char *text) {
    if (text[0] == '\0' || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Counts bytes when `out` is null, so the size and the contents come from the same code.
class Writer {
public:
    constexpr explicit Writer(uint8_t *out) : out_(out) {}

    constexpr std::size_t size() const { return pos_; }

    constexpr void u8(uint8_t v) {
        if (out_ != nullptr) {
            out_[pos_] = v;
        }
        ++pos_;
    }
    constexpr void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xFFu));
        u8(static_cast<uint8_t>(v >> 8));
    }
    constexpr void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xFFFFu));
        u16(static_cast<uint16_t>(v >> 16));
    }
    // The first character is the most significant byte of the stored number.
    constexpr void code(const char (&c)[5]) {
        u32(static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
            static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
            static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
    }

    constexpr void listHeader(uint32_t count) {
        u16(kResourceVersion);
        u32(kListVersion);
        u32(count);
    }
    constexpr void propertyHeader(const char (&key)[5], std::size_t dataLength) {
        code("8BIM");
        code(key);
        u32(0);
        u32(static_cast<uint32_t>(dataLength));
        dataStart_ = pos_;
    }
    constexpr void pad() {
        while ((pos_ - dataStart_) % 4 != 0) {
            u8(0);
        }
    }

    constexpr void codeProperty(const char (&key)[5], const char (&value)[5]) {
        propertyHeader(key, 4);
        code(value);
    }
    constexpr void u32Property(const char (&key)[5], uint32_t value) {
        propertyHeader(key, 4);
        u32(value);
    }
    constexpr void versionPairProperty(const char (&key)[5], uint16_t major, uint16_t minor) {
        propertyHeader(key, 4);
        u16(major);
        u16(minor);
    }
    constexpr void pascalProperty(const char (&key)[5], const char *text) {
        const std::size_t n = textLength(text);
        propertyHeader(key, padded(n + 1));
        u8(static_cast<uint8_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            u8(static_cast<uint8_t>(text[i]));
        }
        pad();
    }
    constexpr void entryPointProperty(const char *text) {
        const std::size_t n = textLength(text);
        propertyHeader("8664", padded(n + 1));
        for (std::size_t i = 0; i < n; ++i) {
            u8(static_cast<uint8_t>(text[i]));
        }
        u8(0);
        pad();
    }
    constexpr void infoProperty() {
        propertyHeader("eINF", 2);  // the two padding bytes are not part of the length
        u16(0);
        pad();
    }

private:
    uint8_t *out_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t dataStart_ = 0;
};

}  // namespace detail

inline constexpr uint32_t kEffectPropertyCount = 12;
inline constexpr uint32_t kGeneralPluginPropertyCount = 5;

// Writes the list into `out` (when not null) and returns its size in bytes.
constexpr std::size_t writePipl(const EffectDescription &d, uint8_t *out) {
    detail::Writer w(out);
    w.listHeader(kEffectPropertyCount);
    w.codeProperty("kind", "eFKT");
    w.pascalProperty("name", d.name);
    w.pascalProperty("catg", d.category);
    w.entryPointProperty(d.entryPoint);
    w.versionPairProperty("ePVR", d.interfaceMajor, d.interfaceMinor);
    w.versionPairProperty("eSVR", d.specMajor, d.specMinor);
    w.u32Property("eVER", d.version);
    w.infoProperty();
    w.u32Property("eGLO", d.outFlags);
    w.u32Property("eGL2", d.outFlags2);
    w.pascalProperty("eMNA", d.matchName);
    w.u32Property("aeFL", d.aeFlags);
    return w.size();
}

constexpr std::size_t writePipl(const GeneralPluginDescription &d, uint8_t *out) {
    detail::Writer w(out);
    w.listHeader(kGeneralPluginPropertyCount);
    w.codeProperty("kind", "AEgx");
    w.pascalProperty("name", d.name);
    w.pascalProperty("catg", d.category);
    w.u32Property("vers", d.version);
    w.entryPointProperty(d.entryPoint);
    return w.size();
}

// True when the description can be encoded: names of 1 to 255 characters, a C identifier entry point.
constexpr bool isValid(const EffectDescription &d) {
    return detail::pascalFits(d.name) && detail::pascalFits(d.category) && detail::pascalFits(d.matchName) &&
           detail::isIdentifier(d.entryPoint);
}

constexpr bool isValid(const GeneralPluginDescription &d) {
    return detail::pascalFits(d.name) && detail::pascalFits(d.category) && detail::isIdentifier(d.entryPoint);
}

template <const auto &D>
constexpr std::size_t piplSize() {
    return writePipl(D, nullptr);
}

// The list of a description with static storage, as an array whose size is known at compile time.
template <const auto &D>
constexpr auto makePipl() {
    static_assert(detail::pascalFits(D.name), "property list: the name must have 1 to 255 characters");
    static_assert(detail::pascalFits(D.category), "property list: the category must have 1 to 255 characters");
    if constexpr (std::is_same_v<std::decay_t<decltype(D)>, EffectDescription>) {
        static_assert(detail::pascalFits(D.matchName), "property list: the match name must have 1 to 255 characters");
    }
    static_assert(detail::isIdentifier(D.entryPoint), "property list: the entry point must be a C identifier");
    std::array<uint8_t, writePipl(D, nullptr)> bytes{};
    writePipl(D, bytes.data());
    return bytes;
}

}  // namespace msv::pipl
