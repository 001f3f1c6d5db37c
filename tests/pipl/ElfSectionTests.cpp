// Finding the .pipl section: in small ELF images laid out here by hand, each damaged in one
// way, and in the plug-in files the build produces.
#include "ExpectedLists.h"
#include "FixtureInfo.h"
#include "ImageWriter.h"

#include "msv_pipl/Builder.h"
#include "msv_pipl/Reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using msv::pipl::findPiplSection;
using pipl_test::kDepthBuilt;
using pipl_test::kDepthList;
using pipl_test::kFogBuilt;
using pipl_test::kFogList;

// ELF section header types as the standard numbers them: 1 for data stored in the file, 3 for a
// string table, and 8 for a section that takes space in memory but has no bytes in the file.
constexpr uint32_t kProgBits = 1;
constexpr uint32_t kStrTab = 3;
constexpr uint32_t kNoBits = 8;

// One section for makeElf. Its name goes into the name table. Its data goes into the image unless
// the type is kNoBits, but the header records data.size() either way.
struct Section {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

// An ELF64 little-endian image: 64-byte header, the sections' data, the name table
// ".shstrtab", then the section header table (entry 0 empty, then the sections, names last).
struct Image : pipl_test::ImageWriter {
    // Set by makeElf once the section data has been padded to a multiple of 8. Every entry()
    // offset depends on it.
    std::size_t tableOffset = 0;

