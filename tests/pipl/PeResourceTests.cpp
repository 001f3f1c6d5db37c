// Finding the "PIPL" resource of a Windows plug-in: in a small PE image laid out here by hand,
// each damaged in one way, and in the .aex files of the Windows build when it is given.
#include "ExpectedLists.h"
#include "ImageWriter.h"

#include "msv_pipl/Reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using msv::pipl::findPiplBytes;
using msv::pipl::findPiplResource;

const std::vector<uint8_t> kPayload = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB};

// A PE32+ image with one section ".rsrc" (address 0x1000, file offset 512) holding the tree
// type "PIPL" -> id 16000 -> language 1033 -> data. Field offsets, from the format:
//   0x3C  offset of "PE\0\0" (64);  68 COFF header (section count at 70, optional size at 84);
//   88    optional header: magic 0x20B, directory count at 88 + 108, directories from 200 (resources 216);
//   328   section table;  512 resource area:
//         +0 root (1 named entry) -> +24 names (id 16000) -> +48 languages (1033) -> +72 data entry,
//         +88 the name "PIPL" as UTF-16 with its length, +100 the payload.
struct PeImage : pipl_test::ImageWriter {
    static constexpr std::size_t kRsrc = 512;
    static constexpr uint32_t kRva = 0x1000;

    // A directory with one entry.
    void directory(std::size_t at, bool named, uint32_t name, uint32_t target) {
        put16(at + 12, named ? 1 : 0);
        put16(at + 14, named ? 0 : 1);
        put32(at + 16, name);
        put32(at + 20, target);
    }

    PeImage() {
        bytes.assign(612 + kPayload.size(), 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        put32(0x3C, 64);
        bytes[64] = 'P';
        bytes[65] = 'E';
        put16(68, 0x8664);
        put16(70, 1);
        put16(84, 240);
        put16(88, 0x20B);
        put32(196, 16);
        put32(216, kRva);
        put32(220, uint32_t(100 + kPayload.size()));
        const std::size_t s = 328;
        std::copy_n(".rsrc", 5, bytes.begin() + s);
        put32(s + 8, uint32_t(100 + kPayload.size()));
        put32(s + 12, kRva);
        put32(s + 16, uint32_t(100 + kPayload.size()));
        put32(s + 20, kRsrc);
        directory(kRsrc, true, 0x80000000u | 88, 0x80000000u | 24);
        directory(kRsrc + 24, false, 16000, 0x80000000u | 48);
        directory(kRsrc + 48, false, 1033, 72);
        put32(kRsrc + 72, kRva + 100);
        put32(kRsrc + 76, uint32_t(kPayload.size()));
        put16(kRsrc + 88, 4);
        for (int i = 0; i < 4; ++i) put16(kRsrc + 90 + 2 * i, uint16_t("PIPL"[i]));
        std::copy(kPayload.begin(), kPayload.end(), bytes.begin() + kRsrc + 100);
    }
};

TEST(PiplPe, FindsTheResource) {
    const PeImage image;
    const auto found = findPiplResource(image.bytes);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, kPayload);
    // The file reader takes "MZ" for a PE file and anything else for ELF.
    EXPECT_EQ(*findPiplBytes(image.bytes), kPayload);
}

struct Damage {
    const char *what;
    std::function<void(PeImage &)> apply;
    const char *message;
};

