// The reader: every field read back from the hand-written lists, and each kind of malformed
// list refused with a message naming the problem.
#include "ExpectedLists.h"

#include "msv_pipl/Builder.h"
#include "msv_pipl/Reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using msv::pipl::parsePipl;
using pipl_test::kDepthList;
using pipl_test::kFogList;
using pipl_test::kGeneralList;

// Every field of the record, then each property's vendor, key, id and data length, in list order.
TEST(PiplReader, ReadsEveryFieldOfTheFogList) {
    const auto record = parsePipl(kFogList);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->kind, "eFKT");
    EXPECT_TRUE(record->isEffect());
    EXPECT_EQ(record->name, "Zaridirode");
    EXPECT_EQ(record->category, "Mistvale");
    EXPECT_EQ(record->matchName, "MiVa Fog Orlimat");
    EXPECT_EQ(record->entryPoint, "EntryPointFunc");
    EXPECT_EQ(record->interfaceMajor, 2);
    EXPECT_EQ(record->interfaceMinor, 0);
    EXPECT_EQ(record->specMajor, 13);
    EXPECT_EQ(record->specMinor, 17);
    EXPECT_EQ(record->version, 0x0012BE03u);
    EXPECT_EQ(record->info, 0);
    EXPECT_EQ(record->outFlags, 0x06000401u);
    EXPECT_EQ(record->outFlags2, 0x00001400u);
    EXPECT_EQ(record->aeFlags, 0u);

    // The keys in the order the properties appear in the list.
    const std::vector<std::string> keys = {"kind", "name", "catg", "8664", "ePVR", "eSVR",
                                           "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"};
    ASSERT_EQ(record->properties.size(), keys.size());
    // Data lengths as tabled; the raw data excludes padding that the length does not count.
    const std::vector<std::size_t> lengths = {4, 12, 12, 16, 4, 4, 4, 2, 4, 4, 20, 4};
    // Vendor and key are compared in reading order, while the list stores them byte-reversed, as
    // the "MIB8" bytes in the tests below show.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(record->properties[i].vendor, "8BIM");
        EXPECT_EQ(record->properties[i].key, keys[i]);
        EXPECT_EQ(record->properties[i].id, 0u);
        EXPECT_EQ(record->properties[i].data.size(), lengths[i]) << keys[i];
    }
}

TEST(PiplReader, ReadsEveryFieldOfTheDepthList) {
    const auto record = parsePipl(kDepthList);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->kind, "eFKT");
    EXPECT_EQ(record->name, "Vedev");
    EXPECT_EQ(record->category, "Mistvale");
    EXPECT_EQ(record->matchName, "MiVa Vedev");
    EXPECT_EQ(record->entryPoint, "EntryPointFunc");
    EXPECT_EQ(record->interfaceMajor, 2);
    EXPECT_EQ(record->interfaceMinor, 0);
    EXPECT_EQ(record->specMajor, 13);
    EXPECT_EQ(record->specMinor, 17);
    EXPECT_EQ(record->version, 0x0012BE03u);
    EXPECT_EQ(record->outFlags, 0x06000401u);
    EXPECT_EQ(record->outFlags2, 0u);
    EXPECT_EQ(record->aeFlags, 0u);
    // Same twelve properties as the fog list, with outFlags2 zero here.
    EXPECT_EQ(record->properties.size(), 12u);
}

// A general plug-in: kind "AEgx" is not an effect, it has no match name (empty string), and only
// five properties.
TEST(PiplReader, ReadsAGeneralPluginList) {
    const auto record = parsePipl(kGeneralList);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->kind, "AEgx");
    EXPECT_FALSE(record->isEffect());
    EXPECT_EQ(record->name, "VizidAzirar");
    EXPECT_EQ(record->category, "General Plugin");
    EXPECT_EQ(record->version, 0x00030000u);
    EXPECT_EQ(record->entryPoint, "GPMain_VizidAzirar");
    EXPECT_EQ(record->matchName, "");
    EXPECT_EQ(record->properties.size(), 5u);
}

