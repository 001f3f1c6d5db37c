// The builder's bytes against the lists written out by hand, and every tabled offset checked
// on its own so a failure names the property that moved.
#include "ExpectedLists.h"

#include "MSV_Depth/VedevInfo.h"
#include "MSV_Zaridirode/ZaridirodeInfo.h"
#include "msv_pipl/Builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pipl_test::kDepthList;
using pipl_test::kFogList;
using pipl_test::kGeneralList;

constexpr auto kFogBytes = msv::pipl::makePipl<zaridirode::kPipl>();
constexpr auto kDepthBytes = msv::pipl::makePipl<vedev::kPipl>();
static_assert(kFogBytes.size() == 294, "fog list size is fixed at compile time");
static_assert(kDepthBytes.size() == 282, "depth list size is fixed at compile time");

constexpr msv::pipl::GeneralPluginDescription kDepthHelper = {"VizidAzirar", "General Plugin", 0x00030000u,
                                                              "GPMain_VizidAzirar"};
constexpr auto kGeneralBytes = msv::pipl::makePipl<kDepthHelper>();

std::vector<uint8_t> toVector(const uint8_t *data, std::size_t size) { return {data, data + size}; }

uint32_t le32At(const std::vector<uint8_t> &b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(PiplBuilder, FogListIsTheTabledBytes) { EXPECT_EQ(toVector(kFogBytes.data(), kFogBytes.size()), kFogList); }

TEST(PiplBuilder, DepthListIsTheTabledBytes) {
    EXPECT_EQ(toVector(kDepthBytes.data(), kDepthBytes.size()), kDepthList);
}

TEST(PiplBuilder, GeneralPluginListIsTheTabledBytes) {
    EXPECT_EQ(toVector(kGeneralBytes.data(), kGeneralBytes.size()), kGeneralList);
}

// One row per property: the offset of its header, its data length, and how many zero bytes end
// it (padding inside the length for strings, outside for "eINF"). The next header starts where
// this one's padding ends.
struct Row {
    const char *key;
    std::size_t offset;
    uint32_t length;
    std::size_t trailingZeros;
};

void checkRows(const std::vector<uint8_t> &list, const std::vector<Row> &rows, std::size_t total) {
    ASSERT_EQ(list.size(), total);
    // List header: 16-bit 1, 32-bit 0, 32-bit count.
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(le32At(list, 2), 0u);
    EXPECT_EQ(le32At(list, 6), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.key);
        const std::size_t end = i + 1 < rows.size() ? rows[i + 1].offset : total;
        ASSERT_LE(r.offset + 16, end);
        EXPECT_EQ(std::string(list.begin() + r.offset, list.begin() + r.offset + 4), "MIB8");
        const std::string key(r.key);
        EXPECT_EQ(std::string(list.begin() + r.offset + 4, list.begin() + r.offset + 8),
                  std::string(key.rbegin(), key.rend()));
        EXPECT_EQ(le32At(list, r.offset + 8), 0u) << "id";
        EXPECT_EQ(le32At(list, r.offset + 12), r.length);
        // Data plus padding fills the gap to the next header, a multiple of 4.
        EXPECT_EQ((end - r.offset - 16) % 4, 0u);
        EXPECT_GE(end - r.offset - 16, r.length);
        EXPECT_LT(end - r.offset - 16, r.length + 4);
        for (std::size_t z = end - r.trailingZeros; z < end; ++z) {
            EXPECT_EQ(list[z], 0) << "padding at " << z;
        }
        // The byte before the padding is data, not padding (strings end in a character).
        if (r.trailingZeros > 0 && key != "eINF" && key != "8664") {
            EXPECT_NE(list[end - r.trailingZeros - 1], 0);
        }
    }
}

TEST(PiplBuilder, FogOffsetsLengthsAndPadding) {
    const std::vector<Row> rows = {
        {"kind", 10, 4, 0},  {"name", 30, 12, 1}, {"catg", 58, 12, 3},  {"8664", 86, 16, 2},
        {"ePVR", 118, 4, 0}, {"eSVR", 138, 4, 0}, {"eVER", 158, 4, 0},  {"eINF", 178, 2, 2},
        {"eGLO", 198, 4, 0}, {"eGL2", 218, 4, 0}, {"eMNA", 238, 20, 3}, {"aeFL", 274, 4, 0},
    };
    std::vector<uint8_t> built(kFogBytes.begin(), kFogBytes.end());
    checkRows(built, rows, 294);
    // The kind's code is stored like the keys: "eFKT" as T K F e.
    EXPECT_EQ(std::string(built.begin() + 26, built.begin() + 30), "TKFe");
    // Pascal length bytes: 10 for "Zaridirode", 8 for "Mistvale", 16 for "MiVa Fog Orlimat".
    EXPECT_EQ(built[46], 10);
    EXPECT_EQ(built[74], 8);
    EXPECT_EQ(built[254], 16);
    // The numbers the effect reports at global set-up.
    EXPECT_EQ(le32At(built, 158 + 16), 0x0012BE03u);
    EXPECT_EQ(le32At(built, 198 + 16), 0x06000401u);
    EXPECT_EQ(le32At(built, 218 + 16), 0x00001400u);
    EXPECT_EQ(le32At(built, 158 + 16), zaridirode::kVersion);
    EXPECT_EQ(le32At(built, 198 + 16), uint32_t(zaridirode::kOutFlags));
    EXPECT_EQ(le32At(built, 218 + 16), uint32_t(zaridirode::kOutFlags2));
}

