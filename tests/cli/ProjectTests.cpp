// mistvale on the host's project, end to end: menu commands with their reports and undo, projects
// saved as scenes and loaded again, compositions inside compositions, camera layers, and the
// projection and back-face effects given their layers and camera by name.
#include "PluginCatalogue.h"
#include "PngIo.h"
#include "ProgramRun.h"
#include "ProjectWriter.h"
#include "SceneRenderer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string plugins() { return "--plugins '" MSV_PLUGIN_DIR "'"; }

// The 8-bit pixel at x, y as [a, r, g, b].
std::array<int, 4> pixelAt(const host::Image &image, int x, int y) {
    const PF_Pixel p = image.row<PF_Pixel>(y)[x];
    return {p.alpha, p.red, p.green, p.blue};
}

// The lines a run printed that are exactly `line`.
int linesEqualTo(const std::string &output, const std::string &line) {
    std::istringstream in(output);
    int count = 0;
    for (std::string l; std::getline(in, l);) count += l == line;
    return count;
}

// The layer of that name, or else of that source name.
const Json *findLayer(const Json &comp, const std::string &name) {
    for (const Json &l : comp.at("layers"))
        if (l.value("name", "") == name) return &l;
    for (const Json &l : comp.at("layers"))
        if (l.value("sourceName", "") == name) return &l;
    return nullptr;
}

// Three solids: two 3D, one 2D; nothing carries an effect yet.
const char *kShot = R"({"composition": {"name": "Shot", "width": 160, "height": 90, "background": [0, 0, 0]},
  "layers": [
    {"name": "Near", "type": "solid", "threeD": true, "size": [40, 20], "content": {"color": [250, 250, 250]},
     "transform": {"position": [50, 45, 0]}},
    {"name": "Far", "type": "solid", "threeD": true, "size": [40, 20], "content": {"color": [250, 250, 250]},
     "transform": {"position": [110, 45, 400]}},
    {"name": "Title", "type": "solid", "size": [20, 10], "content": {"color": [10, 20, 30]}}]})";

// The fog helper's command: a hidden master null carries the fog, each 3D solid gets a copy linked to
// it, the 2D solid none; the helper's reminder about the background is printed on a line of its own.
// Undo then gives back exactly the project that was loaded.
TEST(MistvaleCommands, ApplyLinksEveryThreeDLayerAndUndoGivesTheProjectBack) {
    const TempFolder dir("commands");
    const std::string scene = dir.write("shot.json", kShot);
    const std::string base = plugins() + " --scene '" + scene + "' --out '" + (dir.path / "p.png").string() + "'";

    const ProgramRun plain = runMistvale(base + " --save-project '" + (dir.path / "plain.json").string() + "'");
    ASSERT_EQ(plain.status, 0) << plain.output;

    const ProgramRun applied = runMistvale(base + " --command 'Apply Zaridirode To All Layers' --save-project '" +
                                           (dir.path / "applied.json").string() + "'");
    ASSERT_EQ(applied.status, 0) << applied.output;
    // The fog's default colour is not the black background.
    EXPECT_EQ(linesEqualTo(applied.output,
                           "Don't forget to set the composition's background color to the same color as the fog!"),
              1)
        << applied.output;
    const Json project = Json::parse(dir.read("applied.json"));
    const Json *master = findLayer(project, "Master Zaridirode Control");
    ASSERT_NE(master, nullptr) << project.dump(1);
    EXPECT_EQ(master->at("type"), "null");
    EXPECT_EQ(master->at("video"), false);
    EXPECT_EQ(master->at("threeD"), true);
    EXPECT_EQ(master->at("effects").at(0).at("name"), "Zaridirode");
    for (const char *name : {"Near", "Far"}) {
        const Json *copy = findLayer(project, name);
        ASSERT_NE(copy, nullptr);
        const Json &fx = copy->at("effects").at(0);
        EXPECT_EQ(fx.at("name"), "Zaridirode") << name;
        EXPECT_EQ(fx.at("params").at("Mode"), "Hidden") << name;
        const Json &end = fx.at("params").at("End Vedev");
        EXPECT_NE(end.at("expression").get<std::string>().find("Master Zaridirode Control"), std::string::npos);
        EXPECT_EQ(end.at("expressionEnabled"), true);
    }
    EXPECT_FALSE(findLayer(project, "Title")->contains("effects"));

    const ProgramRun undone = runMistvale(base + " --command 'Apply Zaridirode To All Layers' --command Undo" +
                                          " --save-project '" + (dir.path / "undone.json").string() + "'");
    ASSERT_EQ(undone.status, 0) << undone.output;
    EXPECT_EQ(dir.read("undone.json"), dir.read("plain.json"));
}