    // Header entries are 64 bytes each. Entry 0 stays empty, so the i-th section passed to makeElf
    // lives at entry(i + 1).
    std::size_t entry(std::size_t index) const { return tableOffset + 64 * index; }
};

// Builds the name table with a leading zero so that offset 0 names nothing. For typicalPlugin the
// offsets come out as ".text" 1, ".pipl" 7, ".data" 13 and ".shstrtab" 19.
Image makeElf(const std::vector<Section> &sections) {
    Image img;
    img.bytes.assign(64, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */, 1 /* version */};
    std::copy(std::begin(ident), std::end(ident), img.bytes.begin());

    std::vector<Section> all = sections;
    std::vector<uint8_t> names = {0};
    std::vector<uint32_t> nameAt;
    for (const Section &s : all) {
        nameAt.push_back(uint32_t(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    nameAt.push_back(uint32_t(names.size()));
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);
    // The name table is appended only after its own name has been added, so its data already holds
    // ".shstrtab".
    all.push_back({shstrtab, kStrTab, names});

    // A kNoBits section adds no bytes, so its recorded offset equals the offset of the section
    // after it.
    std::vector<std::size_t> dataAt;
    for (const Section &s : all) {
        dataAt.push_back(img.bytes.size());
        if (s.type != kNoBits) {
            img.bytes.insert(img.bytes.end(), s.data.begin(), s.data.end());
        }
    }
    // Pads to 8 so the section header table starts 8-aligned.
    while (img.bytes.size() % 8 != 0) {
        img.bytes.push_back(0);
    }
    img.tableOffset = img.bytes.size();
    // One extra entry for the empty entry 0. resize fills it with zeros.
    img.bytes.resize(img.tableOffset + 64 * (all.size() + 1), 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t at = img.entry(i + 1);
        img.put32(at, nameAt[i]);
        img.put32(at + 4, all[i].type);
        img.put64(at + 24, dataAt[i]);
        img.put64(at + 32, all[i].data.size());
    }
    // The ELF header fields written here, by offset: type 16, machine 18, version 20, table offset
    // 40, header size 52, entry size 58, entry count 60, name table index 62.
    img.put16(16, 3);   // shared object
    img.put16(18, 62);  // x86-64
    img.put32(20, 1);
    img.put64(40, img.tableOffset);
    img.put16(52, 64);
    img.put16(58, 64);
    // The count includes the empty entry 0: typicalPlugin has 3 sections plus the name table,
    // giving 5.
    img.put16(60, uint16_t(all.size() + 1));
    img.put16(62, uint16_t(all.size()));  // the name table is the last section
    return img;
}

// .text, .pipl holding the fog list, .data; the name table is section 4.
Image typicalPlugin() {
    // Lays out entries 1 to 4 as .text, .pipl, .data and the name table. kDamaged edits entries 2
    // and 4 by number, so this order must not change.
    return makeElf({{".text", kProgBits, {0xC3, 0x90, 0x90, 0x90}},
                    {".pipl", kProgBits, kFogList},
                    {".data", kProgBits, {1, 2, 3, 4, 5, 6, 7, 8}}});
}

TEST(PiplElf, FindsTheSectionContents) {
    const Image img = typicalPlugin();
    const auto section = findPiplSection(img.bytes);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(*section, kFogList);
}

TEST(PiplElf, FindsTheSectionWithExtendedNumbering) {
    // A count of 0 and a name index of 0xFFFF send the reader to section 0's size and link.
    Image img = typicalPlugin();
    img.put16(60, 0);
    img.put16(62, 0xFFFF);
    // Section 0's size field carries the real entry count: 4 sections plus the empty entry, 5.
    img.put64(img.entry(0) + 32, 5);
    // Section 0's link field, at +40, carries the real name table index, 4.
    img.put32(img.entry(0) + 40, 4);
    const auto section = findPiplSection(img.bytes);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(*section, kFogList);
}

// A single damage case: a description for the trace, an edit applied to a fresh typicalPlugin, and
// a piece of text the error must contain.
struct Damaged {
    const char *what;
    std::function<void(Image &)> edit;
    const char *message;
};

// Section header fields: name +0, type +4, offset +24, size +32. The .pipl entry is 2, the
// name table's 4; in the name table ".text" starts at 1.
const Damaged kDamaged[] = {
    {"plain text",
     [](Image &i) {
         // Replaces the whole image, so the reader sees six bytes with no ELF magic.
         i.bytes.assign({'h', 'e', 'l', 'l', 'o', '\n'});
     },
     "not an ELF file"},
    {"three bytes", [](Image &i) { i.bytes.erase(i.bytes.begin() + 3, i.bytes.end()); }, "not an ELF file"},
    {"header cut at 40", [](Image &i) { i.bytes.erase(i.bytes.begin() + 40, i.bytes.end()); }, "ELF: truncated header"},
    {"32-bit class", [](Image &i) { i.bytes[4] = 1; }, "not a 64-bit file"},
    {"big-endian", [](Image &i) { i.bytes[5] = 2; }, "not little-endian"},
    {"no section table", [](Image &i) { i.put64(40, 0); }, "no section header table"},
    {"section header size 40", [](Image &i) { i.put16(58, 40); }, "section header size 40"},
    {"table past the end", [](Image &i) { i.put64(40, i.bytes.size() + 8); }, "lies outside the file"},
    {"table offset near 2^64", [](Image &i) { i.put64(40, ~uint64_t(0) - 15); }, "lies outside the file"},
    {"table runs past the end", [](Image &i) { i.put64(40, i.bytes.size() - 64 * 2); }, "runs past the end"},
    {"too many sections", [](Image &i) { i.put16(60, 6); }, "6 entries"},
    {"file cut inside the table", [](Image &i) { i.bytes.pop_back(); }, "runs past the end"},
    {"name table index 0", [](Image &i) { i.put16(62, 0); }, "section name table index 0"},
    {"name table index 5", [](Image &i) { i.put16(62, 5); }, "section name table index 5"},
    {"name table not a string table", [](Image &i) { i.put32(i.entry(4) + 4, kProgBits); }, "not a string table"},
    {"name table past the end", [](Image &i) { i.put64(i.entry(4) + 24, i.bytes.size()); }, "name table runs past"},
    {"name table size near 2^64", [](Image &i) { i.put64(i.entry(4) + 32, ~uint64_t(0)); }, "name table runs past"},
    {"name outside the name table", [](Image &i) { i.put32(i.entry(2), 4096); }, "lies outside the name table"},
    {"no .pipl section", [](Image &i) { i.put32(i.entry(2), 1); }, "no .pipl section"},  // renamed ".text"
    {".pipl past the end", [](Image &i) { i.put64(i.entry(2) + 24, i.bytes.size() - 10); }, ".pipl section (294 bytes"},
    {".pipl size near 2^64", [](Image &i) { i.put64(i.entry(2) + 32, ~uint64_t(0)); }, "runs past the end"},
    {".pipl without contents", [](Image &i) { i.put32(i.entry(2) + 4, kNoBits); }, "no contents in the file"},
};

// Each case starts from a new image so that edits never add up. Messages are matched as
// substrings, so only the quoted part is fixed.
TEST(PiplElf, RefusesDamagedFiles) {
    for (const Damaged &d : kDamaged) {
        SCOPED_TRACE(d.what);
        Image img = typicalPlugin();
        d.edit(img);
        const auto section = findPiplSection(img.bytes);
        ASSERT_FALSE(section.ok());
        EXPECT_NE(section.error().find(d.message), std::string::npos) << section.error();
    }
}

TEST(PiplElf, RefusesTwoSections) {
    // The two names sit at different offsets in the name table but read the same. The reader must
    // see both and refuse rather than take the first.
    const Image img = makeElf({{".pipl", kProgBits, kFogList}, {".pipl", kProgBits, kDepthList}});
    const auto section = findPiplSection(img.bytes);
    ASSERT_FALSE(section.ok());
    EXPECT_NE(section.error().find("more than one .pipl section"), std::string::npos) << section.error();
}

TEST(PiplElf, NoTruncatedImageIsAccepted) {
    // The section table sits at the end, so every prefix loses part of it.
    const Image img = typicalPlugin();
    // n runs from 0 to size - 1. Every prefix is shorter than the full image, so each one cuts
    // into the table at the end.
    for (std::size_t n = 0; n < img.bytes.size(); ++n) {
        const std::vector<uint8_t> cut(img.bytes.begin(), img.bytes.begin() + n);
        EXPECT_FALSE(findPiplSection(cut).ok()) << n;
    }
}

TEST(PiplElf, MissingFileNamesThePath) {
    // The path does not exist, and the error must begin with the path as it was given.
    const auto record = msv::pipl::readPipl("/nonexistent/dir/plugin.so");
    ASSERT_FALSE(record.ok());
    EXPECT_NE(record.error().find("/nonexistent/dir/plugin.so: cannot open"), std::string::npos) << record.error();
}

// The fixture plug-in is built with this test; its section must hold its list and nothing else.
TEST(PiplPluginFile, FixtureCarriesExactlyItsList) {
    // The expected bytes come from makePipl at compile time, the same way BuilderTests checks the
    // lists.
    constexpr auto kExpected = msv::pipl::makePipl<pipl_fixture::kPipl>();
    const auto section = msv::pipl::readPiplSection(MSV_PIPL_FIXTURE_PLUGIN);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(*section, std::vector<uint8_t>(kExpected.begin(), kExpected.end()));
    const auto record = msv::pipl::readPipl(MSV_PIPL_FIXTURE_PLUGIN);
    ASSERT_TRUE(record.ok()) << record.error();
    // readPipl parses the list into named fields. These values are the ones the list for
    // pipl_fixture::kPipl must decode to.
    EXPECT_EQ(record->name, "Abc");
    EXPECT_EQ(record->category, "Tests");
    EXPECT_EQ(record->matchName, "MiVa Fixture");
    EXPECT_EQ(record->entryPoint, "EntryPointFunc");
    EXPECT_EQ(record->version, 0x00080000u);
    EXPECT_EQ(record->aeFlags, 7u);
}

TEST(PiplPluginFile, ListSurvivesSectionCollection) {
    constexpr auto kExpected = msv::pipl::makePipl<pipl_fixture::kPipl>();
    // The same byte-for-byte check on the file named by MSV_PIPL_FIXTURE_PLUGIN_GC: the section
    // must hold the whole list.
    const auto section = msv::pipl::readPiplSection(MSV_PIPL_FIXTURE_PLUGIN_GC);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(*section, std::vector<uint8_t>(kExpected.begin(), kExpected.end()));
}

// `built`: the deliverable is part of this build, so its file must be there; otherwise the test
// is skipped.
void expectPluginList(const char *file, const std::vector<uint8_t> &expected, bool built) {
    // Deliverables are looked for by file name under MSV_PLUGIN_DIR.
    const std::filesystem::path path = std::filesystem::path(MSV_PLUGIN_DIR) / file;
    if (!std::filesystem::exists(path)) {
        // If the build has this deliverable, the assert fails and returns before the skip.
        // Otherwise the test is skipped, not failed.
        ASSERT_FALSE(built) << path << " is missing although it is part of the build";
        GTEST_SKIP() << path << " is not built";
    }
    // Both the raw section bytes and the parsed record must be readable from the real file.
    const auto section = msv::pipl::readPiplSection(path);
    ASSERT_TRUE(section.ok()) << section.error();
    EXPECT_EQ(*section, expected);
    EXPECT_TRUE(msv::pipl::readPipl(path).ok());
}

// kFogBuilt and kDepthBuilt come from the MSV_*_BUILT macros in ExpectedLists.h.
TEST(PiplPluginFile, FogPluginCarriesItsList) { expectPluginList("MSV_Zaridirode.so", kFogList, kFogBuilt); }

TEST(PiplPluginFile, DepthPluginCarriesItsList) { expectPluginList("MSV_Depth.so", kDepthList, kDepthBuilt); }

}  // namespace
