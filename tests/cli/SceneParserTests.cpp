/*
 * Tests how scene text becomes a Scene. parseScene reads a string and loadScene reads a file or
 * stream; both are checked here against a small hand-made effect catalogue rather than the built
 * plug-ins. A parameterised table feeds one bad input per row to the parser and expects a
 * SceneError whose message starts with the source name and the path of the offending field. The
 * plain tests then cover defaults, references to compositions by place, exact ratios and times,
 * the bundled example scene, and the limits on parent chains, composition nesting, bracket depth,
 * stream size, memory and file kinds.
 */
#include "PngIo.h"
#include "Scene.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace msv::cli {
namespace {

// The parameters a scene can name, as the two effects define them (a subset is enough to check
// every kind of value).
std::vector<EffectInfo> catalogue() {
    // Widened from float so the two distance sliders accept any number a float can hold, which is
    // what an effect reading single precision can take.
    const double big = std::numeric_limits<float>::max();
    // Each entry gives a parameter's name, its index in the effect, its kind, its lower and upper
    // limit and, for a popup, its items. Indexes follow the effect and need not be consecutive:
    // the group end sits at 12. "Transform" is a group start, so the table expects it to take no
    // value. The gamma limit is the float 0.1 widened to double, which
    // FloatSliderLimitsAreSinglePrecision relies on.
    EffectInfo fog{"Zaridirode",
                   {{"Mode", 1, PF_Param_POPUP, 0, 0, {"Regular", "Hidden"}},
                    {"Color", 2, PF_Param_COLOR, 0, 0, {}},
                    {"Start Vedev", 3, PF_Param_FLOAT_SLIDER, -big, big, {}},
                    {"End Vedev", 4, PF_Param_FLOAT_SLIDER, -big, big, {}},
                    {"Rolloff", 5, PF_Param_POPUP, 0, 0, {"Linear", "Exponential", "Exponential Squared"}},
                    {"Density", 6, PF_Param_FLOAT_SLIDER, 0, 10, {}},
                    {"Input Gamma", 7, PF_Param_FLOAT_SLIDER, double(0.1f), 5, {}},
                    {"Transform", 8, PF_Param_GROUP_START, 0, 0, {}},
                    {"", 12, PF_Param_GROUP_END, 0, 0, {}}}};
    // Only two of this effect's parameters are listed, at their own indexes 4 and 7. The fixed
    // slider's 0 to 1 is what the "fixed slider above 1" row runs into. The popup's three items
    // let "Channels" be given as a text or as a number from 1 to 3, so 0 is out of range.
    EffectInfo depth{"Vedev",
                     {{"Minimum Output Vedev", 4, PF_Param_FIX_SLIDER, 0, 1, {}},
                      {"Channels", 7, PF_Param_POPUP, 0, 0, {"Alpha Only", "Alpha + RGB", "RGB"}}}};
    // Two arbitrary-data parameters and one layer parameter. The table expects "Projection Camera"
    // to take a camera layer's name, and "Other Record" to take only hexadecimal bytes, although
    // both are declared the same way here.
    EffectInfo projection{"Throwcast",
                          {{"Projection Camera", 1, PF_Param_ARBITRARY_DATA, 0, 0, {}},
                           {"Projection Layer", 2, PF_Param_LAYER, 0, 0, {}},
                           {"Other Record", 3, PF_Param_ARBITRARY_DATA, 0, 0, {}}}};
    // Only these names resolve, so a row naming "Blur" finds no installed effect.
    return {fog, depth, projection};
}

// "scene.json" is the source name that starts every message, and the default name of the top
// composition. MSV_CLI_SCENES is the folder against which relative picture paths such as
// "tile.png", "example.json" and "." are resolved.
Scene parse(const std::string &text) {
    return parseScene(text, "scene.json", std::filesystem::path(MSV_CLI_SCENES), catalogue());
}

// A scene around one layer, so each bad case changes one thing.
std::string withLayer(const std::string &layerFields) {
    // layerFields is pasted right after "threeD": true, so it must start with a comma or be empty.
    // The layer is a 3D solid named "A": a transform orientation is then allowed, and "A" is the
    // solid that the "camera record naming a solid" row points at.
    return R"({"layers": [{"name": "A", "type": "solid", "threeD": true)" + layerFields + "}]}";
}

struct BadCase {
    // Shown when a row fails, and turned into the row's test name by the generator at the end of
    // the table.
    const char *label;
    std::string text;
    const char *expected;  // the start of the message after "scene.json: "
};

// googletest finds this overload by argument-dependent lookup and uses it to print a row on
// failure. Printing only the label keeps the long JSON texts out of the report.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.label; }

class SceneErrors : public testing::TestWithParam<BadCase> {};

// Any exception other than SceneError escapes the catch and fails the row. A parse that returns
// normally fails it through FAIL().
TEST_P(SceneErrors, NameTheFieldAndNeverCrash) {
    const BadCase &c = GetParam();
    try {
        parse(c.text);
        FAIL() << "no error for " << c.label;
    } catch (const SceneError &e) {
        const std::string message = e.what();
        // rfind with position 0 can match only at the start, so the result is 0 exactly when the
        // message begins with "scene.json: " followed by the expected text. A row may therefore
        // give just the leading part, as the "value beside an expression" row does with its
        // trailing ": ".
        EXPECT_EQ(message.rfind(std::string("scene.json: ") + c.expected, 0), 0u) << message;
    }
}

// The rows show the order of the checks. In "width as string" the empty layers array goes
// unreported because the composition field fails first, and "width zero" has no layers at all.
// Worked areas: 16384 × 16384 is 268435456 pixels and 16384 × 8193 is 134234112, both above the
// 67108864 limit. A layer position of 2e6 lies outside -1e6 to 1e6. For a parent given by place,
// the count starts at 1, so 1 is the layer itself.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneErrors,
    testing::Values(
        BadCase{"empty text", "", "not valid JSON at line 1, column 1"},
        BadCase{"syntax error on line 2", "{\n  \"layers\": [,]}", "not valid JSON at line 2"},
        BadCase{"top level not an object", "[1, 2]", "expected an object, found an array"},
        BadCase{"unknown top-level field", R"({"layer": []})", "layer: unknown field"},
        BadCase{"no layers", R"({"composition": {}})", "layers: missing"},
        BadCase{"empty layers", R"({"layers": []})", "layers: a scene needs at least one layer"},
        BadCase{"width as string", R"({"composition": {"width": "wide"}, "layers": []})",
                "composition.width: expected a whole number, found a string"},
        BadCase{"width zero", R"({"composition": {"width": 0}})", "composition.width: out of range"},
        BadCase{"height fractional", R"({"composition": {"height": 10.5}})", "composition.height: expected a whole"},
        BadCase{"huge area", R"({"composition": {"width": 16384, "height": 16384}})",
                "composition: 16384 × 16384 is more than 67108864 pixels"},
        BadCase{"huge layer", withLayer(R"(, "size": [16384, 8193])"),
                "layers[0].size: 16384 × 8193 is more than 67108864 pixels"},
        BadCase{"huge width", R"({"composition": {"width": 100000}})", "composition.width: out of range"},
        BadCase{"bad pixel aspect pair", R"({"composition": {"pixelAspect": [1, 0]}})",
                "composition.pixelAspect[1]: out of range"},
        BadCase{"background channel too big", R"({"composition": {"background": [0, 256, 0]}})",
                "composition.background[1]: out of range"},
        BadCase{"background two channels", R"({"composition": {"background": [0, 0]}})",
                "composition.background: expected a colour"},
        BadCase{"camera without position", R"({"camera": {"zoom": 100}})", "camera.position: missing"},
        BadCase{"camera position of two", R"({"camera": {"position": [1, 2]}})", "camera.position: expected 3 numbers"},
        BadCase{"camera looks at itself", R"({"camera": {"position": [1, 2, 3], "pointOfInterest": [1, 2, 3]}})",
                "camera.pointOfInterest: equals"},
        BadCase{"zoom negative", R"({"camera": {"position": [0, 0, -1], "zoom": -5}})", "camera.zoom: out of range"},
        BadCase{"bit depth 12", R"({"render": {"bitDepth": 12}})", "render.bitDepth: expected 8, 16 or 32"},
        BadCase{"quality unknown", R"({"render": {"quality": "best"}})", "render.quality: expected \"high\""},
        BadCase{"downsample zero", R"({"render": {"downsample": 0}})", "render.downsample: out of range"},
        BadCase{"time and frame", R"({"render": {"time": 1, "frame": 2}})", "render.frame: give either"},
        BadCase{"layer not an object", R"({"layers": [3]})", "layers[0]: expected an object, found a number"},
        BadCase{"layer without type", R"({"layers": [{"name": "A"}]})", "layers[0].type: missing"},
        BadCase{"layer type unknown", R"({"layers": [{"type": "hexagon"}]})", "layers[0].type: unknown layer type"},
        BadCase{"unknown layer field", withLayer(R"(, "colour": [1, 2, 3])"), "layers[0].colour: unknown field"},
        BadCase{"threeD as number", R"({"layers": [{"type": "solid", "threeD": 1}]})",
                "layers[0].threeD: expected true or false"},
        BadCase{"position of one", withLayer(R"(, "transform": {"position": [1]})"),
                "layers[0].transform.position: expected 2 or 3 numbers"},
        BadCase{"position with a string", withLayer(R"(, "transform": {"position": [1, "2", 3]})"),
                "layers[0].transform.position: expected 2 or 3 numbers"},
        BadCase{"position far away", withLayer(R"(, "transform": {"position": [0, 2e6, 0]})"),
                "layers[0].transform.position[1]: out of range: 2e+06 is not in -1e+06 to 1e+06"},
        BadCase{"scale absurd", withLayer(R"(, "transform": {"scale": [1e300, 100]})"),
                "layers[0].transform.scale[0]: out of range"},
        BadCase{"rotation absurd", withLayer(R"(, "transform": {"rotation": 1e300})"),
                "layers[0].transform.rotation: out of range"},
        BadCase{"orientation of two", withLayer(R"(, "transform": {"orientation": [1, 2]})"),
                "layers[0].transform.orientation: expected 3 numbers"},
        BadCase{"orientation on a 2D layer",
                R"({"layers": [{"type": "solid", "transform": {"orientation": [0, 0, 0]}}]})",
                "layers[0].transform.orientation: only a 3D layer"},
        BadCase{"opacity above 100", withLayer(R"(, "transform": {"opacity": 150})"),
                "layers[0].transform.opacity: out of range"},
        BadCase{"unknown transform field", withLayer(R"(, "transform": {"skew": 3})"),
                "layers[0].transform.skew: unknown field"},
        BadCase{"size of three", withLayer(R"(, "size": [1, 2, 3])"), "layers[0].size: expected [width, height]"},
        BadCase{"solid colour in a gradient field", withLayer(R"(, "content": {"from": [1, 2, 3]})"),
                "layers[0].content.from: unknown field"},
        BadCase{"gradient without to", R"({"layers": [{"type": "gradient", "content": {"from": [1, 2, 3]}}]})",
                "layers[0].content.to: missing"},
        BadCase{"gradient direction word", R"({"layers": [{"type": "gradient", "content":
                 {"from": [0, 0, 0], "to": [1, 1, 1], "direction": "sideways"}}]})",
                "layers[0].content.direction: expected \"horizontal\""},
        BadCase{"image with a size", R"({"layers": [{"type": "image", "size": [4, 4]}]})",
                "layers[0].size: an image layer takes its picture's size"},
        BadCase{"image without file", R"({"layers": [{"type": "image"}]})", "layers[0].content.file: missing"},
        BadCase{"image file missing", R"({"layers": [{"type": "image", "content": {"file": "nowhere.png"}}]})",
                "layers[0].content.file: \"nowhere.png\": cannot open"},
        BadCase{"image not a PNG", R"({"layers": [{"type": "image", "content": {"file": "example.json"}}]})",
                "layers[0].content.file: \"example.json\": not a PNG file"},
        BadCase{"unknown parent", R"({"layers": [{"name": "A", "type": "solid"}, {"type": "null", "parent": "B"}]})",
                "layers[1].parent: no layer is named \"B\""},
        BadCase{"parent loop",
                R"({"layers": [{"name": "A", "type": "null", "parent": "B"},
                               {"name": "B", "type": "null", "parent": "A"}]})",
                "layers[0].parent: \"B\" makes a parent loop"},
        BadCase{"own parent", R"({"layers": [{"name": "A", "type": "null", "parent": "A"}]})",
                "layers[0].parent: \"A\" makes a parent loop"},
        BadCase{"parent by a shared name",
                R"({"layers": [{"name": "A", "type": "null"}, {"name": "A", "type": "null"},
                               {"type": "null", "parent": "A"}]})",
                "layers[2].parent: 2 layers are named \"A\": give the layer's place"},
        BadCase{"parent place beyond the list", R"({"layers": [{"type": "null", "parent": 2}]})",
                "layers[0].parent: there is no layer 2"},
        BadCase{"own parent by place", R"({"layers": [{"name": "A", "type": "null", "parent": 1}]})",
                "layers[0].parent: \"1\" makes a parent loop"},
        BadCase{"parent neither a name nor a place", R"({"layers": [{"type": "null", "parent": true}]})",
                "layers[0].parent: expected a layer's name or its place in the list (from 1), found a boolean"},
        BadCase{"camera layer without position", R"({"layers": [{"type": "camera"}]})",
                "layers[0].position: missing: a camera needs a position"},
        BadCase{"camera layer with a transform",
                R"({"layers": [{"type": "camera", "position": [0, 0, -5], "transform": {}}]})",
                "layers[0].transform: unknown field"},
        BadCase{"camera looking at itself",
                R"({"layers": [{"type": "camera", "position": [0, 0, -5], "pointOfInterest": [0, 0, -5]}]})",
                "layers[0].pointOfInterest: equals the camera's position"},
        BadCase{"light with a size", R"({"layers": [{"type": "light", "size": [4, 4]}]})",
                "layers[0].size: a light has no size"},
        BadCase{"layer quality unknown", R"({"layers": [{"type": "solid", "quality": "good"}]})",
                "layers[0].quality: expected one of \"best\", \"draft\", \"wireframe\""},
        BadCase{"composition layer without source", R"({"layers": [{"type": "composition"}]})",
                "layers[0].source: missing"},
        BadCase{"composition layer naming nothing", R"({"layers": [{"type": "composition", "source": "B"}]})",
                "layers[0].source: no composition is named \"B\""},
        BadCase{"composition showing itself",
                R"({"composition": {"name": "A"}, "layers": [{"type": "composition", "source": "A"}]})",
                "layers: \"A\" would show itself through its composition layers"},
        BadCase{"compositions showing each other",
                R"({"composition": {"name": "A"}, "layers": [{"type": "composition", "source": "B"}],
                    "compositions": [{"composition": {"name": "B"},
                                      "layers": [{"type": "composition", "source": "A"}]}]})",
                "layers: \"A\" would show itself"},
        BadCase{"further composition without a name", R"({"layers": [{"type": "null"}],
                    "compositions": [{"layers": [{"type": "null"}]}]})",
                "compositions[0].composition.name: missing"},
        BadCase{"a shared composition name as a source",
                R"({"composition": {"name": "A"}, "layers": [{"type": "null"}],
                    "compositions": [{"composition": {"name": "A"}, "layers": [{"type": "null"}]},
                                     {"composition": {"name": "B"}, "layers": [{"type": "composition", "source": "A"}]}]})",
                "compositions[1].layers[0].source: 2 compositions are named \"A\": give the composition's place"},
        BadCase{"a shared composition name as the active one",
                R"({"composition": {"name": "A"}, "layers": [{"type": "null"}], "activeComposition": "A",
                    "compositions": [{"composition": {"name": "A"}, "layers": [{"type": "null"}]}]})",
                "activeComposition: 2 compositions are named \"A\""},
        BadCase{"a composition place past the last", R"({"layers": [{"type": "composition", "source": 3}],
                    "compositions": [{"composition": {"name": "B"}, "layers": [{"type": "null"}]}]})",
                "layers[0].source: there is no composition 3 (the scene has 2)"},
        BadCase{"a composition place of 0", R"({"layers": [{"type": "null"}], "activeComposition": 0})",
                "activeComposition: out of range"},
        BadCase{"active composition neither a name nor a place",
                R"({"layers": [{"type": "null"}], "activeComposition": ["A"]})",
                "activeComposition: expected a composition's name or its place among the compositions (from 1), "
                "found an array"},
        BadCase{"composition showing itself by place", R"({"layers": [{"type": "composition", "source": 1}]})",
                "layers: \"scene.json\" would show itself through its composition layers"},
        BadCase{"further composition's layer", R"({"layers": [{"type": "null"}],
                    "compositions": [{"composition": {"name": "B"}, "layers": [{"type": "gradient"}]}]})",
                "compositions[0].layers[0].content: missing"},
        BadCase{"active composition unknown", R"({"layers": [{"type": "null"}], "activeComposition": "Z"})",
                "activeComposition: no composition is named \"Z\""},
        BadCase{"frame rate pair beyond 1000", R"({"composition": {"frameRate": [3000, 1]}})",
                "composition.frameRate: out of range"},
        BadCase{"layer parameter naming nothing",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Projection Layer": "Z"}}])"),
                "layers[0].effects[0].params.Projection Layer: no layer is named \"Z\""},
        BadCase{"camera record naming a solid",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Projection Camera": "A"}}])"),
                "layers[0].effects[0].params.Projection Camera: \"A\" is not a camera layer"},
        BadCase{"other record by a name",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Other Record": "A"}}])"),
                "layers[0].effects[0].params.Other Record: this parameter takes its value as flattened bytes"},
        BadCase{"record of odd length",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Other Record": {"hex": "abc"}}}])"),
                "layers[0].effects[0].params.Other Record.hex: expected an even number"},
        BadCase{"record not hexadecimal",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Other Record": {"hex": "0g"}}}])"),
                "layers[0].effects[0].params.Other Record.hex: expected hexadecimal digits, found 'g' at digit 2"},
        BadCase{"a control character in a record",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Other Record": {"hex": "00\u0000a"}}}])"),
                "layers[0].effects[0].params.Other Record.hex: expected hexadecimal digits, found the control "
                "character 0x00 at digit 3"},
        BadCase{"a letter beyond ASCII in a record",
                withLayer(R"(, "effects": [{"name": "Throwcast", "params": {"Other Record": {"hex": "0é0"}}}])"),
                "layers[0].effects[0].params.Other Record.hex: expected hexadecimal digits, found \"é\" at digit 2"},
        BadCase{"bytes for a slider",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Density": {"hex": "00"}}}])"),
                "layers[0].effects[0].params.Density.hex: only an arbitrary-data parameter takes bytes"},
        BadCase{"expression state without an expression",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Density": {"value": 1,
                   "expressionEnabled": false}}}])"),
                "layers[0].effects[0].params.Density.expression: missing"},
        BadCase{"hidden parameter unknown", withLayer(R"(, "effects": [{"name": "Zaridirode", "hidden": ["Speed"]}])"),
                "layers[0].effects[0].hidden[0]: \"Zaridirode\" has no parameter named \"Speed\""},
        BadCase{"sequence record not hexadecimal",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "sequenceData": "zz"}])"),
                "layers[0].effects[0].sequenceData: expected hexadecimal digits"},
        BadCase{"expression object without its text",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"value": 400}}}])"),
                "layers[0].effects[0].params.End Vedev.expression: missing"},
        BadCase{"expression that is not a text",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"expression": 4}}}])"),
                "layers[0].effects[0].params.End Vedev.expression: expected a string"},
        BadCase{"empty expression",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"expression": " "}}}])"),
                "layers[0].effects[0].params.End Vedev.expression: empty"},
        BadCase{"value beside an expression out of range",
                withLayer(
                    R"(, "effects": [{"name": "Zaridirode", "params": {"Rolloff": {"value": 9, "expression": "2"}}}])"),
                "layers[0].effects[0].params.Rolloff.value: "},
        BadCase{"unknown key beside an expression",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"End Vedev": {"expr": "1"}}}])"),
                "layers[0].effects[0].params.End Vedev.expr: unknown field"},
        BadCase{"unknown effect", withLayer(R"(, "effects": [{"name": "Blur"}])"),
                "layers[0].effects[0].name: no installed effect is named \"Blur\""},
        BadCase{"effect without name", withLayer(R"(, "effects": [{"params": {}}])"),
                "layers[0].effects[0].name: missing"},
        BadCase{"unknown parameter", withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Speed": 1}}])"),
                "layers[0].effects[0].params.Speed: \"Zaridirode\" has no parameter named \"Speed\""},
        BadCase{"group as a parameter",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Transform": 1}}])"),
                "layers[0].effects[0].params.Transform: this parameter takes no value"},
        BadCase{"slider out of range", withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Density": 11}}])"),
                "layers[0].effects[0].params.Density: out of range: 11 is not in 0 to 10"},
        BadCase{"slider as string",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Start Vedev": "near"}}])"),
                "layers[0].effects[0].params.Start Vedev: expected a number, found a string"},
        BadCase{"popup text unknown",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Rolloff": "Cubic"}}])"),
                "layers[0].effects[0].params.Rolloff: \"Cubic\" is not one of"},
        BadCase{"popup number beyond items",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Rolloff": 4}}])"),
                "layers[0].effects[0].params.Rolloff: out of range: 4 is not in 1 to 3"},
        BadCase{"popup number zero", withLayer(R"(, "effects": [{"name": "Vedev", "params": {"Channels": 0}}])"),
                "layers[0].effects[0].params.Channels: out of range"},
        BadCase{"colour of five",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Color": [1, 2, 3, 4, 5]}}])"),
                "layers[0].effects[0].params.Color: expected a colour"},
        BadCase{"colour negative",
                withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Color": [1, -2, 3]}}])"),
                "layers[0].effects[0].params.Color[1]: out of range"},
        BadCase{"fixed slider above 1",
                withLayer(R"(, "effects": [{"name": "Vedev", "params": {"Minimum Output Vedev": 1.5}}])"),
                "layers[0].effects[0].params.Minimum Output Vedev: out of range"},
        BadCase{"params as array", withLayer(R"(, "effects": [{"name": "Vedev", "params": [1]}])"),
                "layers[0].effects[0].params: expected an object"},
        BadCase{"missing parent further up the chain",
                R"({"layers": [{"name": "A", "type": "null", "parent": "B"},
                               {"name": "B", "type": "null", "parent": "Z"}]})",
                "layers[1].parent: no layer is named \"Z\""},
        BadCase{"missing parent further up a longer chain",
                R"({"layers": [{"name": "A", "type": "null", "parent": "B"}, {"name": "B", "type": "null",
                   "parent": "C"}, {"name": "C", "type": "null", "parent": "Z"}]})",
                "layers[2].parent: no layer is named \"Z\""},
        BadCase{"loop that the first layer only leads into",
                R"({"layers": [{"name": "A", "type": "null", "parent": "B"}, {"name": "B", "type": "null",
                   "parent": "C"}, {"name": "C", "type": "null", "parent": "B"}]})",
                "layers[1].parent: \"C\" makes a parent loop"},
        BadCase{"automatic name taken by a named layer",
                R"({"layers": [{"type": "null"}, {"name": "Layer 1", "type": "null"}]})",
                "layers[1].name: \"Layer 1\" is already the name layers[0] gets when it has none"},
        BadCase{"content on a null", R"({"layers": [{"type": "null", "content": {"color": [1, 2, 3]}}]})",
                "layers[0].content: a null layer has no content"},
        BadCase{"pixel aspect pair beyond 100", R"({"composition": {"pixelAspect": [1000000, 1]}})",
                "composition.pixelAspect: out of range: 1e+06 is not in 0.01 to 100"},
        BadCase{"pixel aspect pair below 0.01", R"({"composition": {"pixelAspect": [1, 101]}})",
                "composition.pixelAspect: out of range"},
        BadCase{"number too large for a double", withLayer(R"(, "transform": {"position": [1, 1e400]})"),
                "layers[0].transform.position[1]: expected a finite number"},
        BadCase{"number too large at the top", R"({"composition": {"width": -1e999}})",
                "composition.width: expected a finite number, found -1e999, too large for a double"},
        BadCase{"number too small for a double", withLayer(R"(, "transform": {"position": [1, 1e-400]})"),
                "layers[0].transform.position[1]: 1e-400 is too small for a double (it would read as 0)"},
        BadCase{"number out of range in all its digits", R"({"layers": [{"type": "camera", "position": [0, 0, 0],
                 "zoom": 1000000.5}]})",
                "layers[0].zoom: out of range: 1000000.5 is not in 1 to 1e+06"},
        BadCase{"duplicate key", R"({"layers": [{"type": "solid", "type": "null"}]})",
                "layers[0].type: appears twice in the same object"},
        BadCase{"duplicate key after an array", R"({"layers": [{"type": "null"}], "layers": []})",
                "layers: appears twice"},
        BadCase{"duplicate key deep inside",
                withLayer(R"(, "effects": [{"name": "Vedev"}, {"name": "Vedev", "params": {"Channels": 1,
                   "Channels": 2}}])"),
                "layers[0].effects[1].params.Channels: appears twice"},
        BadCase{"image is a folder", R"({"layers": [{"type": "image", "content": {"file": "."}}]})",
                "layers[0].content.file: \".\": is a folder, not a PNG file"},
        BadCase{"second layer's field", R"({"layers": [{"type": "null"}, {"type": "solid", "content":
                 {"color": "red"}}]})",
                "layers[1].content.color: expected a colour"}),
    [](const testing::TestParamInfo<BadCase> &info) {
        std::string name;
        for (const char *p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The scene folder exists, so loading it as a scene must fail because it is a folder, not because
// it cannot be found.
TEST(SceneFiles, MissingFileAndFolderAreErrors) {
    EXPECT_THROW(loadScene(std::filesystem::path(MSV_CLI_SCENES) / "no-such-scene.json", catalogue()), SceneError);
    try {
        loadScene(MSV_CLI_SCENES, catalogue());
        FAIL();
    } catch (const SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
}

// Both layers are unnamed, so each gets "Layer n" with n its place counted from 1. The composition
// falls back to 1280 × 720, with no camera, 8 bits and high quality.
TEST(SceneFiles, DefaultsFillWhatTheFileLeavesOut) {
    const Scene s = parse(R"({"layers": [{"type": "solid"}, {"type": "text", "threeD": true}]})");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    EXPECT_FALSE(s.camera.has_value());
    EXPECT_EQ(s.render.depth, host::Depth::k8);
    EXPECT_TRUE(s.render.highQuality);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_EQ(s.layers[0].name, "Layer 1");
    EXPECT_EQ(s.layers[1].name, "Layer 2");
    EXPECT_EQ(s.layers[0].width, 1280);  // a layer without a size takes the composition's
    EXPECT_EQ(s.layers[0].height, 720);
    // The anchor stays unset rather than filled with a default, so a missing anchor can still be
    // told apart from one given as 0.
    EXPECT_FALSE(s.layers[0].transform.anchor.has_value());
    EXPECT_EQ(s.layers[1].type, LayerType::Text);
    EXPECT_TRUE(s.layers[1].threeD);
}

// Compositions may share a name, as the host lets them; a reference to a shared name gives the
// composition's place among the scene's (the first composition is 1), a reference to a name of its own
// may still use the name.
TEST(SceneFiles, CompositionsMayShareANameAndAreThenReferredToByPlace) {
    // Places count the top composition as 1 and the further ones from 2. Source 3 is therefore the
    // second "Shot" (width 20), held at sourceIndex 2, and activeComposition 2 is the first
    // further one at activeIndex 1. "Other" is unique, so its name still works and resolves to
    // sourceIndex 3. The name "Shot" alone would be refused, because three compositions carry it.
    const Scene s = parse(R"({"composition": {"name": "Shot"},
        "layers": [{"type": "composition", "source": 3}, {"type": "composition", "source": "Other"}],
        "compositions": [{"composition": {"name": "Shot", "width": 10}, "layers": [{"type": "null"}]},
                         {"composition": {"name": "Shot", "width": 20}, "layers": [{"type": "null"}]},
                         {"composition": {"name": "Other", "width": 30}, "layers": [{"type": "null"}]}],
        "activeComposition": 2})");
    // Only the further compositions are stored in this list; the top one is the Scene itself.
    ASSERT_EQ(s.compositions.size(), 3u);
    EXPECT_EQ(s.layers[0].sourceIndex, 2u);
    // A composition layer without a size takes its source composition's size.
    EXPECT_EQ(s.layers[0].width, 20);
    EXPECT_EQ(s.layers[1].sourceIndex, 3u);
    EXPECT_EQ(s.layers[1].width, 30);
    EXPECT_EQ(s.activeIndex, 1u);
}

TEST(SceneFiles, RatiosAreKeptInLowestTerms) {
    // 1.5 is 15000 / 10000, that is 3 / 2; 29.97 frames per second is 29970 / 1000 = 2997 / 100.
    const Scene s = parse(R"({"composition": {"pixelAspect": 1.5, "frameRate": 29.97}, "layers": [{"type": "null"}]})");
    EXPECT_EQ(s.pixelAspect.num, 3);
    EXPECT_EQ(s.pixelAspect.den, 2u);
    EXPECT_EQ(s.frameRate.num, 2997);
    EXPECT_EQ(s.frameRate.den, 100u);
    // A pair is kept as the two numbers given, already in lowest terms, rather than turned into a
    // decimal and back.
    const Scene pair = parse(R"({"composition": {"pixelAspect": [10, 11]}, "layers": [{"type": "null"}]})");
    EXPECT_EQ(pair.pixelAspect.num, 10);
    EXPECT_EQ(pair.pixelAspect.den, 11u);
}

TEST(SceneFiles, FrameAndTimeBecomeHostTimes) {
    // Frame 12 at 24 frames per second is half a second: 12 × 1 / 24.
    const Scene byFrame = parse(R"({"composition": {"frameRate": 24}, "render": {"frame": 12},
                                   "layers": [{"type": "null"}]})");
    // Checked as the quotient of value and scale, because the test fixes the time and not the
    // scale a frame count is stored in.
    EXPECT_DOUBLE_EQ(double(byFrame.render.time.value) / byFrame.render.time.scale, 0.5);
    const Scene byTime = parse(R"({"render": {"time": 1.25}, "layers": [{"type": "null"}]})");
    // A time in seconds is kept in thousandths: 1.25 s becomes 1250 over 1000.
    EXPECT_EQ(byTime.render.time.value, 1250);
    EXPECT_EQ(byTime.render.time.scale, 1000u);
}

TEST(SceneFiles, TheExampleSceneReadsCompletely) {
    // Reads the bundled example from disk, so its picture file must load too. The checks sample
    // one field of each kind rather than every field.
    const Scene s = loadScene(std::filesystem::path(MSV_CLI_SCENES) / "example.json", catalogue());
    EXPECT_EQ(s.width, 960);
    EXPECT_EQ(s.height, 540);
    EXPECT_EQ(s.pixelAspect.num, 1);
    EXPECT_EQ(s.pixelAspect.den, 1u);
    // Background channels are stored as fractions of 255: 40 becomes 0.15686…
    EXPECT_NEAR(s.background.r, 40 / 255.0, 1e-12);
    ASSERT_TRUE(s.camera.has_value());
    EXPECT_EQ(s.camera->position.z, -1500);
    ASSERT_TRUE(s.camera->pointOfInterest.has_value());
    EXPECT_EQ(s.camera->pointOfInterest->x, 480);
    EXPECT_EQ(s.camera->zoom, 1500);
    EXPECT_EQ(s.render.depth, host::Depth::k16);
    EXPECT_FALSE(s.render.highQuality);
    // The example gives no downsampling, so 1 is the default.
    EXPECT_EQ(s.render.downsampleX, 1);

    ASSERT_EQ(s.layers.size(), 5u);
    const LayerDesc &title = s.layers[0];
    EXPECT_EQ(title.type, LayerType::Text);
    EXPECT_EQ(title.text, "Mistvale");
    EXPECT_FALSE(title.threeD);
    EXPECT_EQ(title.transform.rotation.z, -5);

    const LayerDesc &picture = s.layers[1];
    EXPECT_EQ(picture.type, LayerType::Image);
    ASSERT_TRUE(picture.picture);
    // The layer size is not written in the file; it comes from the loaded picture, here 64 wide.
    EXPECT_EQ(picture.width, picture.picture->width());  // an image layer takes its picture's size
    EXPECT_EQ(picture.picture->width(), 64);
    EXPECT_EQ(picture.parent, "Rig");
    ASSERT_EQ(picture.effects.size(), 1u);
    const EffectDesc &fog = picture.effects[0];
    EXPECT_EQ(fog.name, "Zaridirode");
    // Five parameters are given for this effect, in the file's order rather than the catalogue's:
    // "Color" at index 2 comes first.
    ASSERT_EQ(fog.params.size(), 5u);
    // Parameters keep the file's order; names resolve to indexes, texts to popup numbers.
    EXPECT_EQ(fog.params[0].name, "Color");
    EXPECT_EQ(fog.params[0].index, 2);
    EXPECT_EQ(fog.params[0].color.alpha, 255);
    EXPECT_EQ(fog.params[0].color.red, 200);
    EXPECT_EQ(fog.params[0].color.blue, 230);
    EXPECT_EQ(fog.params[1].index, 3);
    EXPECT_EQ(fog.params[1].number, 500);
    EXPECT_EQ(fog.params[3].name, "Rolloff");
    EXPECT_EQ(fog.params[3].number, 2);  // "Exponential"
    EXPECT_EQ(fog.params[4].index, 6);
    // Density 0.6 is inside its 0 to 10 range and is kept as written.
    EXPECT_EQ(fog.params[4].number, 0.6);

    const LayerDesc &gradient = s.layers[2];
    EXPECT_EQ(gradient.type, LayerType::Gradient);
    EXPECT_EQ(gradient.gradient.angle, 90);
    EXPECT_EQ(gradient.width, 600);
    ASSERT_TRUE(gradient.transform.position.has_value());
    EXPECT_EQ(gradient.transform.position->z, 800);
    EXPECT_EQ(gradient.transform.scale.x, 150);
    EXPECT_EQ(gradient.transform.scale.z, 100);  // two numbers leave z at 100 %
    ASSERT_EQ(gradient.effects.size(), 1u);
    EXPECT_EQ(gradient.effects[0].name, "Vedev");
    // The fixed slider's 0.25 is stored as a plain number, not scaled to a fixed-point value.
    EXPECT_EQ(gradient.effects[0].params[0].number, 0.25);
    EXPECT_EQ(gradient.effects[0].params[1].number, 2);  // "Channels": 2 given as a number

    EXPECT_EQ(s.layers[3].type, LayerType::Solid);
    EXPECT_EQ(s.layers[3].transform.orientation.y, 30);
    EXPECT_EQ(s.layers[3].transform.opacity, 80);
    EXPECT_EQ(s.layers[4].type, LayerType::Null);
    EXPECT_EQ(s.layers[4].name, "Rig");
    ASSERT_TRUE(s.layers[4].transform.anchor.has_value());
    // An anchor given as 0 is kept as a set value, which differs from the unset anchor of a layer
    // that gives none.
    EXPECT_EQ(s.layers[4].transform.anchor->x, 0);
}

TEST(SceneFiles, FloatSliderLimitsAreSinglePrecision) {
    // The limit is the float 0.1 (0.100000001…), just above the double 0.1 a scene writes; the two are
    // the same number to the effect, which reads the value in single precision.
    const Scene s = parse(withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Input Gamma": 0.1}}])"));
    // The value kept is the double as written, not the float limit it was compared with.
    EXPECT_EQ(s.layers[0].effects[0].params[0].number, 0.1);
    // 0.0999 lies below even the float 0.1, and 5.001 lies above 5, so neither is taken.
    EXPECT_THROW(parse(withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Input Gamma": 0.0999}}])")),
                 SceneError);
    EXPECT_THROW(parse(withLayer(R"(, "effects": [{"name": "Zaridirode", "params": {"Input Gamma": 5.001}}])")),
                 SceneError);
}