// A description built by writePipl must read back field for field.
TEST(PiplReader, RoundTripOfBuiltDescriptions) {
    // Unusual but valid values: a 255-character name, flags in every byte, a 1-character category.
    const std::string longest(255, 'n');
    // Each number is distinct in every byte, so a swapped field or a byte-order mistake shows up
    // as a wrong value.
    const msv::pipl::EffectDescription d = {longest.c_str(), "c",         "Match Me",  "Entry_2",
                                            0x0102,          0x0304,      0x0506,      0x0708,
                                            0x11223344u,     0x55667788u, 0x99AABBCCu, 0xDDEEFF01u};
    // The first call, with no buffer, gives the size the vector is made with; the second fills it.
    std::vector<uint8_t> bytes(msv::pipl::writePipl(d, nullptr));
    msv::pipl::writePipl(d, bytes.data());
    const auto record = parsePipl(bytes);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->name, longest);
    EXPECT_EQ(record->category, "c");
    EXPECT_EQ(record->matchName, "Match Me");
    EXPECT_EQ(record->entryPoint, "Entry_2");
    EXPECT_EQ(record->interfaceMajor, 0x0102);
    EXPECT_EQ(record->interfaceMinor, 0x0304);
    EXPECT_EQ(record->specMajor, 0x0506);
    EXPECT_EQ(record->specMinor, 0x0708);
    EXPECT_EQ(record->version, 0x11223344u);
    EXPECT_EQ(record->outFlags, 0x55667788u);
    EXPECT_EQ(record->outFlags2, 0x99AABBCCu);
    EXPECT_EQ(record->aeFlags, 0xDDEEFF01u);
}

TEST(PiplReader, KeepsUnknownProperties) {
    // The fog list with a thirteenth property "xtra" of 3 bytes (plus one padding byte).
    std::vector<uint8_t> bytes = kFogList;
    // The property count is 32-bit little-endian at offset 6, so setting its low byte turns 12
    // into 13.
    bytes[6] = 13;
    // Vendor "8BIM" and key "xtra" are stored byte-reversed, followed by id 0, length 3, the data
    // 7 8 9 and one zero byte padding to four.
    const std::vector<uint8_t> extra = {'M', 'I', 'B', '8', 'a', 'r', 't', 'x', 0, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9, 0};
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    const auto record = parsePipl(bytes);
    ASSERT_TRUE(record.ok()) << record.error();
    ASSERT_EQ(record->properties.size(), 13u);
    EXPECT_EQ(record->properties.back().key, "xtra");
    EXPECT_EQ(record->properties.back().data, (std::vector<uint8_t>{7, 8, 9}));
}

// value() on a failed result throws PiplError, and error() still holds the message.
TEST(PiplReader, ValueOfAFailureThrowsWithTheMessage) {
    const auto record = parsePipl(std::vector<uint8_t>{1, 0});
    ASSERT_FALSE(record.ok());
    EXPECT_THROW((void)record.value(), msv::pipl::PiplError);
    EXPECT_NE(record.error().find("truncated header"), std::string::npos);
}

// Little-endian write into an existing list; the index must already be in range.
void put32(std::vector<uint8_t> &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

// Copies characters without the terminator; four-character codes are given in stored, reversed
// order, so "MIB9" reads as vendor "9BIM".
void putText(std::vector<uint8_t> &b, std::size_t at, const char *text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        b[at + i] = uint8_t(text[i]);
    }
}

// One damaged variant of the fog list and a part of the error message it must produce.
struct Malformed {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> edit;
    const char *message;  // a part of the error message
};

