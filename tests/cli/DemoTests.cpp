// The demo end to end: the mistvale program with the real plug-ins, its pictures read back and
// checked against the fog and depth laws at each layer's known distance.
#include "DemoScene.h"
#include "Options.h"
#include "PluginCatalogue.h"
#include "PngIo.h"
#include "ProgramRun.h"
#include "RawFormat.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Mean colour of the 5 × 5 pixels around a point, on a 0..255 scale whatever the picture's depth.
Rgb patchMean(const host::Image &image, double cx, double cy) {
    Rgb sum;
    const int x0 = int(cx) - 2, y0 = int(cy) - 2;
    for (int y = y0; y < y0 + 5; ++y)
        for (int x = x0; x < x0 + 5; ++x) {
            const Argb p = pixelAt(image, x, y);
            sum.r += p.r;
            sum.g += p.g;
            sum.b += p.b;
        }
    return {sum.r / 25 * 255, sum.g / 25 * 255, sum.b / 25 * 255};
}

double distance(const Rgb &a, const Rgb &b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

// The radial distance from the camera to the point of layer i that shows at its screen position: the
// layer's centre, placed (screen - centre) / k off the camera's axis at depth D, with k = zoom / D.
double radialDistance(int i) {
    const double d = kDemoDistances[i];
    const double k = kDemoZoom / d;
    return std::hypot((kDemoScreenX[i] - 640) / k, (kDemoScreenY[i] - 360) / k, d);
}

fs::path scratchDir(const std::string &name) {
    return fs::temp_directory_path() / ("msv_" + name + "_" + std::to_string(::getpid()));
}

// One run of the demo per render depth, shared by the tests of that depth.
struct DemoRun {
    fs::path out;
    ProgramRun run;
};

const DemoRun &demoRun(int bits, int workers = 4) {
    static std::map<std::pair<int, int>, DemoRun> runs;
    auto [it, fresh] = runs.try_emplace({bits, workers});
    if (fresh) {
        it->second.out = scratchDir("demo" + std::to_string(bits) + "_" + std::to_string(workers));
        fs::remove_all(it->second.out);
        it->second.run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --out '" + it->second.out.string() +
                                     "' --raw --png-bits 16 --workers " + std::to_string(workers) + " --depth " +
                                     std::to_string(bits));
    }
    return it->second;
}

class Demo : public testing::TestWithParam<int> {
protected:
    static void TearDownTestSuite() {
        for (int bits : {8, 16, 32})
            for (int workers : {1, 4})
                fs::remove_all(scratchDir("demo" + std::to_string(bits) + "_" + std::to_string(workers)));
    }
    const DemoRun &run() const { return demoRun(GetParam()); }
    // The largest difference rounding to the render's channels can make, on the 0..255 scale, plus
    // the drift of the patch across a slightly turned layer.
    double tolerance() const { return GetParam() == 8 ? 3 : 2; }
};

TEST_P(Demo, WritesBothPicturesAndEveryEffectOutput) {
    ASSERT_EQ(run().run.status, 0) << run().run.output;
    const std::string &output = run().run.output;
    EXPECT_NE(output.find("Zaridirode"), std::string::npos) << output;
    EXPECT_NE(output.find("Vedev"), std::string::npos) << output;
    EXPECT_EQ(output.find("mistvale: host:"), std::string::npos) << "the host's strict checks complained:\n" << output;
    for (const char *name : {"fog.png", "depth.png"}) {
        const host::Image picture = readPng((run().out / name).string());
        EXPECT_EQ(picture.width(), 1280) << name;
        EXPECT_EQ(picture.height(), 720) << name;
        EXPECT_EQ(picture.depth(), host::Depth::k16) << name;
    }
    // One raw file per layer and picture, each a 300 × 300 render in the depth the effect ran at: the
    // fog effect takes every depth, the depth effect at most 16 bits.
    host::Depth fogDepth, depthDepth;
    ASSERT_TRUE(parseBitDepth(GetParam(), fogDepth));
    depthDepth = fogDepth == host::Depth::k32 ? host::Depth::k16 : fogDepth;
    int raws = 0;
    for (const auto &entry : fs::directory_iterator(run().out)) {
        if (entry.path().extension() != ".raw") continue;
        ++raws;
        const host::Image raw = readRaw(entry.path().string());
        EXPECT_EQ(raw.width(), 300) << entry.path();
        const bool fog = entry.path().filename().string().rfind("fog-", 0) == 0;
        EXPECT_EQ(raw.depth(), fog ? fogDepth : depthDepth) << entry.path();
    }
    EXPECT_EQ(raws, 2 * kDemoLayerCount);
    EXPECT_TRUE(fs::exists(run().out / "fog-1-Ember-1-Zaridirode.raw"));
    EXPECT_TRUE(fs::exists(run().out / "depth-5-Far_Sun-1-Vedev.raw"));
}