// Items are split on '|'. A text without a bar gives one item, and a null pointer gives no items
// at all.
TEST(SceneFiles, PopupItemsSplitOnBars) {
    EXPECT_EQ(splitPopupItems("Linear|Exponential|Exponential Squared"),
              (std::vector<std::string>{"Linear", "Exponential", "Exponential Squared"}));
    EXPECT_EQ(splitPopupItems("One"), (std::vector<std::string>{"One"}));
    EXPECT_TRUE(splitPopupItems(nullptr).empty());
}

TEST(SceneFiles, ParentChainsAreCheckedUpToAStatedDepth) {
    // A chain of n nulls, each the parent of the one before: layers[i] is parented to layers[i + 1].
    auto chain = [](int n) {
        std::string text = R"({"layers": [)";
        for (int i = 0; i < n; ++i)
            text += std::string(i ? ", " : "") + R"({"name": "N)" + std::to_string(i) + R"(", "type": "null")" +
                    (i + 1 < n ? R"(, "parent": "N)" + std::to_string(i + 1) + "\"" : std::string()) + "}";
        return text + "]}";
    };
    // 1001 layers: layers[0] has 1000 ancestors, the most allowed.
    EXPECT_EQ(parse(chain(1001)).layers.size(), 1001u);
    // 1002 layers: layers[0] has 1001.
    try {
        parse(chain(1002));
        FAIL() << "a chain of 1001 ancestors was accepted";
    } catch (const SceneError &e) {
        // The error names layers[0] because its chain is the one that passes the limit; every
        // other layer has fewer ancestors.
        EXPECT_STREQ(e.what(), "scene.json: layers[0].parent: the chain of parents is deeper than 1000 layers");
    }
}