// A general plug-in that cannot start says why, and mistvale shows what it said: without the fog
// effect, the fog helper reports its failure text (and adds no menu command).
TEST(MistvaleCommands, WhatAPlugInReportsAsItStartsIsShown) {
    const TempFolder dir("startup_report");
    const fs::path folder = dir.path / "plugins";
    fs::create_directories(folder);
    for (const char *file : {"MSV_Depth.so", "MSV_Depth_Helper.so", "MSV_Zaridirode_Helper.so"})
        fs::create_symlink(fs::path(MSV_PLUGIN_DIR) / file, folder / file);
    const std::string scene = dir.write("shot.json", kShot);
    const ProgramRun run = runMistvale("--plugins '" + folder.string() + "' --scene '" + scene + "' --out '" +
                                       (dir.path / "p.png").string() + "' --command 'Apply Zaridirode To All Layers'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(linesEqualTo(run.output,
                           "Error adding the Fog helper command. Please check to see if the Fog plugin is installed."),
              1)
        << run.output;
    EXPECT_NE(run.output.find("no menu command is called \"Apply Zaridirode To All Layers\""), std::string::npos)
        << run.output;
}

TEST(MistvaleCommands, AnUnknownCommandStopsTheRunAndNamesTheMenus) {
    const TempFolder dir("unknown_command");
    const std::string scene = dir.write("shot.json", kShot);
    const ProgramRun run = runMistvale(plugins() + " --scene '" + scene + "' --out '" + (dir.path / "p.png").string() +
                                       "' --command 'Make Coffee'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("--command: no menu command is called \"Make Coffee\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"Precompose Vedev\""), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir.path / "p.png"));
}

// A master whose expression never ends falls back to its own value, and every copy linked to it takes
// that value, as after any other failure of the master; the loop runs once for all of them (the
// listing is one time of an unchanging project) and its failure is named once.
TEST(MistvaleExpressions, CopiesFollowAMasterThatRunsOutOfTime) {
    const TempFolder dir("timeout");
    std::string layers = R"({"name": "Master Zaridirode Control", "type": "null", "threeD": true, "video": false,
        "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"value": 900, "expression": "while (true) {}"}}}]})";
    for (const char *name : {"A", "B"}) {
        layers += std::string(R"(, {"name": ")") + name + R"(", "type": "solid", "threeD": true, "size": [4, 4],
        "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"value": 1000, "expression":
        "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"End Vedev\")} catch (err) {value;}"}}}]})";
    }
    const std::string scene =
        dir.write("s.json", R"({"composition": {"width": 16, "height": 16}, "layers": [)" + layers + "]}");
    const ProgramRun run = runMistvale(plugins() + " --print-values --scene '" + scene + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesEqualTo(run.output, "  4 End Vedev: 900  (expression)"), 3) << run.output;
    int failures = 0;
    for (std::size_t at = run.output.find("expression failed"); at != std::string::npos;
         at = run.output.find("expression failed", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1) << run.output;
    EXPECT_NE(run.output.find("layer \"Master Zaridirode Control\", effect \"Zaridirode\", parameter \"End Vedev\": "
                              "the expression ran for longer than 250 ms"),
              std::string::npos)
        << run.output;
}

// "Undo" with nothing to undo stops the run with the reason, rather than doing nothing as if it had
// worked; after a command it undoes it.
TEST(MistvaleCommands, UndoWithNothingToUndoStopsTheRun) {
    const TempFolder dir("undo_nothing");
    const std::string scene = dir.write("shot.json", kShot);
    const std::string base = plugins() + " --scene '" + scene + "' --out '" + (dir.path / "p.png").string() + "'";
    const ProgramRun nothing = runMistvale(base + " --command Undo");
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.output.find("mistvale: --command: \"Undo\": there is nothing to undo"), std::string::npos)
        << nothing.output;
    EXPECT_FALSE(fs::exists(dir.path / "p.png"));
    const ProgramRun twice =
        runMistvale(base + " --command 'Apply Zaridirode To All Layers' --command Undo --command Undo");
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.output.find("there is nothing to undo"), std::string::npos) << twice.output;
}

