// A scene as mistvale reads it: one composition, an optional camera, layers with their content and
// effects, and the render settings. See docs/scene-format.md for the file format.
#pragma once

#include "Image.h"

#include "host_api.h"

#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::cli {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// A colour with 0..1 channels, straight alpha.
struct Color {
    double a = 1, r = 0, g = 0, b = 0;
};

enum class LayerType { Solid, Gradient, Image, Text, Null };

struct Gradient {
    Color from;
    Color to{1, 1, 1, 1};
    double angle = 0;  // degrees: 0 runs left to right, 90 top to bottom
};

struct TransformDesc {
    std::optional<Vec3> anchor;    // default: the layer's centre
    std::optional<Vec3> position;  // default: the composition's centre
    Vec3 scale{100, 100, 100};     // percent
    Vec3 orientation;              // degrees
    Vec3 rotation;                 // degrees about x, y and z
    double opacity = 100;          // percent
};

// One parameter value, already checked against the effect's definition.
struct ParamSetting {
    std::string name;
    PF_ParamIndex index = 0;
    PF_ParamType type = PF_Param_RESERVED;
    double number = 0;  // sliders (fixed ones as fractions), angles in degrees, popups 1-based, checkboxes 0/1
    PF_Pixel color{};   // colours
    bool hasValue = true;    // false: the effect's default stays, under the expression
    std::string expression;  // written onto the parameter and enabled when not empty
};

struct EffectDesc {
    std::string name;
    std::vector<ParamSetting> params;
};

struct LayerDesc {
    std::string name;
    LayerType type = LayerType::Solid;
    bool threeD = false;
    int width = 0;  // 0: the composition's size (or the picture's, for image layers)
    int height = 0;
    TransformDesc transform;
    std::string parent;  // a layer's name, or empty
    Color color{1, 1, 1, 1};
    Gradient gradient;
    std::shared_ptr<const Image> picture;  // image layers
    std::filesystem::path pictureFile;     // where it came from, if from a file
    std::string text;
    std::vector<EffectDesc> effects;
};

struct CameraDesc {
    Vec3 position;
    std::optional<Vec3> pointOfInterest;
    double zoom = 0;  // 0: the host's default
};

struct RenderDesc {
    BitDepth depth = BitDepth::Eight;
    bool highQuality = true;
    int downsampleX = 1;
    int downsampleY = 1;
    A_Time time{0, 1};
};

struct Scene {
    std::string source;  // the name errors start with
    int width = 1280;
    int height = 720;
    A_Ratio pixelAspect{1, 1};
    Color background{1, 0, 0, 0};
    A_Ratio frameRate{30, 1};
    std::optional<CameraDesc> camera;  // none: the host's default camera
    std::vector<LayerDesc> layers;     // top of the stack first
    RenderDesc render;
};

// What the scene reader needs to know about an installed effect to check parameter values.
struct ParamInfo {
    std::string name;
    PF_ParamIndex index = 0;
    PF_ParamType type = PF_Param_RESERVED;
    double validMin = 0;  // sliders, in the units a scene writes (fixed sliders as fractions)
    double validMax = 0;
    std::vector<std::string> items;  // popups
};

struct EffectInfo {
    std::string name;
    std::vector<ParamInfo> params;  // without the input layer
};

// A bad scene. The message names the source and the field: "scene.json: layers[2].transform.position:
// expected 3 numbers".
struct SceneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a scene from JSON text. Relative picture paths resolve against baseDir. Throws SceneError.
Scene parseScene(const std::string &text, const std::string &source, const std::filesystem::path &baseDir,
                 const std::vector<EffectInfo> &effects);
// Reads a scene file; its folder is the base for relative paths.
Scene loadScene(const std::filesystem::path &file, const std::vector<EffectInfo> &effects);
// Reads a scene from a stream (standard input, say); `source` names it in messages.
Scene loadScene(std::istream &in, const std::string &source, const std::filesystem::path &baseDir,
                const std::vector<EffectInfo> &effects);

// A scene file longer than this is refused before it is parsed: the largest useful scene is far
// smaller, and reading on would let a stream without end take all memory.
inline constexpr size_t kMaxSceneBytes = size_t(64) << 20;

// Splits a popup's "A|B|C" item list.
std::vector<std::string> splitPopupItems(const char *names);

}  // namespace msv::cli