TEST_P(Demo, FogThickensWithDistance) {
    ASSERT_EQ(run().run.status, 0) << run().run.output;
    const host::Image fog = readPng((run().out / "fog.png").string());
    const Rgb fogColor{kDemoFogColor.red, kDemoFogColor.green, kDemoFogColor.blue};

    // The same layers without any effect, rendered through the same host and compositor, give each
    // layer's own colour at the same spot.
    host::Host host;
    const LoadedPlugins plugins = loadPlugins(host, MSV_PLUGIN_DIR);
    Scene plain = demoScene(DemoKind::Fog, effectInfos(plugins.effects));
    for (auto &layer : plain.layers) layer.effects.clear();
    const host::Image reference = renderScene(host, plain, false).picture;

    // What survives of each layer's own colour: 1 untouched, 0 all fog. It must fall from layer to
    // layer as they recede.
    double previous = 2;
    for (int i = 0; i < kDemoLayerCount; ++i) {
        const Rgb fogged = patchMean(fog, kDemoScreenX[i], kDemoScreenY[i]);
        const Rgb own = patchMean(reference, kDemoScreenX[i], kDemoScreenY[i]);
        ASSERT_GT(distance(own, fogColor), 60) << "layer " << i << " is too close to the fog colour to tell";
        const double survives = distance(fogged, fogColor) / distance(own, fogColor);
        EXPECT_LT(survives, previous) << "layer " << i;
        previous = survives;
        if (i == 0) {
            EXPECT_GT(survives, 0.85);
        }
        if (i == kDemoLayerCount - 1) {
            EXPECT_LT(survives, 0.3);
        }
    }

    // The two solid layers, exactly by the law: visibility v = (End - d) / (End - Start), the blend
    // made in linear light with gamma 2.2: c = ((1 - v) F^2.2 + v I^2.2)^(1 / 2.2), channels 0..1.
    const struct {
        int layer;
        Rgb own;
    } solids[] = {{0, {230, 80, 40}}, {3, {140, 50, 170}}};
    for (const auto &s : solids) {
        const double v = (kDemoFar - radialDistance(s.layer)) / (kDemoFar - kDemoNear);
        auto blend = [&](double own, double fogChannel) {
            const double lin = (1 - v) * std::pow(fogChannel / 255, 2.2) + v * std::pow(own / 255, 2.2);
            return 255 * std::pow(lin, 1 / 2.2);
        };
        const Rgb fogged = patchMean(fog, kDemoScreenX[s.layer], kDemoScreenY[s.layer]);
        EXPECT_NEAR(fogged.r, blend(s.own.r, fogColor.r), tolerance()) << "layer " << s.layer << ", v " << v;
        EXPECT_NEAR(fogged.g, blend(s.own.g, fogColor.g), tolerance()) << "layer " << s.layer << ", v " << v;
        EXPECT_NEAR(fogged.b, blend(s.own.b, fogColor.b), tolerance()) << "layer " << s.layer << ", v " << v;
    }
}

TEST_P(Demo, DepthMatteIsBrightNearAndDarkFar) {
    ASSERT_EQ(run().run.status, 0) << run().run.output;
    const host::Image depth = readPng((run().out / "depth.png").string());
    // Linear curve, input range Near..Far, full output range: level = 1 - (d - Near) / (Far - Near) of
    // full scale, truncated to the channel; the patch spans a little depth, so allow a few levels.
    double previous = 256;
    for (int i = 0; i < kDemoLayerCount; ++i) {
        const Rgb grey = patchMean(depth, kDemoScreenX[i], kDemoScreenY[i]);
        const double expected = 255 * (1 - (radialDistance(i) - kDemoNear) / (kDemoFar - kDemoNear));
        EXPECT_NEAR(grey.r, expected, tolerance()) << "layer " << i;
        EXPECT_DOUBLE_EQ(grey.r, grey.g) << "layer " << i;
        EXPECT_DOUBLE_EQ(grey.r, grey.b) << "layer " << i;
        EXPECT_LT(grey.r, previous) << "layer " << i;
        previous = grey.r;
    }
    // Nothing covers the top left corner: the black background.
    const Argb corner = pixelAt(depth, 5, 5);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0.0f);
}