// Offsets refer to the fog list: name header 30 (data 46), catg 58, 8664 86 (data 102),
// eINF 178, eMNA 238 (length field 250), aeFL 274 (length field 286).
const Malformed kMalformed[] = {
    {"empty", [](auto &b) { b.clear(); }, "truncated header"},
    {"cut at 5", [](auto &b) { b.resize(5); }, "truncated header"},
    {"cut at 9", [](auto &b) { b.resize(9); }, "truncated header"},
    // 12 properties need at least 192 bytes after the 10-byte header.
    {"cut at 10", [](auto &b) { b.resize(10); }, "count 12 is too large"},
    {"cut at 100", [](auto &b) { b.resize(100); }, "count 12 is too large"},
    {"cut at 200", [](auto &b) { b.resize(200); }, "count 12 is too large"},
    {"cut inside the eMNA header", [](auto &b) { b.resize(250); }, "property 11 at offset 238: truncated header"},
    {"cut inside the aeFL data", [](auto &b) { b.resize(292); }, "data length 4 runs past the end"},
    {"cut before the aeFL data", [](auto &b) { b.resize(290); }, "data length 4 runs past the end"},
    {"count 13", [](auto &b) { put32(b, 6, 13); }, "property 13 at offset 294: truncated header"},
    {"count 0xFFFFFFFF", [](auto &b) { put32(b, 6, 0xFFFFFFFFu); }, "count 4294967295 is too large"},
    {"count 11 leaves bytes over", [](auto &b) { put32(b, 6, 11); }, "20 bytes after the last of 11 properties"},
    {"eMNA length past the end", [](auto &b) { put32(b, 250, 0x1000); }, "data length 4096 runs past the end"},
    {"aeFL length 0xFFFFFFFF", [](auto &b) { put32(b, 286, 0xFFFFFFFFu); }, "runs past the end"},
    {"padding cut off the end",
     [](auto &b) {
         // With length 3 the data plus one padding byte still ends where the old 4 bytes did;
         // dropping the last byte leaves the data but not its padding.
         put32(b, 286, 3);
         b.pop_back();
     },
     "padding of its data runs past the end"},
    {"aeFL length 3 with its padding", [](auto &b) { put32(b, 286, 3); }, "\"aeFL\" has 3 bytes of data, expected 4"},
    {"eINF length 3", [](auto &b) { put32(b, 190, 3); }, "\"eINF\" has 3 bytes of data, expected 2"},
    {"resource version 2", [](auto &b) { b[0] = 2; }, "unsupported version 2"},
    {"list version 1", [](auto &b) { b[2] = 1; }, "unsupported list version 1"},
    {"bad kind", [](auto &b) { putText(b, 26, "XXXX"); }, "unsupported kind \"XXXX\""},
    {"unprintable kind", [](auto &b) { put32(b, 26, 0x01020304u); }, "unsupported kind 0x01020304"},
    {"kind missing", [](auto &b) { putText(b, 14, "dnix"); }, "required property \"kind\" is missing"},
    {"entry point missing", [](auto &b) { putText(b, 90, "5668"); }, "required property \"8664\" is missing"},
    {"match name missing", [](auto &b) { putText(b, 242, "ANMx"); }, "required property \"eMNA\" is missing"},
    {"entry point without terminator", [](auto &b) { putText(b, 102 + 14, "xx"); }, "no terminating zero"},
    {"empty entry point", [](auto &b) { b[102] = 0; }, "entry point \"8664\" is empty"},
    {"name longer than its data", [](auto &b) { b[46] = 12; }, "claims 12 characters but its data holds 11"},
    {"wrong vendor", [](auto &b) { putText(b, 58, "MIB9"); }, "property 3 at offset 58: vendor \"9BIM\""},
    {"key twice", [](auto &b) { putText(b, 62, "eman"); }, "\"name\" appears twice"},
};

// Each edit is applied to a fresh copy of the fog list.
TEST(PiplReader, RefusesMalformedLists) {
    for (const Malformed &m : kMalformed) {
        SCOPED_TRACE(m.what);
        std::vector<uint8_t> bytes = kFogList;
        m.edit(bytes);
        const auto record = parsePipl(bytes);
        // ASSERT inside the loop ends the whole test at the first damaged list that is accepted.
        ASSERT_FALSE(record.ok());
        EXPECT_NE(record.error().find(m.message), std::string::npos) << record.error();
    }
}

TEST(PiplReader, AcceptsTheLongestPascalString) {
    // Length byte 11 in the fog name's 12 bytes of data: the padding byte becomes a character.
    std::vector<uint8_t> bytes = kFogList;
    // The name's 12 data bytes at offset 46 are a length byte and up to 11 characters;
    // "Zaridirode" has 10, so length 11 takes in the zero padding byte.
    bytes[46] = 11;
    const auto record = parsePipl(bytes);
    ASSERT_TRUE(record.ok()) << record.error();
    // The padding zero comes back as an eleventh character, not as a terminator.
    EXPECT_EQ(record->name, std::string("Zaridirode") + '\0');
}

TEST(PiplReader, RefusesEveryTruncation) {
    // No prefix of a valid list is a valid list, and none is read past its end (the sanitizers watch).
    for (std::size_t n = 0; n < kFogList.size(); ++n) {
        // n runs from 0 to one short of the full length, so the empty list is included and the
        // whole list is not.
        const std::vector<uint8_t> cut(kFogList.begin(), kFogList.begin() + n);
        EXPECT_FALSE(parsePipl(cut).ok()) << n;
    }
}

}  // namespace
