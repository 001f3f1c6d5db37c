// The Windows resource scripts: the writer on a small list, and the scripts the build writes
// for each deliverable read back word by word.
#include "ExpectedLists.h"
#include "FixtureInfo.h"

#include "msv_pipl/Builder.h"
#include "msv_pipl/RcWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using msv::pipl::formatRc;

// What a resource compiler would take from the script.
struct Script {
    // Taken from the first two words of any non-blank line outside the BEGIN/END block that
    // matches no other rule, so a script with several such lines keeps the last one.
    std::string language;  // the LANGUAGE statement's arguments
    std::string id;
    std::string type;
    std::string comment;
    std::vector<uint8_t> bytes;  // the 16-bit words, little-endian
};

// Reads the script line by line: lines starting with "//" are appended to comment with no
// separator, a "LANGUAGE " line sets language, BEGIN and END bracket the word block, and any other
// non-empty line gives id and type. Throws std::runtime_error if no END line was seen.
Script parseScript(const std::string &text) {
    Script s;
    std::istringstream in(text);
    std::string line;
    bool inBlock = false;
    bool ended = false;
    while (std::getline(in, line)) {
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (line.rfind("//", 0) == 0) {
            s.comment += line;
        } else if (line.rfind("LANGUAGE ", 0) == 0) {
            s.language = line.substr(9);
        } else if (line == "BEGIN") {
            inBlock = true;
        } else if (line == "END") {
            inBlock = false;
            ended = true;
        } else if (inBlock) {
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                // Words are written comma-separated, so "0x0001," loses its comma before parsing.
                if (word.back() == ',') {
                    word.pop_back();
                }
                // Base 16 lets stoul accept the "0x" prefix, but the checks below also demand
                // exactly "0x" plus four digits, so "0x1" or "0x00001" is refused even though its
                // value fits. A word with no hex digits makes stoul itself throw
                // std::invalid_argument.
                const unsigned long v = std::stoul(word, nullptr, 16);
                if (word.size() != 6 || word.rfind("0x", 0) != 0 || v > 0xFFFF) {
                    throw std::runtime_error("not a 16-bit word: " + word);
                }
                // Low byte first: the word 0x1234 yields 0x34 then 0x12, so the bytes compare
                // directly with the list they came from.
                s.bytes.push_back(uint8_t(v & 0xFF));
                s.bytes.push_back(uint8_t(v >> 8));
            }
        } else if (!line.empty()) {
            std::istringstream head(line);
            head >> s.id >> s.type;
        }
    }
    // Without an END line a cut-off script would otherwise pass with only part of its words.
    if (!ended) {
        throw std::runtime_error("no END");
    }
    return s;
}

TEST(PiplRc, WritesTypeIdLanguageAndWords) {
    // Six bytes read as little-endian words give 0x0001, 0x1234 and 0x00FF, checked in the text
    // below.
    const std::vector<uint8_t> bytes = {0x01, 0x00, 0x34, 0x12, 0xFF, 0x00};
    const std::string text = formatRc(bytes, "Sample");
    const Script s = parseScript(text);
    EXPECT_EQ(s.type, "PIPL");
    EXPECT_EQ(s.id, "16000");
    // Primary language 9 (English), sub-language 1 (US): 0x0409 = 1033.
    EXPECT_EQ(s.language, "9, 1");
    // The comment must name the list and give its length in bytes.
    EXPECT_NE(s.comment.find("Sample, 6 bytes"), std::string::npos) << s.comment;
    EXPECT_NE(text.find("0x0001, 0x1234, 0x00FF"), std::string::npos) << text;
    EXPECT_EQ(s.bytes, bytes);
}

TEST(PiplRc, RefusesListsThatAreNotWords) {
    // An empty list and an odd-length list cannot be written as whole 16-bit words.
    EXPECT_THROW(formatRc(std::vector<uint8_t>{}, "Empty"), std::invalid_argument);
    EXPECT_THROW(formatRc(std::vector<uint8_t>{1, 0, 0}, "Odd"), std::invalid_argument);
}

TEST(PiplRc, FogListAsAScript) {
    const Script s = parseScript(formatRc(pipl_test::kFogList, "MSV_Zaridirode"));
    EXPECT_EQ(s.bytes, pipl_test::kFogList);
    // 294 is the fog list's length in bytes.
    EXPECT_NE(s.comment.find("294 bytes"), std::string::npos);
}

std::string readFile(const std::filesystem::path &path) {
    // Reads the whole file unchanged into a string; binary mode keeps line endings as written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture's script is written by its own tool, compiled from FixtureInfo.h.
TEST(PiplRc, FixtureScriptFromItsDescription) {
    const std::filesystem::path path = std::filesystem::path(MSV_RC_DIR) / "pipl_fixture_plugin.rc";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const Script s = parseScript(readFile(path));
    // The expected bytes come from the same compile-time builder applied to the fixture's
    // description, so the script must match FixtureInfo.h exactly.
    constexpr auto kExpected = msv::pipl::makePipl<pipl_fixture::kPipl>();
    EXPECT_EQ(s.type, "PIPL");
    EXPECT_EQ(s.id, "16000");
    EXPECT_EQ(s.language, "9, 1");
    EXPECT_EQ(s.bytes, std::vector<uint8_t>(kExpected.begin(), kExpected.end()));
}

// `built`: the deliverable is part of this build, so its script must be there; otherwise the
// test is skipped.
void expectScript(const char *file, const std::vector<uint8_t> &expected, const char *length, bool built) {
    const std::filesystem::path path = std::filesystem::path(MSV_RC_DIR) / file;
    // If the plug-in is built, the failing ASSERT_FALSE returns from this function before the
    // skip, so a missing script fails rather than skips.
    if (!std::filesystem::exists(path)) {
        ASSERT_FALSE(built) << path << " is not generated although its plug-in is built";
        GTEST_SKIP() << path << " is not generated";
    }
    const Script s = parseScript(readFile(path));
    EXPECT_EQ(s.type, "PIPL");
    EXPECT_EQ(s.id, "16000");
    EXPECT_EQ(s.language, "9, 1");
    // length is text such as "294 bytes" that the script's comment must contain.
    EXPECT_NE(s.comment.find(length), std::string::npos) << s.comment;
    EXPECT_EQ(s.bytes, expected);
}

// kFogBuilt decides whether a missing script fails the test or skips it.
TEST(PiplRc, FogScript) { expectScript("MSV_Zaridirode.rc", pipl_test::kFogList, "294 bytes", pipl_test::kFogBuilt); }

TEST(PiplRc, DepthScript) { expectScript("MSV_Depth.rc", pipl_test::kDepthList, "282 bytes", pipl_test::kDepthBuilt); }

}  // namespace