TEST_P(Demo, OneWorkerRendersTheSameBytesAsMany) {
    const DemoRun &single = demoRun(GetParam(), 1);
    ASSERT_EQ(single.run.status, 0) << single.run.output;
    ASSERT_EQ(run().run.status, 0) << run().run.output;
    int compared = 0;
    for (const auto &entry : fs::directory_iterator(single.out)) {
        const auto other = run().out / entry.path().filename();
        std::ifstream a(entry.path(), std::ios::binary), b(other, std::ios::binary);
        const std::string bytesA((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string bytesB((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(!bytesA.empty() && bytesA == bytesB) << entry.path().filename();
        ++compared;
    }
    EXPECT_EQ(compared, 2 + 2 * kDemoLayerCount);
}

INSTANTIATE_TEST_SUITE_P(Depths, Demo, testing::Values(8, 16, 32),
                         [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bits"; });

TEST(Mistvale, BadInputExitsWithAClearMessage) {
    const fs::path dir = fs::temp_directory_path() / ("msv_bad_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream(dir / "bad.json") << R"({"layers": [{"type": "solid", "effects": [{"name": "Zaridirode",
            "params": {"Density": 42}}]}]})";
    }
    const std::string plugins = "--plugins '" MSV_PLUGIN_DIR "' --out '" + dir.string() + "'";
    const ProgramRun bad = runMistvale(plugins + " --scene '" + (dir / "bad.json").string() + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("layers[0].effects[0].params.Density: out of range"), std::string::npos) << bad.output;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));

    const ProgramRun missing = runMistvale(plugins + " --scene '" + (dir / "none.json").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("none.json: cannot open"), std::string::npos) << missing.output;

    const ProgramRun noPlugins = runMistvale("--plugins '" + (dir / "nowhere").string() + "'");
    EXPECT_EQ(noPlugins.status, 1);
    EXPECT_NE(noPlugins.output.find("does not exist"), std::string::npos) << noPlugins.output;

    const ProgramRun flag = runMistvale("--depth 24");
    EXPECT_EQ(flag.status, 2);
    EXPECT_NE(flag.output.find("--depth"), std::string::npos) << flag.output;
    fs::remove_all(dir);
}

TEST(Mistvale, PrintsThePluginsWithoutRendering) {
    const fs::path dir = fs::temp_directory_path() / ("msv_print_" + std::to_string(::getpid()));
    const ProgramRun run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --print-plugins --out '" + dir.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char *text :
         {"Zaridirode", "Vedev", "match name \"MiVa Vedev\"", "2.5.7 release build 3",
          "\"Start Vedev\", id 2, float slider", "\"Channels\", id 6, popup", "Display depth of a layer.",
          // A checkbox without a name of its own is shown by the text beside its box.
          "2  (no name; \"Flip Horizontally\" beside its box, its name in a scene), id 2, checkbox",
          // The general plug-ins, with the commands --command takes.
          "VizidAzirar (MSV_Depth_Helper.so)\n  general plug-in, kind AEgx, category \"General Plugin\", entry point "
          "GPMain_VizidAzirar",
          "RivurozudeDezuza (MSV_Zaridirode_Helper.so)", "    \"Apply Vedev To All Layers\" (Composition menu)\n",
          "    \"Remove Zaridirode From All Layers\" (Composition menu)\n",
          "    \"Precompose Vedev\" (Composition menu)\n"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_EQ(run.output.find("\"\""), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "fog.png"));
    fs::remove_all(dir);
}

TEST(Mistvale, TheExampleSceneRenders) {
    const fs::path dir = fs::temp_directory_path() / ("msv_example_" + std::to_string(::getpid()));
    const ProgramRun run =
        runMistvale("--plugins '" MSV_PLUGIN_DIR "' --scene '" MSV_CLI_SCENES "/example.json' --out '" + dir.string() +
                    "' --png-bits 16");
    ASSERT_EQ(run.status, 0) << run.output;
    const host::Image picture = readPng((dir / "example.png").string());
    EXPECT_EQ(picture.width(), 960);
    EXPECT_EQ(picture.depth(), host::Depth::k16);
    // Nothing covers the top-left corner: the background (40, 44, 52) shows, opaque. The title is a 2D
    // text box of (250, 250, 250) centred on (480, 80) with no effect, so its centre shows that colour.
    const Argb corner = pixelAt(picture, 0, 0), title = pixelAt(picture, 480, 80);
    EXPECT_NEAR(corner.a, 1.0, 1e-4);
    EXPECT_NEAR(corner.r * 255, 40, 0.01);
    EXPECT_NEAR(corner.g * 255, 44, 0.01);
    EXPECT_NEAR(corner.b * 255, 52, 0.01);
    EXPECT_NEAR(title.r * 255, 250, 0.01);
    EXPECT_NEAR(title.g * 255, 250, 0.01);
    EXPECT_NEAR(title.b * 255, 250, 0.01);
    fs::remove_all(dir);
}

std::string plugins() { return "--plugins '" MSV_PLUGIN_DIR "'"; }

TEST(Mistvale, RefusedScenesCreateNothing) {
    const TempFolder dir("refused");
    const std::string out = (dir.path / "out").string();
    struct Case {
        const char *what;
        std::string args;
        std::string expected;
    };
    const std::string missingParent = dir.write("parents.json", R"({"layers": [{"name": "A", "type": "null",
        "parent": "B"}, {"name": "B", "type": "null", "parent": "Z"}, {"name": "C", "type": "solid"}]})");
    const std::string plain = dir.write("plain.json", R"({"layers": [{"type": "solid"}]})");
    // 16384 × 4096 at 8 bits is 256 MiB for the frame alone, beyond a 200 MiB limit.
    const std::string wide =
        dir.write("wide.json", R"({"composition": {"width": 16384, "height": 4096}, "layers": [{"type": "null"}]})");
    // 10 MB of brackets: refused as the 65th opens, with the file named, long before they cost memory.
    const std::string brackets = dir.write("brackets.json", std::string(10 << 20, '['));
    const Case cases[] = {
        {"brackets without end", "--max-memory 100M --scene '" + brackets + "'",
         brackets + ": [0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
                    "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
                    "[0]: nested deeper than 64 levels"},
        {"a missing parent up the chain", "--scene '" + missingParent + "'",
         missingParent + ": layers[1].parent: no layer is named \"Z\""},
        {"more memory than allowed", "--max-memory 200M --scene '" + wide + "'",
         wide + ": the render would need about"},
        {"a limit below what the program holds", "--max-memory 1M --scene '" + plain + "'",
         "--max-memory: mistvale holds "},
        {"a device as the scene", "--scene /dev/zero", "/dev/zero: is a character device, not a regular file"},
    };
    for (const Case &c : cases) {
        const ProgramRun run = runMistvale(plugins() + " --out '" + out + "' " + c.args);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find("mistvale: " + c.expected), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    // An output folder that cannot be made is found before the render, and nothing is left.
    const std::string blocked = dir.write("file", "") + "/sub/out";
    const ProgramRun run = runMistvale(plugins() + " --out '" + blocked + "' --scene '" + plain + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot create the output folder"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("wrote"), std::string::npos) << run.output;
    EXPECT_EQ(dir.count(), 5);
}

// A picture is weighed by its header before it is decoded. This one claims 4096 × 4096 at 16 bits
// (128 MiB decoded) and holds enough bytes for that, but of noise: decoding it would fail. Under a
// 100 MiB limit the scene is refused for its memory, so decoding never started; without a limit the
// decoder finds the noise, and the message names the file and the field.
TEST(Mistvale, PicturesAreWeighedBeforeTheyAreDecoded) {
    const TempFolder dir("weighed");
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](const std::string &type, const std::string &data) {
        for (int i = 0; i < 4; ++i) png += char(data.size() >> (24 - 8 * i));
        std::string body = type + data;
        png += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
        for (int i = 0; i < 4; ++i) png += char(crc >> (24 - 8 * i));
    };
    chunk("IHDR", std::string("\0\0\x10\0\0\0\x10\0\x10\x06\0\0\0", 13));
    std::string noise(140000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
    chunk("IDAT", noise);
    chunk("IEND", "");
    dir.write("big.png", png);
    const std::string scene = dir.write("s.json", R"({"layers": [{"type": "image", "content": {"file": "big.png"}}]})");
    const std::string args = plugins() + " --out '" + (dir.path / "out").string() + "' --scene '" + scene + "'";
    const ProgramRun limited = runMistvale(args + " --max-memory 100M");
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.output.find("mistvale: " + scene + ": the render would need about"), std::string::npos)
        << limited.output;
    const ProgramRun free = runMistvale(args);
    EXPECT_EQ(free.status, 1);
    EXPECT_NE(free.output.find("mistvale: " + scene + ": layers[0].content.file: \"big.png\": cannot decode PNG"),
              std::string::npos)
        << free.output;
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}

// A scene whose render takes long enough to be caught in the middle: forty 2000 × 2000 layers with
// the fog at high quality.
std::string longScene(const TempFolder &dir) {
    std::string layers;
    for (int i = 0; i < 40; ++i)
        layers +=
            std::string(i ? ", " : "") + R"({"type": "solid", "threeD": true, "effects": [{"name": "Zaridirode"}]})";
    return dir.write("long.json", R"({"composition": {"width": 2000, "height": 2000}, "layers": [)" + layers + "]}");
}

// Ctrl-C during the render: the output folders the run made are taken away again, and the program
// ends by the signal. The render is long, so the signal comes while it runs, once the folder is there.
TEST(Mistvale, AnInterruptedRenderLeavesNoFolderBehind) {
    const TempFolder dir("interrupted");
    const std::string scene = longScene(dir);
    const fs::path out = dir.path / "made" / "for" / "it";
    const std::string outArg = out.string(), pluginDir = MSV_PLUGIN_DIR;
    const char *argv[] = {MSV_MISTVALE,  "--plugins", pluginDir.c_str(), "--scene",
                          scene.c_str(), "--out",     outArg.c_str(),    nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, MSV_MISTVALE, &files, &attr, const_cast<char *const *>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    for (int waited = 0; !fs::exists(out) && waited < 120000 && ::waitpid(pid, &status, WNOHANG) == 0; waited += 5)
        ::usleep(5000);
    ASSERT_TRUE(fs::exists(out)) << "the output folder never came";
    ::kill(pid, SIGINT);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(fs::exists(dir.path / "made"));
}

// What can be found wrong with the command line is found before any plug-in is loaded or anything
// rendered, with exit status 2.
TEST(Mistvale, OutputsThatCannotWorkAreRefusedFirst) {
    const TempFolder dir("early");
    fs::create_directories(dir.path / "taken.png");
    const std::string scene =
        dir.write("s.json", R"({"composition": {"width": 8, "height": 8}, "layers": [{"type": "solid"}]})");
    const std::string saved = (dir.path / "same.png").string();
    const struct {
        const char *what;
        std::string args;
        std::string expected;
    } cases[] = {
        {"a picture named where a folder is",
         "--scene '" + scene + "' --out '" + (dir.path / "taken.png").string() + "'",
         "mistvale: --out: " + (dir.path / "taken.png").string() + " is a folder"},
        {"the project saved where the picture goes",
         "--scene '" + scene + "' --out '" + saved + "' --save-project '" + saved + "'",
         "mistvale: --save-project: " + saved + " is where the picture goes"},
        {"the project saved over one of the demo's pictures",
         "--out '" + dir.path.string() + "' --save-project '" + (dir.path / "." / "depth.png").string() + "'",
         "is where the picture goes"},
        {"the project saved as a folder", "--scene '" + scene + "' --save-project '" + dir.path.string() + "'",
         "is a folder, not a file name"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = runMistvale(plugins() + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find("loaded"), std::string::npos) << c.what << "\n" << run.output;
    }
    EXPECT_EQ(dir.count(), 2);  // the scene and the folder: nothing written

    // A bare number is MiB: one beyond the machine's memory is pointed out, and the run goes on.
    const ProgramRun bare = runMistvale(plugins() + " --max-memory 8000000 --scene '" + scene + "' --out '" +
                                        (dir.path / "out").string() + "'");
    EXPECT_EQ(bare.status, 0) << bare.output;
    EXPECT_NE(bare.output.find("mistvale: note: --max-memory: a number without a unit is MiB, so this allows 7.6 TiB"),
              std::string::npos)
        << bare.output;

    const ProgramRun version = runMistvale("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, versionText());
}

// --quiet keeps back the lines about what was loaded and written; what went wrong is still told.
TEST(Mistvale, QuietSaysOnlyWhatWentWrong) {
    const TempFolder dir("quiet");
    const std::string scene =
        dir.write("s.json", R"({"composition": {"width": 8, "height": 8}, "layers": [{"type": "solid"}]})");
    const ProgramRun quiet =
        runMistvale(plugins() + " --quiet --raw --scene '" + scene + "' --out '" + dir.path.string() + "'");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    EXPECT_TRUE(fs::exists(dir.path / "s.png"));
    const ProgramRun failed = runMistvale(plugins() + " -q --scene '" + (dir.path / "none.json").string() + "'");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("none.json: cannot open the scene file"), std::string::npos) << failed.output;
}

// Mistvale started with its standard error on a terminal of its own (a pseudo-terminal), its standard
// output thrown away; the terminal's other end is read.
struct OnTerminal {
    pid_t pid = -1;
    int terminal = -1;
    std::string shown;

    explicit OnTerminal(const std::vector<std::string> &args) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return;
        const std::string other = ::ptsname(terminal);
        std::vector<char *> argv{const_cast<char *>(MSV_MISTVALE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, other.c_str(), O_RDWR | O_NOCTTY, 0);
        if (posix_spawn(&pid, MSV_MISTVALE, &files, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~OnTerminal() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) ::close(terminal);
    }
    // Reads what the terminal shows for up to `seconds`, or until `enough` holds.
    void watch(double seconds, const std::function<bool(const std::string &)> &enough) {
        for (double waited = 0; waited < seconds && !enough(shown); waited += 0.02) {
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;  // the program is gone
            shown.append(buffer, size_t(n));
        }
    }
};

// On a terminal a long render tells how far it has come, redrawing one line; with --quiet, and when
// standard error is not a terminal, it says nothing of the kind. The long render is stopped once the
// line has been seen.
TEST(Mistvale, ALongRenderShowsItsProgressOnATerminal) {
    const TempFolder dir("progress");
    const std::string scene = longScene(dir);
    const std::vector<std::string> args{"--plugins", MSV_PLUGIN_DIR, "--scene", scene, "--out", dir.path.string()};
    const auto started = std::chrono::steady_clock::now();
    {
        OnTerminal run(args);
        ASSERT_GT(run.pid, 0);
        const std::regex line(R"(\rmistvale: rendering long\.png: layer [0-9]+ of 40, [0-9]+:[0-9]{2} so far)");
        run.watch(120, [&](const std::string &shown) { return std::regex_search(shown, line); });
        EXPECT_TRUE(std::regex_search(run.shown, line)) << run.shown;
    }
    const double seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The start of the same render with --quiet on a terminal, and beside it, at the same time, one
    // whose standard error is a pipe; each stopped after twice the time the line took to come above,
    // neither shows any progress.
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    quiet[5] = (dir.path / "quiet").string();
    OnTerminal quietRun(quiet);
    ASSERT_GT(quietRun.pid, 0);
    const ProgramRun piped =
        runMistvale(plugins() + " --scene '" + scene + "' --out '" + (dir.path / "piped").string() + "'",
                    "timeout -s TERM " + std::to_string(std::max(1.5, 2 * seen)) + " ");
    EXPECT_EQ(piped.output.find("so far"), std::string::npos) << piped.output;
    quietRun.watch(0.1, [](const std::string &) { return false; });
    EXPECT_EQ(quietRun.shown, "");
}

TEST(Mistvale, PicturesGoWhereTheyAreAskedFor) {
    const TempFolder dir("names");
    const std::string scene = R"({"composition": {"width": 64, "height": 32}, "layers": [{"type": "solid",
        "name": ")" + std::string(300, 'L') +
                              R"(", "effects": [{"name": "Vedev"}]}]})";
    // A name in any script stays as it is; a space becomes an underscore.
    const std::string unicode = dir.write("Ünïcode scène.json", scene);
    ProgramRun run = runMistvale(plugins() + " --raw --out '" + dir.path.string() + "' --scene '" + unicode + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(dir.path / "Ünïcode_scène.png"));
    // The layer's 300-letter name is shortened so the raw file's name stays within 255 bytes.
    int raws = 0;
    for (const auto &entry : fs::directory_iterator(dir.path))
        if (entry.path().extension() == ".raw") {
            ++raws;
            EXPECT_LE(entry.path().filename().string().size(), 255u);
            EXPECT_EQ(entry.path().filename().string().rfind("Ünïcode_scène-1-LLL", 0), 0u);
        }
    EXPECT_EQ(raws, 1);

    // A name ending in .png is the picture itself, not a folder.
    run = runMistvale(plugins() + " --out '" + (dir.path / "pic" / "result.png").string() + "' --scene '" + unicode +
                      "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(dir.path / "pic" / "result.png"));
    EXPECT_EQ(readPng((dir.path / "pic" / "result.png").string()).width(), 64);

    // "-" reads the scene from standard input.
    run = runMistvale(plugins() + " --out '" + (dir.path / "in").string() + "' --scene -", "cat '" + unicode + "' | ");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(dir.path / "in" / "scene.png"));

    // The demo writes two pictures, so it needs a folder.
    run = runMistvale(plugins() + " --out '" + (dir.path / "demo.png").string() + "'");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(fs::exists(dir.path / "demo.png"));

    // A picture named through a symbolic link is written where the link leads; the link stays.
    fs::create_symlink("pic/result.png", dir.path / "link.png");
    dir.write("pic/result.png", "not a picture yet");
    run = runMistvale(plugins() + " --out '" + (dir.path / "link.png").string() + "' --scene '" + unicode + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.png"));
    EXPECT_EQ(readPng((dir.path / "pic" / "result.png").string()).width(), 64);
}

TEST(Mistvale, AFailedWriteKeepsTheOldPicture) {
    const TempFolder dir("full");
    // A gradient in 16-bit PNG is far beyond the one-block (1 KiB) file size allowed below.
    const std::string scene = dir.write("g.json", R"({"composition": {"width": 200, "height": 200}, "layers":
        [{"type": "gradient", "content": {"from": [0, 0, 0], "to": [255, 200, 100], "direction": 30}}]})");
    const std::string args = plugins() + " --png-bits 16 --out '" + dir.path.string() + "' --scene '" + scene + "'";
    ASSERT_EQ(runMistvale(args).status, 0);
    std::ifstream before(dir.path / "g.png", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 2048u);
    // As on a full disk: every write past 1 KiB fails (and the signal that would stop the program is
    // ignored, so the write returns its error).
    const ProgramRun run = runMistvale(args + " --workers 1", "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("g.png: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
    std::ifstream after(dir.path / "g.png", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), good);
    EXPECT_EQ(dir.count(), 2);  // the scene and the picture, no temporary file
}

TEST(Mistvale, PlugInsThatWereSkippedAreNamed) {
    const TempFolder dir("skipped");
    dir.write("Broken.so", "not a shared library");
    const std::string scene = dir.write("s.json", R"({"layers": [{"type": "solid", "effects": [{"name": "Vedev"}]}]})");
    const ProgramRun run = runMistvale("--plugins '" + dir.path.string() + "' --out '" + (dir.path / "out").string() +
                                       "' --scene '" + scene + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("skipped plug-in Broken.so: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no installed effect is named \"Vedev\""), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}

}  // namespace
// A hand-written link and the effect's own position expressions, listed after expressions; a broken
// expression is named on the error output and the run still succeeds with the own value.
TEST(Mistvale, PrintsParameterValuesAfterExpressions) {
    const fs::path dir = fs::temp_directory_path() / ("msv_values_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The copy: 20 × 10, anchored at its centre (10, 5), at (50, 40, 0): its origin lies at (40, 35, 0),
        // on the default camera's plane of focus, so toComp gives it unchanged.
        std::ofstream(dir / "links.json") << R"json({"composition": {"width": 100, "height": 80}, "layers": [
            {"name": "Master", "type": "null", "threeD": true,
             "effects": [{"name": "Zaridirode", "params": {"End Vedev": 400}}]},
            {"name": "Copy", "type": "solid", "threeD": true, "size": [20, 10], "transform": {"position": [50, 40, 0]},
             "effects": [{"name": "Zaridirode", "params": {"Color": [200, 215, 230],
                "End Vedev": {"value": 1000, "expression": "thisComp.layer(\"Master\").effect(\"Zaridirode\")(\"End Vedev\")"},
                "Start Vedev": {"value": 7, "expression": "thisComp.layer(\"Nobody\")"}}}]}]})json";
    }
    const ProgramRun run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --print-values --scene '" +
                                       (dir / "links.json").string() + "' --out '" + dir.string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char *line :
         {"layer 2 \"Copy\", effect 1 \"Zaridirode\":", "  4 End Vedev: 400  (expression)",
          "  3 Start Vedev: 7  (expression)", "  9 Position X: 40  (expression)", "  10 Position Y: 35  (expression)",
          "  11 Position Z: 0  (expression)", "  5 Rolloff: 1 (Linear)",
          // 200/255, 215/255, 230/255 to ten digits, and an opaque alpha
          "  2 Color: [0.7843137255, 0.8431372549, 0.9019607843, 1]\n",
          "expression failed, own value used: layer \"Copy\", effect \"Zaridirode\", parameter "
          "\"Start Vedev\": Error: Layer named \"Nobody\" is missing"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_FALSE(fs::exists(dir / "links.png"));
    fs::remove_all(dir);
}