const Damage kDamages[] = {
    {"not a PE file", [](PeImage &p) { p.bytes[1] = 'Y'; }, "not a PE file"},
    {"truncated DOS header", [](PeImage &p) { p.bytes.resize(40); }, "PE: truncated DOS header (40 bytes)"},
    {"header offset past the end", [](PeImage &p) { p.put32(0x3C, 0xFFFFFFF0u); },
     "PE: header offset 4294967280 lies outside the file"},
    {"truncated at the PE header", [](PeImage &p) { p.bytes.resize(80); }, "PE: header offset 64 lies outside"},
    {"no PE signature", [](PeImage &p) { p.bytes[65] = 'X'; }, "PE: no PE signature at offset 64"},
    {"optional header past the end", [](PeImage &p) { p.bytes.resize(200); }, "PE: truncated optional header"},
    {"unknown optional header", [](PeImage &p) { p.put16(88, 0x777); }, "PE: unknown optional header magic 1911"},
    {"too few directories", [](PeImage &p) { p.put32(196, 2); }, "PE: no resource directory"},
    {"empty resource directory", [](PeImage &p) { p.put32(216, 0); }, "PE: no resource directory"},
    {"section table past the end", [](PeImage &p) { p.put16(70, 400); },
     "PE: section table (400 sections at 328) runs past the end of the file"},
    {"resources outside every section", [](PeImage &p) { p.put32(216, 0x9000); },
     "PE: resource directory (112 bytes at address 36864) lies outside the file's sections"},
    {"section data past the end", [](PeImage &p) { p.put32(328 + 20, 0x7FFFFF00u); },
     "lies outside the file's sections"},
    {"entry count past the area", [](PeImage &p) { p.put16(PeImage::kRsrc + 24 + 14, 40); },
     "PE: resource directory at 24 (40 entries) runs past the resource area"},
    {"subdirectory past the area", [](PeImage &p) { p.put32(PeImage::kRsrc + 20, 0x80000000u | 5000); },
     "PE: resource directory at 5000 lies outside the resource area"},
    {"name past the area", [](PeImage &p) { p.put32(PeImage::kRsrc + 16, 0x80000000u | 110); },
     "PE: resource name at 110 runs past the resource area"},
    {"loop back to the root", [](PeImage &p) { p.put32(PeImage::kRsrc + 24 + 20, 0x80000000u); },
     "PE: loop in the resource tree (directory at 0 visited twice)"},
    {"loop onto itself", [](PeImage &p) { p.put32(PeImage::kRsrc + 20, 0x80000000u); },
     "PE: loop in the resource tree"},
    {"another type", [](PeImage &p) { p.put16(PeImage::kRsrc + 96, 'X'); }, "PE: no type \"PIPL\""},
    {"another id", [](PeImage &p) { p.put32(PeImage::kRsrc + 24 + 16, 16001); }, "PE: no PIPL resource with id 16000"},
    {"another language", [](PeImage &p) { p.put32(PeImage::kRsrc + 48 + 16, 2057); },
     "PE: no PIPL resource 16000 in language 1033"},
    {"data where a directory belongs", [](PeImage &p) { p.put32(PeImage::kRsrc + 20, 24); },
     "entry points to data where a directory belongs"},
    {"a directory where data belongs", [](PeImage &p) { p.put32(PeImage::kRsrc + 48 + 20, 0x80000000u | 72); },
     "entry points to a directory where data belongs"},
    {"data entry past the area", [](PeImage &p) { p.put32(PeImage::kRsrc + 48 + 20, 108); },
     "PE: resource data entry at 108 lies outside the resource area"},
    {"data past the section", [](PeImage &p) { p.put32(PeImage::kRsrc + 76, 13); },
     "PE: PIPL resource data (13 bytes at address 4196) lies outside the file's sections"},
    {"data at an address of no section", [](PeImage &p) { p.put32(PeImage::kRsrc + 72, 0x50); },
     "lies outside the file's sections"},
};

TEST(PiplPe, RefusesDamagedFiles) {
    for (const Damage &d : kDamages) {
        PeImage image;
        d.apply(image);
        const auto found = findPiplResource(image.bytes);
        ASSERT_FALSE(found.ok()) << d.what;
        EXPECT_NE(found.error().find(d.message), std::string::npos) << d.what << ": " << found.error();
    }
}