// Everything a saved project carries, in one scene: two compositions, one shown inside the other;
// names that layers share, with parents and layer parameters by place; cameras, a light, a shape and
// a text layer; switched-off video and effects, draft quality; an expression switched off; the
// projection camera's record; the back-face effect's record and its Backside layer.
std::string richScene() {
    return R"({"composition": {"name": "Main", "width": 200, "height": 100, "background": [0, 0, 40],
                                "frameRate": [30000, 1001]},
  "layers": [
    {"name": "Cam A", "type": "camera", "position": [100, 50, -300], "pointOfInterest": [100, 50, 0], "zoom": 300},
    {"name": "Cam B", "type": "camera", "position": [100, 50, -200], "video": false},
    {"name": "Lamp", "type": "light", "transform": {"position": [0, 0, -100]}},
    {"name": "Twin", "type": "null", "threeD": true},
    {"name": "Twin", "type": "solid", "threeD": true, "size": [30, 20], "parent": 4, "quality": "draft",
     "content": {"color": [10, 200, 30]},
     "effects": [{"name": "Throwcast", "params": {"Projection Camera": "Cam B", "Projection Layer": 7}}]},
    {"name": "Box", "type": "shape", "size": [20, 20], "content": {"color": [200, 100, 0]}, "effectsActive": false,
     "sourceName": "Box Source"},
    {"name": "Slide", "type": "image", "threeD": true, "video": false, "content": {"file": ")" +
           std::string(MSV_CLI_SCENES) + R"(/tile.png"}},
    {"name": "Caption", "type": "text", "threeD": true, "size": [50, 10], "content": {"text": "Hi", "color": [255, 255, 0]},
     "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"value": 900, "expression": "value + 1",
                                                                   "expressionEnabled": false}}}]},
    {"name": "Card", "type": "gradient", "threeD": true, "size": [40, 30],
     "content": {"from": [255, 0, 0], "to": [0, 0, 255], "direction": 30},
     "effects": [{"name": "Reversa", "params": {"Backside layer": "Slide", "Flip Vertically": false}}]},
    {"name": "Inside", "type": "composition", "source": "Inner", "threeD": true,
     "transform": {"position": [100, 50, 50], "rotation": [0, 20, 0]}}],
  "compositions": [
    {"composition": {"name": "Inner", "width": 80, "height": 60, "background": [9, 9, 9]},
     "layers": [{"name": "Blob", "type": "gradient", "size": [80, 60],
                 "content": {"from": [0, 0, 0], "to": [255, 255, 255], "direction": "vertical"}}]}],
  "activeComposition": "Main",
  "render": {"frame": 3}})";
}

TEST(MistvaleProjects, ASavedProjectLoadsAndSavesToTheSameFile) {
    const TempFolder dir("saved");
    const std::string scene = dir.write("rich.json", richScene());
    const auto save = [&](const std::string &from, const std::string &to) {
        const ProgramRun run =
            runMistvale(plugins() + " --scene '" + (dir.path / from).string() + "' --out '" +
                        (dir.path / (to + ".png")).string() + "' --save-project '" + (dir.path / to).string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
    };
    save("rich.json", "first.json");
    save("first.json", "second.json");
    const std::string first = dir.read("first.json");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(dir.read("second.json"), first);
    // Both pictures are the same too.
    const host::Image a = readPng((dir.path / "first.json.png").string());
    const host::Image b = readPng((dir.path / "second.json.png").string());
    EXPECT_TRUE(a.samePixels(b));

    const Json project = Json::parse(first);
    EXPECT_EQ(project.at("composition").at("frameRate"), Json::array({30000, 1001}));
    EXPECT_EQ(project.at("render").at("frame"), 3);
    EXPECT_EQ(project.at("compositions").at(0).at("composition").at("name"), "Inner");
    const Json &layers = project.at("layers");
    ASSERT_EQ(layers.size(), 10u);
    // The shared name is written as the place; the solid's parent is the null above it.
    EXPECT_EQ(layers[4].at("parent"), 4);
    EXPECT_EQ(layers[4].at("quality"), "draft");
    const Json &projection = layers[4].at("effects").at(0).at("params");
    EXPECT_EQ(projection.at("Projection Layer"), "Slide");
    // Version 2 little-endian, the flattened mark, the layer id (big-endian, not checked here) and
    // "Cam B"'s ordinal 1 among the cameras from the top, little-endian.
    const std::string record = projection.at("Projection Camera").at("hex");
    ASSERT_EQ(record.size(), 32u);
    EXPECT_EQ(record.substr(0, 16), "0200000001000000");
    EXPECT_EQ(record.substr(24), "01000000");
    EXPECT_EQ(layers[5].at("type"), "shape");
    EXPECT_EQ(layers[5].at("sourceName"), "Box Source");
    EXPECT_EQ(layers[5].at("effectsActive"), false);
    EXPECT_EQ(layers[6].at("video"), false);
    const Json &end = layers[7].at("effects").at(0).at("params").at("End Vedev");
    EXPECT_EQ(end.at("expressionEnabled"), false);
    EXPECT_EQ(end.at("value"), 900);
    // The fog effect hides its position parameters itself.
    const Json &hidden = layers[7].at("effects").at(0).at("hidden");
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), "Position X"), hidden.end()) << hidden;
    const Json &backface = layers[8].at("effects").at(0);
    EXPECT_EQ(backface.at("params").at("Backside layer"), "Slide");
    EXPECT_EQ(backface.at("params").at("Flip Vertically"), false);
    EXPECT_EQ(backface.at("sequenceData").get<std::string>().size(), 24u);  // its 12-byte record
    EXPECT_EQ(layers[9].at("type"), "composition");
    EXPECT_EQ(layers[9].at("source"), "Inner");
}