TEST(SceneFiles, LayersShowingOneFileShareOnePicture) {
    // "tile.png" and "./tile.png" name the same file, so all three layers must hold the very same
    // picture object. The pointers are compared, not their pixels, which shows the file is loaded
    // once.
    const Scene scene = parse(R"({"layers": [{"type": "image", "content": {"file": "tile.png"}},
        {"type": "image", "content": {"file": "./tile.png"}}, {"type": "image", "content": {"file": "tile.png"}}]})");
    ASSERT_EQ(scene.layers.size(), 3u);
    EXPECT_TRUE(scene.layers[0].picture);
    EXPECT_EQ(scene.layers[0].picture, scene.layers[1].picture);
    EXPECT_EQ(scene.layers[0].picture, scene.layers[2].picture);
}

// A stream that never ends, as /dev/zero.
class Endless : public std::streambuf {
    // One zeroed block, handed out again on every refill.
    char zeros_[4096] = {};

protected:
    // Each time the get area runs dry it is pointed at the same 4096 zeros again, and the first
    // one, 0, is returned instead of end-of-file. Every read therefore succeeds, and only the
    // loader's size limit ends the reading.
    int_type underflow() override {
        setg(zeros_, zeros_, zeros_ + sizeof zeros_);
        return 0;
    }
};

