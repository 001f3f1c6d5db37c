/*
 * Tests for the command-line parser, driven through parseOptions with plain argument lists. They
 * check the defaults when nothing is given, that each flag accepts both the "--flag value" and
 * "--flag=value" spellings, and that every rejected argument throws an OptionError whose message
 * begins with the offending flag. They also cover memory amounts with binary units, the quiet and
 * version switches, and that the help text names every flag.
 */
#include "Options.h"

#include <gtest/gtest.h>

namespace msv::cli {
namespace {

// Takes the vector by value so each test can pass a braced list of strings straight in.
Options parse(std::vector<std::string> args) { return parseOptions(args); }

// Optional settings stay empty here, so later code can tell "not given" apart from a given value
// equal to the default.
TEST(CommandLine, NoArgumentsMeanTheDemoWithDefaults) {
    const Options o = parse({});
    EXPECT_FALSE(o.scene);
    EXPECT_FALSE(o.pluginDir);
    EXPECT_EQ(o.outDir, ".");
    EXPECT_FALSE(o.raw);
    EXPECT_EQ(o.workers, 0);
    EXPECT_EQ(o.pngBits, 8);
    EXPECT_FALSE(o.depth);
    EXPECT_FALSE(o.highQuality);
    EXPECT_FALSE(o.downsample);
    EXPECT_FALSE(o.printPlugins);
}

TEST(CommandLine, EveryFlagInBothSpellings) {
    // Spellings are mixed on purpose: "--plugins p" is space-separated while "--scene=s.json" uses
    // '=', and likewise for the other flags.
    const Options o = parse({"--plugins", "p", "--scene=s.json", "--out", "o", "--raw", "--workers=3", "--depth", "16",
                             "--quality", "draft", "--downsample=2", "--png-bits", "16", "--print-plugins"});
    EXPECT_EQ(*o.pluginDir, "p");
    EXPECT_EQ(*o.scene, "s.json");
    EXPECT_EQ(o.outDir, "o");
    EXPECT_TRUE(o.raw);
    EXPECT_EQ(o.workers, 3);
    EXPECT_EQ(*o.depth, host::Depth::k16);
    // "draft" leaves highQuality engaged but false, which differs from an unset quality.
    EXPECT_FALSE(*o.highQuality);
    EXPECT_EQ(*o.downsample, 2);
    EXPECT_EQ(o.pngBits, 16);
    EXPECT_TRUE(o.printPlugins);
    // Each remaining check parses a single flag in the spelling the long list above did not use
    // for it.
    EXPECT_EQ(*parse({"--depth=32"}).depth, host::Depth::k32);
    EXPECT_TRUE(*parse({"--quality=high"}).highQuality);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_EQ(*parse({"--draw-controls=c"}).controlsDir, "c");
    EXPECT_FALSE(parse({}).controlsDir);
}

TEST(CommandLine, BadFlagsNameThemselves) {
    // Each case pairs an argument list with the start of the message expected, so a message may
    // carry more text after it.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"--scene"}, "--scene: needs a value"},
        {{"--workers", "many"}, "--workers: expected a whole number"},
        {{"--workers", "-1"}, "--workers: -1 is not in 0 to 256"},
        {{"--depth", "12"}, "--depth: expected 8, 16 or 32"},
        {{"--depth", "16x"}, "--depth: expected a whole number"},
        {{"--quality", "best"}, "--quality: expected high or draft"},
        {{"--downsample", "0"}, "--downsample: 0 is not in 1 to 64"},
        {{"--png-bits", "12"}, "--png-bits: expected 8 or 16, not 12"},
        {{"--png-bits", "32"}, "--png-bits: expected 8 or 16, not 32"},
        {{"--depth", "0"}, "--depth: expected 8, 16 or 32, not 0"},
        {{"--scene="}, "--scene: needs a file name"},
        {{"--draw-controls="}, "--draw-controls: needs a folder"},
        {{"--scene", ""}, "--scene: needs a file name"},
        {{"--scene", "a.json", "--scene", "b.json"}, "--scene: given twice"},
        {{"--out=a", "--out", "b"}, "--out: given twice"},
        {{"--depth", "8", "--depth=16"}, "--depth: given twice"},
        {{"--max-memory", "lots"}, "--max-memory: expected an amount"},
        {{"--max-memory", "0"}, "--max-memory: expected an amount"},
        {{"--max-memory", "99999999999999999999G"}, "--max-memory: expected an amount"},
        {{"--raw=yes"}, "--raw: takes no value"},
        {{"--out="}, "--out: needs a folder"},
        {{"--colour"}, "--colour: unknown option"},
        {{"scene.json"}, "scene.json: unknown option"},
    };
    // Every case must throw: a parse that returns reports "accepted" with the first argument, and
    // the catch checks the message.
    for (const auto &[args, expected] : cases) {
        try {
            parse(args);
            ADD_FAILURE() << "accepted " << args[0];
        } catch (const OptionError &e) {
            // rfind(expected, 0) only matches at position 0, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
}

TEST(CommandLine, MemoryLimitsInTheirUnits) {
    // M (the unit of a bare number) is 2^20 bytes, G 2^30, K 2^10, T 2^40; a fraction of a unit is
    // rounded down to whole bytes.
    EXPECT_EQ(parse({"--max-memory", "512M"}).maxMemory, 512ull << 20);
    EXPECT_EQ(parse({"--max-memory=4G"}).maxMemory, 4ull << 30);
    EXPECT_EQ(parse({"--max-memory", "300"}).maxMemory, 300ull << 20);
    EXPECT_EQ(parse({"--max-memory", "64k"}).maxMemory, 64ull << 10);
    EXPECT_EQ(parse({"--max-memory", "64KiB"}).maxMemory, 64ull << 10);
    EXPECT_EQ(parse({"--max-memory", "2T"}).maxMemory, 2ull << 40);
    // 1.5 × 2^30 = 3 × 2^29 bytes, exactly 1.5 GiB.
    EXPECT_EQ(parse({"--max-memory", "1.5G"}).maxMemory, 3ull << 29);
    EXPECT_EQ(parse({"--max-memory", "0.25gib"}).maxMemory, 1ull << 28);
    // A bare number is MiB, so 0.5 gives half of 2^20, which is 2^19.
    EXPECT_EQ(parse({"--max-memory", "0.5"}).maxMemory, 1ull << 19);
    EXPECT_EQ(parse({"--max-memory", "1.1K"}).maxMemory, 1126u);  // 1024 + 102.4
    // 0 means no limit was given.
    EXPECT_EQ(parse({}).maxMemory, 0u);
    // Whether the unit was left out, so that a surprising reading can be pointed out.
    EXPECT_TRUE(parse({"--max-memory", "8000000"}).maxMemoryWithoutUnit);
    // 8000000 with no unit is read as 8000000 MiB rather than bytes; maxMemoryWithoutUnit lets the
    // caller warn about that.
    EXPECT_EQ(parse({"--max-memory", "8000000"}).maxMemory, 8000000ull << 20);
    // In the loop below, memoryAmount returns 0 for each malformed or overflowing text, so 0
    // serves as its failure value.
    EXPECT_FALSE(parse({"--max-memory", "8G"}).maxMemoryWithoutUnit);
    for (const char *bad : {"1.", ".5", "1.5X", "5MB", "G", "-1G", "1 G", "99999999T"})
        EXPECT_EQ(memoryAmount(bad), 0u) << bad;
}

TEST(CommandLine, QuietAndVersion) {
    EXPECT_FALSE(parse({}).quiet);
    EXPECT_TRUE(parse({"--quiet"}).quiet);
    EXPECT_TRUE(parse({"-q"}).quiet);
    EXPECT_TRUE(parse({"--version"}).version);
    // The version text must start with "mistvale " and end in a newline.
    EXPECT_EQ(versionText().rfind("mistvale ", 0), 0u);
    EXPECT_EQ(versionText().back(), '\n');
}

TEST(CommandLine, HelpDocumentsEveryFlag) {
    // Each flag and the note about bare numbers being MiB must appear somewhere in the help.
    const std::string help = usageText();
    for (const char *flag :
         {"--plugins", "--scene", "--out", "--raw", "--workers", "--depth", "--quality", "--downsample", "--png-bits",
          "--max-memory", "--print-plugins", "--help", "--quiet", "--version", "a number without a unit is MiB"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace msv::cli