// Layer parameters and the projection camera's record are listed by the layers they name, and the
// composition's camera heads the list. The record is version 2 (little-endian), the flattened mark,
// the camera layer's id and its ordinal from the top (0xffffffff for a new instance: no camera).
TEST(Mistvale, PrintsLayerParametersCameraRecordsAndTheCamera) {
    const TempFolder dir("values_layers");
    const std::string scene = dir.write("p.json", R"({"composition": {"width": 200, "height": 100},
      "layers": [
        {"name": "Spare", "type": "camera", "position": [0, 0, -500], "video": false},
        {"name": "View", "type": "camera", "position": [100, 50, -200], "pointOfInterest": [100, 50, 0], "zoom": 200},
        {"name": "Picture", "type": "solid", "threeD": true, "video": false},
        {"name": "Wall", "type": "solid", "threeD": true,
         "effects": [{"name": "Throwcast", "params": {"Projection Camera": "View", "Projection Layer": "Picture"}},
                     {"name": "Throwcast"}, {"name": "Reversa", "params": {"Backside layer": 3}}]}]})");
    const ProgramRun run = runMistvale(plugins() + " --print-values --scene '" + scene + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char *line :
         {"\ncamera: layer 2 \"View\" at [100, 50, -200], looking at [100, 50, 0], zoom 200\n",
          "layer 4 \"Wall\", effect 1 \"Throwcast\":\n  1 Projection Camera: record 0200000001000000",
          "01000000 (layer 2 \"View\")\n  2 Projection Layer: layer 3 \"Picture\"\n",
          "layer 4 \"Wall\", effect 2 \"Throwcast\":\n  1 Projection Camera: record "
          "020000000100000000000000ffffffff (no camera)\n  2 Projection Layer: none\n",
          "layer 4 \"Wall\", effect 3 \"Reversa\":\n  1 Backside layer: layer 3 \"Picture\"\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

// The projection effect draws its camera control itself; mistvale draws it as the host would, four
// pixels per unit, in the host's interface colours, and renders nothing.
TEST(Mistvale, DrawsTheControlsThatEffectsDrawThemselves) {
    const TempFolder dir("controls");
    const ProgramRun run = runMistvale(plugins() + " --scene '" MSV_CLI_SCENES "/projection.json' --draw-controls '" +
                                       dir.path.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("mistvale: host:"), std::string::npos) << run.output;
    EXPECT_EQ(dir.count(), 1) << run.output;
    const host::Image c = readPng((dir.path / "projection-1-Screen-1-Throwcast-1.png").string());
    // Frame L 0, T 0, R 200, B 13: columns L..R-1 and rows T..B, 4 pixels each.
    ASSERT_EQ(c.width(), 800);
    ASSERT_EQ(c.height(), 56);
    // The host's interface colours: fill 0x4A00, highlight 0x9000, shadow 0x1400, text 0xD000 of 65535,
    // in bytes 18944 / 65535 × 255 = 73.7 → 74, 143.4 → 143, 19.9 → 20, 207.2 → 207 (grey).
    const auto grey = [&](int ux, int uy) { return std::lround(pixelAt(c, ux * 4 + 1, uy * 4 + 1).r * 255); };
    EXPECT_EQ(grey(150, 6), 74);   // inside: fill
    EXPECT_EQ(grey(1, 5), 143);    // left edge L + 1: light
    EXPECT_EQ(grey(100, 1), 143);  // top edge T + 1: light
    EXPECT_EQ(grey(198, 5), 20);   // right edge R - 2: dark
    EXPECT_EQ(grey(100, 11), 20);  // bottom edge B - 2: dark
    // The arrow: R - 12 .. R - 6 on row T + 4, the single unit R - 9 on row T + 7.
    EXPECT_EQ(grey(188, 4), 143);
    EXPECT_EQ(grey(194, 4), 143);
    EXPECT_EQ(grey(187, 4), 74);
    EXPECT_EQ(grey(191, 7), 143);
    EXPECT_EQ(grey(190, 7), 74);
    // A new record shows "None": text-coloured pixels right of L + 10 and above the baseline B - 3,
    // none left of it.
    int textPixels = 0, leftOfOrigin = 0;
    for (int y = 4 * 2; y < 4 * 10; ++y)
        for (int x = 4 * 2; x < 4 * 40; ++x)
            if (std::lround(pixelAt(c, x, y).r * 255) == 207) ++(x < 4 * 10 ? leftOfOrigin : textPixels);
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(leftOfOrigin, 0);

    // The demo has no such control: nothing written.
    const TempFolder none("controls_demo");
    const ProgramRun demo = runMistvale(plugins() + " --draw-controls '" + none.path.string() + "'");
    EXPECT_EQ(demo.status, 0) << demo.output;
    EXPECT_NE(demo.output.find("no effect in the scene draws a control of its own"), std::string::npos) << demo.output;
    EXPECT_EQ(none.count(), 0);
}

}  // namespace msv::cli