TEST(SceneFiles, AStreamWithoutEndIsRefusedAtTheSizeLimit) {
    Endless endless;
    std::istream in(&endless);
    try {
        // The second argument is the name used in messages, and "." is the base for picture paths.
        loadScene(in, "standard input", ".", catalogue());
        FAIL() << "an endless stream was read as a scene";
    } catch (const SceneError &e) {
        EXPECT_STREQ(e.what(), "standard input: larger than 64 MiB, too large for a scene file");
    }
    std::istringstream small(R"({"layers": [{"type": "null"}]})");
    // The same stream path accepts a short scene, so the refusal above comes from the size and not
    // from reading a stream at all.
    EXPECT_EQ(loadScene(small, "standard input", ".", catalogue()).layers.at(0).name, "Layer 1");
}

// Compositions nested deeper than the renderer goes are refused when the scene is read, with the
// composition at the top of the chain named: 256 below the first is as deep as a scene may go.
TEST(SceneFiles, CompositionsNestedTooDeepAreRefusedWhenRead) {
    // Composition Ci shows C(i + 1), and the last one holds only a null. The top composition shows
    // C1, so chain(n) puts n compositions below the top one.
    const auto chain = [](int levels) {
        std::string comps;
        for (int i = 1; i <= levels; ++i) {
            const std::string layers = i < levels
                                           ? R"([{"type": "composition", "source": "C)" + std::to_string(i + 1) + "\"}]"
                                           : std::string(R"([{"type": "null"}])");
            comps += std::string(i > 1 ? ", " : "") + R"({"composition": {"name": "C)" + std::to_string(i) +
                     R"("}, "layers": )" + layers + "}";
        }
        return R"({"layers": [{"type": "composition", "source": "C1"}], "compositions": [)" + comps + "]}";
    };
    EXPECT_EQ(parse(chain(256)).compositions.size(), 256u);
    try {
        parse(chain(257));
        FAIL() << "257 levels were read";
    } catch (const SceneError &e) {
        // The top composition has no name of its own, so the source name "scene.json" stands for
        // it.
        EXPECT_STREQ(e.what(), "scene.json: layers: \"scene.json\" shows compositions nested 257 deep, more than 256");
    }
}