TEST(PiplBuilder, DepthOffsetsLengthsAndPadding) {
    const std::vector<Row> rows = {
        {"kind", 10, 4, 0},  {"name", 30, 8, 2},  {"catg", 54, 12, 3},  {"8664", 82, 16, 2},
        {"ePVR", 114, 4, 0}, {"eSVR", 134, 4, 0}, {"eVER", 154, 4, 0},  {"eINF", 174, 2, 2},
        {"eGLO", 194, 4, 0}, {"eGL2", 214, 4, 0}, {"eMNA", 234, 12, 1}, {"aeFL", 262, 4, 0},
    };
    std::vector<uint8_t> built(kDepthBytes.begin(), kDepthBytes.end());
    checkRows(built, rows, 282);
    EXPECT_EQ(built[46], 5);    // "Vedev"
    EXPECT_EQ(built[250], 10);  // "MiVa Vedev"
    EXPECT_EQ(le32At(built, 154 + 16), vedev::kVersion);
    EXPECT_EQ(le32At(built, 194 + 16), uint32_t(vedev::kOutFlags));
    EXPECT_EQ(le32At(built, 214 + 16), 0u);
}

// Sizes worked out from the layout: 10 + 12 headers of 16 + data padded to 4. Fixed parts:
// kind 4, 8664 16, five numbers 4 each, eINF 4 with padding, aeFL counted among the numbers.
std::size_t expectedEffectSize(std::size_t name, std::size_t category, std::size_t match) {
    auto pascal = [](std::size_t n) { return (n + 1 + 3) / 4 * 4; };
    return 10 + 12 * 16 + 4 + pascal(name) + pascal(category) + 16 + 6 * 4 + 4 + pascal(match);
}

TEST(PiplBuilder, PascalPaddingAtEveryRemainder) {
    // Lengths 3..6 cover all four remainders of length + 1 modulo 4, and 255 the longest.
    const std::string longest(255, 'x');
    for (const std::string &name :
         {std::string("abc"), std::string("abcd"), std::string("abcde"), std::string("abcdef"), longest}) {
        SCOPED_TRACE(name.size());
        const msv::pipl::EffectDescription d = {name.c_str(), "c", "m", "EntryPointFunc", 2, 0, 13, 17, 1, 2, 3, 4};
        ASSERT_TRUE(msv::pipl::isValid(d));
        std::vector<uint8_t> out(msv::pipl::writePipl(d, nullptr));
        ASSERT_EQ(out.size(), expectedEffectSize(name.size(), 1, 1));
        EXPECT_EQ(msv::pipl::writePipl(d, out.data()), out.size());
        const uint32_t length = le32At(out, 30 + 12);
        EXPECT_EQ(length, (name.size() + 1 + 3) / 4 * 4);
        EXPECT_EQ(out[46], name.size());
        EXPECT_EQ(std::string(out.begin() + 47, out.begin() + 47 + name.size()), name);
        for (std::size_t i = 47 + name.size(); i < 46 + length; ++i) {
            EXPECT_EQ(out[i], 0);
        }
    }
}

TEST(PiplBuilder, RefusesWhatCannotBeEncoded) {
    const std::string tooLong(256, 'x');
    struct Case {
        const char *what;
        msv::pipl::EffectDescription d;
    };
    const Case cases[] = {
        {"name of 256", {tooLong.c_str(), "c", "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"category of 256", {"n", tooLong.c_str(), "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"match name of 256", {"n", "c", tooLong.c_str(), "Entry", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty name", {"", "c", "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty entry point", {"n", "c", "m", "", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"entry point with a space", {"n", "c", "m", "Entry Point", 0, 0, 0, 0, 0, 0, 0, 0}},
        {"entry point starting with a digit", {"n", "c", "m", "1Entry", 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(msv::pipl::isValid(c.d)) << c.what;
    }
    const msv::pipl::GeneralPluginDescription general = {"n", tooLong.c_str(), 0, "GPMain"};
    EXPECT_FALSE(msv::pipl::isValid(general));
    EXPECT_TRUE(msv::pipl::isValid(zaridirode::kPipl));
    EXPECT_TRUE(msv::pipl::isValid(kDepthHelper));
}

}  // namespace