// Cut anywhere, the image is refused with a message, never read past its end (the sanitizers watch).
TEST(PiplPe, NoTruncatedImageIsAccepted) {
    const PeImage whole;
    for (std::size_t n = 0; n < whole.bytes.size(); ++n) {
        const std::vector<uint8_t> cut(whole.bytes.begin(), whole.bytes.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(findPiplResource(cut).ok()) << n << " bytes";
    }
}

// The export table: a name the image lists, one it lacks, and tables that point outside the file.
// Layout added to the image above: export directory at address 0x1000 + 112 (directory 0), its
// name table at + 152, one name "EntryPointFunc" at + 156.
PeImage withExports() {
    PeImage p;
    p.bytes.resize(p.bytes.size() + 60, 0);
    const uint32_t grown = uint32_t(100 + kPayload.size() + 60);
    p.put32(328 + 8, grown);
    p.put32(328 + 16, grown);
    p.put32(200, PeImage::kRva + 112);
    p.put32(204, 40);
    const std::size_t dir = PeImage::kRsrc + 112;
    p.put32(dir + 24, 1);
    p.put32(dir + 32, PeImage::kRva + 152);
    p.put32(PeImage::kRsrc + 152, PeImage::kRva + 156);
    std::copy_n("EntryPointFunc", 15, p.bytes.begin() + PeImage::kRsrc + 156);
    return p;
}

TEST(PiplPe, ReadsTheExportTable) {
    PeImage p = withExports();
    EXPECT_TRUE(*msv::pipl::peExports(p.bytes, "EntryPointFunc"));
    EXPECT_FALSE(*msv::pipl::peExports(p.bytes, "EntryPoint"));              // a prefix is not the name
    EXPECT_FALSE(*msv::pipl::peExports(PeImage().bytes, "EntryPointFunc"));  // no export table at all
    p.put32(PeImage::kRsrc + 112 + 32, 0x9000);                              // name table outside every section
    EXPECT_FALSE(msv::pipl::peExports(p.bytes, "EntryPointFunc").ok());
    p = withExports();
    p.put32(PeImage::kRsrc + 112 + 24, 0x7FFFFFFF);  // more names than the file could hold
    EXPECT_FALSE(msv::pipl::peExports(p.bytes, "EntryPointFunc").ok());
}

// The .aex files of the Windows build (MSV_WINDOWS_PLUGIN_DIR, when configured) carry the same list
// as the Linux build's plug-ins: both come from one description.
void expectAexList(const char *name, const std::vector<uint8_t> &expected) {
#ifndef MSV_WINDOWS_PLUGIN_DIR
    (void)name;
    (void)expected;
    GTEST_SKIP() << "no Windows build configured (MSV_WINDOWS_PLUGIN_DIR)";
#else
    const auto path = std::filesystem::path(MSV_WINDOWS_PLUGIN_DIR) / (std::string(name) + ".aex");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const auto list = msv::pipl::readPiplSection(path);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(*list, expected);
    const auto record = msv::pipl::readPipl(path);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->entryPoint, "EntryPointFunc");
#endif
}

TEST(PiplPeFile, FogAexCarriesItsList) { expectAexList("MSV_Zaridirode", pipl_test::kFogList); }

TEST(PiplPeFile, DepthAexCarriesItsList) { expectAexList("MSV_Depth", pipl_test::kDepthList); }

// Every deliverable's .aex carries the list of its Linux plug-in, byte for byte, with one intended
// difference: the back-face effect's Windows build is version 2.5.3 where the others have 2.5.6, so
// its "eVER" value reads 0x00129E03 instead of 0x0012B603 (PF_VERSION: major << 19 | minor << 15 |
// patch << 11 | stage << 9 | build, stage 3 "release", build 3).
TEST(PiplPeFile, EveryAexCarriesTheListOfItsLinuxPlugin) {
#ifndef MSV_WINDOWS_PLUGIN_DIR
    GTEST_SKIP() << "no Windows build configured (MSV_WINDOWS_PLUGIN_DIR)";
#else
    const std::vector<uint8_t> linuxReversaVersion = {0x03, 0xB6, 0x12, 0x00};
    const std::vector<uint8_t> windowsReversaVersion = {0x03, 0x9E, 0x12, 0x00};
    static_assert(((2u << 19) | (5u << 15) | (6u << 11) | (3u << 9) | 3u) == 0x0012B603u);
    static_assert(((2u << 19) | (5u << 15) | (3u << 11) | (3u << 9) | 3u) == 0x00129E03u);
    for (const char *name :
         {"MSV_Zaridirode", "MSV_Depth", "MSV_Throwcast", "MSV_Reversa", "MSV_Depth_Helper", "MSV_Zaridirode_Helper"}) {
        SCOPED_TRACE(name);
        const std::string file = name;
        const auto linuxList = msv::pipl::readPiplSection(std::filesystem::path(MSV_PLUGIN_DIR) / (file + ".so"));
        const auto windowsList =
            msv::pipl::readPiplSection(std::filesystem::path(MSV_WINDOWS_PLUGIN_DIR) / (file + ".aex"));
        ASSERT_TRUE(linuxList.ok()) << linuxList.error();
        ASSERT_TRUE(windowsList.ok()) << windowsList.error();
        std::vector<uint8_t> expected = *linuxList;
        if (file == "MSV_Reversa") {
            // The value follows the property's 16-byte head: code "8BIM", key "eVER", id, length 4.
            const std::vector<uint8_t> head = {'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0};
            const auto at = std::search(expected.begin(), expected.end(), head.begin(), head.end());
            ASSERT_NE(at, expected.end());
            ASSERT_EQ(std::vector<uint8_t>(at + 16, at + 20), linuxReversaVersion);
            std::copy(windowsReversaVersion.begin(), windowsReversaVersion.end(), at + 16);
        }
        EXPECT_EQ(*windowsList, expected);
    }
#endif
}

}  // namespace