// Brackets that never close are refused as the one too many opens, before they cost memory level
// by level, with the place named as the parser stood there.
TEST(SceneFiles, NestingDeeperThanAnySceneIsRefusedAsItOpens) {
    // 10 << 20 is 10 MiB of '['. The k-th opening stands at a path of k - 1 steps, so the 64 "[0]"
    // steps, or the 64 keys "a" for the objects, place the refusal at the 65th opening. Far less
    // than the whole text is needed to find it.
    std::string objects, inArrays = "scene.json: ", inObjects = "scene.json: a";
    for (int i = 0; i < 1000; ++i) objects += R"({"a": )";
    for (int i = 0; i < 64; ++i) inArrays += "[0]";
    for (int i = 1; i < 64; ++i) inObjects += ".a";
    for (const auto &[text, where] : {std::pair{std::string(10 << 20, '['), inArrays}, std::pair{objects, inObjects}}) {
        try {
            parse(text);
            FAIL() << where;
        } catch (const SceneError &e) {
            EXPECT_EQ(std::string(e.what()), where + ": nested deeper than 64 levels of arrays and objects");
        }
    }
    // As deep as a scene may go, and no deeper, is read.
    std::string deep = "0";
    // Wrapped inside the top object under the key "deep", this nesting is read through: the
    // message that comes back is the unknown-field one, not the nesting one.
    for (int i = 0; i < 62; ++i) deep = "[" + deep + "]";
    EXPECT_THROW(
        {
            try {
                // The inner check pins the exact message, which also lists the known top-level
                // fields in this order. The throw then passes the same SceneError on, so that
                // EXPECT_THROW sees it as well.
                parse(R"({"layers": [{"type": "null"}], "deep": )" + deep + "}");
            } catch (const SceneError &e) {
                EXPECT_STREQ(e.what(),
                             "scene.json: deep: unknown field (known here: \"composition\", \"camera\", "
                             "\"layers\", \"render\", \"compositions\", \"activeComposition\")");
                throw;
            }
        },
        SceneError);
}