// The project after these menu commands, loaded from a scene's text, as --save-project writes it; every
// command must be there to choose and must succeed.
std::string savedAfter(const std::string &text, const std::vector<std::string> &commands) {
    host::Host host;
    const LoadedPlugins plugins = loadPlugins(host, MSV_PLUGIN_DIR);
    const Scene scene = parseScene(text, "shot.json", fs::temp_directory_path(), effectInfos(plugins.effects));
    const BuiltScene built = buildComposition(host, scene);
    for (const std::string &command : commands) {
        const host::CommandOutcome out = host.chooseMenuCommand(command);
        EXPECT_TRUE(out.handled) << command;
        EXPECT_EQ(out.err, A_Err_NONE) << command;
    }
    return projectAsScene(host, built, scene, fs::temp_directory_path());
}

// A project saved after any sequence of the general plug-ins' commands loads again and saves to the
// same text: the effects they apply get their controls built as a scene's effects do, and compositions
// that share a name (each "Precompose Vedev" makes another "Shot 2" and "Vedev Comp") are named by
// their place where the project refers to them.
TEST(MistvaleProjects, AfterAnySequenceOfCommandsASavedProjectLoadsToTheSameText) {
    const std::vector<std::vector<std::string>> sequences = {
        {"Apply Zaridirode To All Layers"},
        {"Apply Vedev To All Layers"},
        {"Precompose Vedev"},
        {"Precompose Vedev", "Precompose Vedev"},
        {"Apply Zaridirode To All Layers", "Apply Zaridirode To All Layers"},
        {"Apply Vedev To All Layers", "Apply Zaridirode To All Layers", "Remove Zaridirode From All Layers"},
        {"Precompose Vedev", "Apply Zaridirode To All Layers", "Undo", "Remove Vedev From All Layers"},
        {"Apply Zaridirode To All Layers", "Precompose Vedev", "Precompose Vedev", "Remove Zaridirode From All Layers"},
    };
    for (const auto &sequence : sequences) {
        std::string name;
        for (const std::string &command : sequence) name += (name.empty() ? "" : ", ") + command;
        SCOPED_TRACE(name);
        const std::string first = savedAfter(kShot, sequence);
        EXPECT_EQ(savedAfter(first, {}), first);
    }
    // Twice precomposed: the second "Vedev Comp" shows the second copy, named by its place.
    const Json project = Json::parse(savedAfter(kShot, {"Precompose Vedev", "Precompose Vedev"}));
    const Json &comps = project.at("compositions");
    ASSERT_EQ(comps.size(), 4u);
    EXPECT_EQ(comps[2].at("composition").at("name"), "Shot 2");
    EXPECT_EQ(comps[3].at("composition").at("name"), "Vedev Comp");
    EXPECT_EQ(comps[3].at("layers")[0].at("source"), "Shot");
    EXPECT_EQ(comps[3].at("layers")[1].at("source"), 4);
    EXPECT_EQ(project.at("activeComposition"), "Shot");
}

