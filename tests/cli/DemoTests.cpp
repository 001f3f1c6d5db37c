// The demo end to end: the mistvale program with the real plug-ins, its pictures read back and
// checked against the fog and depth laws at each layer's known distance.
#include "DemoScene.h"
#include "PluginCatalogue.h"
#include "PngIo.h"
#include "RawFormat.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

ProgramRun runMistvale(const std::string &args)
{
    const std::string command = std::string("'") + MSV_MISTVALE + "' " + args + " 2>&1";
    ProgramRun run;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Mean colour (0..255) of the 5 × 5 pixels around a point of an 8-bit picture.
Rgb patchMean(const Image &image, double cx, double cy)
{
    Rgb sum;
    const int x0 = int(cx) - 2, y0 = int(cy) - 2;
    for (int y = y0; y < y0 + 5; ++y)
        for (int x = x0; x < x0 + 5; ++x) {
            const PF_Pixel p = image.pixels<PF_Pixel>(y)[x];
            sum.r += p.red;
            sum.g += p.green;
            sum.b += p.blue;
        }
    return {sum.r / 25, sum.g / 25, sum.b / 25};
}

double distance(const Rgb &a, const Rgb &b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

// The radial distance from the camera to the point of layer i that shows at its screen position: the
// layer's centre, placed (screen - centre) / k off the camera's axis at depth D, with k = zoom / D.
double radialDistance(int i)
{
    const double d = kDemoDistances[i];
    const double k = kDemoZoom / d;
    return std::hypot((kDemoScreenX[i] - 640) / k, (kDemoScreenY[i] - 360) / k, d);
}

class Demo : public testing::Test {
protected:
    static inline fs::path out;
    static inline ProgramRun run;

    static void SetUpTestSuite()
    {
        out = fs::temp_directory_path() / ("msv_demo_" + std::to_string(::getpid()));
        fs::remove_all(out);
        run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --out '" + out.string() + "' --raw --workers 4");
    }
    static void TearDownTestSuite() { fs::remove_all(out); }
};

TEST_F(Demo, WritesBothPicturesAndEveryEffectOutput)
{
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Zaridirode"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Vedev"), std::string::npos) << run.output;
    for (const char *name : {"fog.png", "depth.png"}) {
        const Image picture = readPng((out / name).string());
        EXPECT_EQ(picture.width(), 1280) << name;
        EXPECT_EQ(picture.height(), 720) << name;
    }
    // One raw file per layer and picture, each a 300 × 300 8-bit render.
    int raws = 0;
    for (const auto &entry : fs::directory_iterator(out)) {
        if (entry.path().extension() != ".raw") continue;
        ++raws;
        const Image raw = readRaw(entry.path().string());
        EXPECT_EQ(raw.width(), 300) << entry.path();
        EXPECT_EQ(raw.depth(), BitDepth::Eight) << entry.path();
    }
    EXPECT_EQ(raws, 2 * kDemoLayerCount);
    EXPECT_TRUE(fs::exists(out / "fog-1-Ember-1-Zaridirode.raw"));
    EXPECT_TRUE(fs::exists(out / "depth-5-Far_Sun-1-Vedev.raw"));
}

TEST_F(Demo, FogThickensWithDistance)
{
    ASSERT_EQ(run.status, 0) << run.output;
    const Image fog = readPng((out / "fog.png").string());
    const Rgb fogColor{kDemoFogColor.red, kDemoFogColor.green, kDemoFogColor.blue};

    // The same layers without any effect, rendered through the same host and compositor, give each
    // layer's own colour at the same spot.
    host::Host host;
    const LoadedPlugins plugins = loadPlugins(host, MSV_PLUGIN_DIR);
    Scene plain = demoScene(DemoKind::Fog, effectInfos(plugins.effects));
    for (auto &layer : plain.layers) layer.effects.clear();
    const Image reference = renderScene(host, plain, false).picture;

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
        EXPECT_NEAR(fogged.r, blend(s.own.r, fogColor.r), 3) << "layer " << s.layer << ", v " << v;
        EXPECT_NEAR(fogged.g, blend(s.own.g, fogColor.g), 3) << "layer " << s.layer << ", v " << v;
        EXPECT_NEAR(fogged.b, blend(s.own.b, fogColor.b), 3) << "layer " << s.layer << ", v " << v;
    }
}

TEST_F(Demo, DepthMatteIsBrightNearAndDarkFar)
{
    ASSERT_EQ(run.status, 0) << run.output;
    const Image depth = readPng((out / "depth.png").string());
    // Linear curve, input range Near..Far, full output range: grey = 255 × (1 - (d - Near) / (Far - Near)),
    // truncated; the patch spans a little depth, so allow a few levels.
    double previous = 256;
    for (int i = 0; i < kDemoLayerCount; ++i) {
        const Rgb grey = patchMean(depth, kDemoScreenX[i], kDemoScreenY[i]);
        const double expected = 255 * (1 - (radialDistance(i) - kDemoNear) / (kDemoFar - kDemoNear));
        EXPECT_NEAR(grey.r, expected, 3) << "layer " << i;
        EXPECT_EQ(grey.r, grey.g) << "layer " << i;
        EXPECT_EQ(grey.r, grey.b) << "layer " << i;
        EXPECT_LT(grey.r, previous) << "layer " << i;
        previous = grey.r;
    }
    // Nothing covers the top left corner: the black background.
    const PF_Pixel corner = depth.pixels<PF_Pixel>(5)[5];
    EXPECT_EQ(corner.red + corner.green + corner.blue, 0);
}

TEST(Mistvale, BadInputExitsWithAClearMessage)
{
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

TEST(Mistvale, PrintsThePluginsWithoutRendering)
{
    const fs::path dir = fs::temp_directory_path() / ("msv_print_" + std::to_string(::getpid()));
    const ProgramRun run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --print-plugins --out '" + dir.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char *text : {"Zaridirode", "Vedev", "match name \"MiVa Vedev\"", "2.5.7 release build 3",
                             "\"Start Vedev\", id 2, float slider", "\"Channels\", id 6, popup",
                             "Display depth of a layer."})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_FALSE(fs::exists(dir / "fog.png"));
    fs::remove_all(dir);
}

TEST(Mistvale, TheExampleSceneRenders)
{
    const fs::path dir = fs::temp_directory_path() / ("msv_example_" + std::to_string(::getpid()));
    const ProgramRun run = runMistvale("--plugins '" MSV_PLUGIN_DIR "' --scene '" MSV_CLI_SCENES "/example.json' --out '" +
                                dir.string() + "' --png-bits 16");
    ASSERT_EQ(run.status, 0) << run.output;
    const Image picture = readPng((dir / "example.png").string());
    EXPECT_EQ(picture.width(), 960);
    EXPECT_EQ(picture.depth(), BitDepth::Sixteen);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace msv::cli