// The memory a document takes is counted as it grows: 200 000 numbers in a field take several MiB as
// a document, beyond a budget of 4 MiB, and are refused while they are read; without a budget the
// same text is read to the end (and only then found to have an unknown field).
TEST(SceneFiles, ADocumentBeyondItsMemoryBudgetIsRefusedWhileItIsRead) {
    // Two hundred thousand zeros separated by commas, about 400 KB of text. As parsed values they
    // take more than the 4 MiB set below (4 << 20 bytes).
    std::string numbers = "0";
    for (int i = 1; i < 200000; ++i) numbers += ",0";
    const std::string text = R"({"layers": [{"type": "null"}], "junk": [)" + numbers + "]}";
    LoadOptions tight;
    tight.memoryBudget = 4 << 20;
    try {
        // With the budget set, the refusal comes while the array is read. Without it, the whole
        // text is read first and then rejected for its unknown field "junk".
        parseScene(text, "scene.json", ".", catalogue(), tight);
        FAIL() << "the budget did not hold";
    } catch (const SceneError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "scene.json: reading the scene would take more than 4 MiB, more than the memory limit leaves for "
                  "it (--max-memory)");
    }
    try {
        parseScene(text, "scene.json", ".", catalogue());
        FAIL();
    } catch (const SceneError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("scene.json: junk: unknown field", 0), 0u) << e.what();
    }
    // A scene of ordinary size reads within the same budget, from a stream too.
    std::istringstream small(R"({"layers": [{"type": "null"}, {"type": "solid", "content": {"color": [1, 2, 3]}}]})");
    // The stream form honours the same options, and a two-layer scene fits within the budget.
    EXPECT_EQ(loadScene(small, "standard input", ".", catalogue(), tight).layers.size(), 2u);
}