// A record that the effect cannot take is refused with the parameter named, not loaded half-way.
TEST(MistvaleProjects, ARecordTheEffectRefusesStopsTheLoad) {
    const TempFolder dir("hostile");
    const std::string scene = dir.write("bad.json", R"({"layers": [
        {"name": "Wall", "type": "solid", "threeD": true,
         "effects": [{"name": "Throwcast", "params": {"Projection Camera": {"hex": "0200"}}}]}]})");
    const ProgramRun run =
        runMistvale(plugins() + " --scene '" + scene + "' --out '" + (dir.path / "p.png").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("mistvale: " + scene +
                              ": layers[0] \"Wall\", effect \"Throwcast\", parameter \"Projection Camera\": the effect "
                              "refused the record"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir.path / "p.png"));
}

// A composition layer shows its composition through that composition's layers: a 20 × 10 red solid
// in the middle of a 40 × 30 "Inner", whose layer stands 2D in "Main" at (30, 25), so its top-left
// corner is at (10, 10) and the solid covers x 20..40, y 20..30. Inner's own background is not drawn;
// a null and a 3D solid with video off draw nothing.
TEST(MistvaleNesting, ACompositionLayerDrawsThroughItsLayers) {
    const TempFolder dir("nested");
    const std::string scene = dir.write("nested.json", R"({"composition": {"width": 60, "height": 40,
        "background": [0, 0, 255]},
      "layers": [
        {"name": "Master", "type": "null", "threeD": true, "video": false},
        {"name": "Off", "type": "solid", "threeD": true, "video": false, "content": {"color": [0, 255, 0]}},
        {"type": "composition", "source": "Inner", "transform": {"position": [30, 25]}}],
      "compositions": [{"composition": {"name": "Inner", "width": 40, "height": 30, "background": [255, 255, 255]},
        "layers": [{"type": "solid", "size": [20, 10], "content": {"color": [255, 0, 0]}}]}]})");
    const std::string png = (dir.path / "n.png").string();
    const ProgramRun run = runMistvale(plugins() + " --scene '" + scene + "' --out '" + png + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const host::Image picture = readPng(png);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool red = x >= 20 && x < 40 && y >= 20 && y < 30;
            const std::array<int, 4> want =
                red ? std::array<int, 4>{255, 255, 0, 0} : std::array<int, 4>{255, 0, 0, 255};
            ASSERT_EQ(pixelAt(picture, x, y), want) << x << ", " << y;
        }
}

// "Precompose Vedev" makes "Vedev Comp" holding the composition and its depth copy; rendering it
// draws both through their layers. The composition lies on top, so where its opaque layer is, the
// picture is that layer, and elsewhere it is the new composition's black background.
TEST(MistvaleNesting, PrecomposeVedevRendersTheNewComposition) {
    const TempFolder dir("precompose");
    const std::string scene = dir.write("shot.json", kShot);
    const std::string png = (dir.path / "vedev.png").string();
    const ProgramRun run = runMistvale(plugins() + " --scene '" + scene + "' --command 'Precompose Vedev'" +
                                       " --composition 'Vedev Comp' --out '" + png + "' --save-project '" +
                                       (dir.path / "saved.json").string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const Json project = Json::parse(dir.read("saved.json"));
    const Json *vedev = nullptr;
    for (const Json &c : project.at("compositions"))
        if (c.at("composition").at("name") == "Vedev Comp") vedev = &c;
    ASSERT_NE(vedev, nullptr) << project.dump(1);
    ASSERT_EQ(vedev->at("layers").size(), 2u);
    EXPECT_EQ(vedev->at("layers")[0].at("source"), "Shot");
    EXPECT_EQ(vedev->at("layers")[0].at("type"), "composition");
    const host::Image picture = readPng(png);
    ASSERT_EQ(picture.width(), 160);
    // "Near" at (50, 45, 0) shows 1:1 with the default camera: x 30..70, y 35..55.
    EXPECT_EQ(pixelAt(picture, 50, 45), (std::array<int, 4>{255, 250, 250, 250}));
    // "Title" (2D, 20 × 10 at the centre): x 70..90, y 40..50.
    EXPECT_EQ(pixelAt(picture, 80, 45), (std::array<int, 4>{255, 10, 20, 30}));
    EXPECT_EQ(pixelAt(picture, 5, 5), (std::array<int, 4>{255, 0, 0, 0}));
}

// The projection effect given its camera and layer by name: the camera it projects through is the
// one the composition is seen through, and the picture lies on the wall's plane, so the wall shows
// the picture 1:1. The picture is a 400-wide horizontal gradient red to blue whose left edge is at
// x = -100; at screen x its column is x + 100, and its red is 255 × (1 - (x + 100) / 399).
TEST(MistvaleLayers, TheProjectionThrowsThePictureThroughTheNamedCamera) {
    const TempFolder dir("projection");
    const std::string scene = dir.write("p.json", R"({"composition": {"width": 200, "height": 100},
      "layers": [
        {"name": "Spare", "type": "camera", "position": [0, 0, -500], "video": false},
        {"name": "View", "type": "camera", "position": [100, 50, -200], "pointOfInterest": [100, 50, 0], "zoom": 200},
        {"name": "Picture", "type": "gradient", "threeD": true, "size": [400, 400], "video": false,
         "content": {"from": [255, 0, 0], "to": [0, 0, 255]}},
        {"name": "Wall", "type": "solid", "threeD": true, "size": [60, 40], "content": {"color": [255, 255, 255]},
         "transform": {"position": [100, 50, 0]},
         "effects": [{"name": "Throwcast", "params": {"Projection Camera": "View", "Projection Layer": "Picture"}}]}]})");
    const std::string png = (dir.path / "p.png").string();
    const ProgramRun run = runMistvale(plugins() + " --scene '" + scene + "' --out '" + png + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const host::Image picture = readPng(png);
    for (int x : {72, 100, 127}) {
        const double red = 255 * (1 - (x + 100) / 399.0);
        const std::array<int, 4> p = pixelAt(picture, x, 50);
        EXPECT_NEAR(p[1], red, 2.5) << x;
        EXPECT_NEAR(p[3], 255 - red, 2.5) << x;
    }
    // Outside the wall: the black background.
    EXPECT_EQ(pixelAt(picture, 20, 50), (std::array<int, 4>{255, 0, 0, 0}));
}

// The back-face effect given its Backside layer by name. Seen from the front a card shows itself;
// turned 180° about y it shows the backside picture, which the effect draws mirrored so that from
// behind it reads left to right: at screen x on the card (x 120..180) the backside's column is
// x - 120, with red 255 × (1 - (x - 120) / 59). Without the horizontal flip it reads right to left.
TEST(MistvaleLayers, ATurnedCardShowsItsBacksideLayer) {
    const TempFolder dir("backside");
    const auto sceneWith = [&](bool flip) {
        return dir.write(flip ? "flip.json" : "plain.json",
                         std::string(R"({"composition": {"width": 200, "height": 100},
      "layers": [
        {"name": "Back", "type": "gradient", "threeD": true, "size": [60, 40], "video": false,
         "content": {"from": [255, 0, 0], "to": [0, 0, 255]}},
        {"name": "Front card", "type": "solid", "threeD": true, "size": [60, 40], "content": {"color": [0, 255, 0]},
         "transform": {"position": [50, 50, 0]}, "effects": [{"name": "Reversa", "params": {"Backside layer": "Back"}}]},
        {"name": "Turned card", "type": "solid", "threeD": true, "size": [60, 40], "content": {"color": [0, 255, 0]},
         "transform": {"position": [150, 50, 0], "rotation": [0, 180, 0]},
         "effects": [{"name": "Reversa", "params": {"Backside layer": "Back", "Flip Horizontally": )") +
                             (flip ? "true" : "false") + "}}]}]}");
    };
    for (bool flip : {true, false}) {
        const std::string png = (dir.path / (flip ? "flip.png" : "plain.png")).string();
        const ProgramRun run = runMistvale(plugins() + " --scene '" + sceneWith(flip) + "' --out '" + png + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        const host::Image picture = readPng(png);
        EXPECT_EQ(pixelAt(picture, 50, 50), (std::array<int, 4>{255, 0, 255, 0}));
        for (int x : {125, 150, 175}) {
            const int column = flip ? x - 120 : 179 - x;
            const double red = 255 * (1 - column / 59.0);
            EXPECT_NEAR(pixelAt(picture, x, 50)[1], red, 3) << "flip " << flip << ", x " << x;
        }
    }
}

}  // namespace
}  // namespace msv::cli