// A FIFO would block the open until a writer came, and a device may never end: only regular files
// are read, as scenes and as pictures.
TEST(SceneFiles, OnlyRegularFilesAreRead) {
    const TempFolder folder("fifo");
    const std::filesystem::path &dir = folder.path;
    // The FIFO is made and never opened here, so the loaders are expected to refuse it by its kind
    // and not block waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A load that returns normally records a failure naming the message that was expected, and the
    // check goes on to the next case.
    const auto refused = [&](const std::function<void()> &load, const std::string &expected) {
        try {
            load();
            ADD_FAILURE() << expected;
        } catch (const SceneError &e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    };
    refused([&] { loadScene(dir / "pipe", catalogue()); }, (dir / "pipe").string() + ": is a FIFO, not a regular file");
    // /dev/null gives no bytes, yet it is refused for what it is: a character device.
    refused([&] { loadScene("/dev/null", catalogue()); }, "/dev/null: is a character device, not a regular file");
    refused(
        [&] {
            // The picture path "pipe" is resolved against dir, the folder holding the FIFO. The
            // message gets the source name and field path in front of it.
            parseScene(R"({"layers": [{"type": "image", "content": {"file": "pipe"}}]})", "scene.json", dir,
                       catalogue());
        },
        "scene.json: layers[0].content.file: \"pipe\": is a FIFO, not a regular file");
}

TEST(SceneFiles, AFileThatCannotBeOpenedSaysWhy) {
    try {
        loadScene(std::filesystem::path(MSV_CLI_SCENES) / "no-such-scene.json", catalogue());
        FAIL();
    } catch (const SceneError &e) {
        // The message carries the system's reason for the failed open after a fixed lead-in, so
        // the test looks for both together.
        EXPECT_NE(std::string(e.what()).find("cannot open the scene file: No such file or directory"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace msv::cli
