// A scene as mistvale reads it: one composition, an optional camera, layers with their content and
// effects, and the render settings. See docs/scene-format.md for the file format.
#pragma once

#include "PixelValues.h"

#include "host_api.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Camera and light layers are not drawn; a shape layer is drawn as a filled rectangle; a
// composition layer shows another composition of the scene.
enum class LayerType { Solid, Gradient, Image, Text, Null, Camera, Light, Shape, Composition };

// The quality switch of a layer, as the host keeps it.
enum class LayerQualityDesc { Best, Draft, Wireframe };

// A layer of the same composition, by name or by its place in the list (from 1), the latter for
// names that several layers share.
struct LayerRef {
    std::string name;
    size_t place = 0;  // 0: by name
    bool empty() const { return name.empty() && place == 0; }
};

// A composition of the scene, by name or by its place among the scene's compositions (from 1: the
// first composition is 1, compositions[0] is 2), the latter for names that several share.
struct CompRef {
    std::string name;
    size_t place = 0;  // 0: by name
    bool empty() const { return name.empty() && place == 0; }
};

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
    double number = 0;       // sliders (fixed ones as fractions), angles in degrees, popups 1-based, checkboxes 0/1
    PF_Pixel color{};        // colours
    bool hasValue = true;    // false: the effect's default stays, under the expression
    std::string expression;  // written onto the parameter and enabled when not empty
    // Set after the effect has built its controls, so that a saved state wins over the effect's own.
    std::optional<bool> expressionEnabled;
    LayerRef layer;                                 // layer parameters: the chosen layer (empty: none)
    std::optional<LayerRef> camera;                 // "Projection Camera"-style records: a camera layer by name
    std::optional<std::vector<std::uint8_t>> flat;  // arbitrary data as flattened bytes
};

struct EffectDesc {
    std::string name;
    std::vector<ParamSetting> params;
    // When given: exactly these parameters are hidden once the effect has built its controls.
    std::optional<std::vector<PF_ParamIndex>> hidden;
    std::optional<std::vector<std::uint8_t>> sequence;  // a saved sequence record
};

struct CameraDesc {
    Vec3 position;
    std::optional<Vec3> pointOfInterest;
    double zoom = 0;  // 0: the host's default
};

// A PNG file that image layers show: known by its header once the scene is read, decoded by
// decodePictures (or while the scene is read, unless that is deferred). Layers that name one file
// share it, and so the decoded picture.
struct PictureSource {
    std::filesystem::path file;
    std::string where;  // what messages about it start with: "scene.json: layers[0].content.file: \"a.png\""
    int width = 0;
    int height = 0;
    host::Depth depth = host::Depth::k8;  // of the decoded picture
    unsigned long long decodeBytes = 0;   // the most decoding it takes at once, the picture included
    std::shared_ptr<const host::Image> decoded;
};

struct LayerDesc {
    std::string name;
    bool nameGiven = false;  // a name the scene gave, even an empty one (as a saved project may)
    LayerType type = LayerType::Solid;
    bool threeD = false;
    int width = 0;  // 0: the composition's size (or the picture's, for image layers)
    int height = 0;
    TransformDesc transform;
    std::string parent;  // as the scene wrote it (a name or a place), for messages; empty: none
    LayerRef parentRef;
    int parentIndex = -1;    // resolved: the parent's index in the layer list
    std::string sourceName;  // empty: the layer's name
    bool video = true;
    bool effectsActive = true;
    LayerQualityDesc quality = LayerQualityDesc::Best;
    CompRef source;          // composition layers: the composition they show
    size_t sourceIndex = 0;  // resolved: 0 the first composition, 1 compositions[0], ...
    CameraDesc camera;       // camera layers
    Color color{1, 1, 1, 1};
    Gradient gradient;
    std::shared_ptr<const host::Image> picture;    // image layers, once decoded
    std::filesystem::path pictureFile;             // where it came from, if from a file
    std::shared_ptr<PictureSource> pictureSource;  // the file, when the picture came from one
    std::string text;
    std::vector<EffectDesc> effects;
};

struct RenderDesc {
    host::Depth depth = host::Depth::k8;
    bool highQuality = true;
    int downsampleX = 1;
    int downsampleY = 1;
    A_Time time{0, 1};
};

// One composition with its layers.
struct CompDesc {
    std::string name;  // empty: the scene's source (the first composition)
    int width = 1280;
    int height = 720;
    A_Ratio pixelAspect{1, 1};
    Color background{1, 0, 0, 0};
    A_Ratio frameRate{30, 1};
    std::optional<CameraDesc> camera;  // none: the host's default camera, or the camera layers
    std::vector<LayerDesc> layers;     // top of the stack first
};

// The first composition is the scene's own (the top level of the file); others follow it.
struct Scene : CompDesc {
    std::string source;                  // the name errors start with
    std::vector<CompDesc> compositions;  // the further compositions
    CompRef activeComposition;           // empty: the first
    size_t activeIndex = 0;              // resolved, as a composition layer's source
    RenderDesc render;

    // Every composition, the first first.
    std::vector<CompDesc *> allCompositions() {
        std::vector<CompDesc *> all{this};
        for (CompDesc &c : compositions) all.push_back(&c);
        return all;
    }
    std::vector<const CompDesc *> allCompositions() const {
        std::vector<const CompDesc *> all{this};
        for (const CompDesc &c : compositions) all.push_back(&c);
        return all;
    }
};

// The arbitrary-data parameter whose record a scene may give by a camera layer's name.
inline constexpr const char *kCameraRecordParam = "Projection Camera";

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

// How a scene is read.
struct LoadOptions {
    // Bytes that reading the scene may take, its text and the document parsed from it together;
    // counted as they grow, so a hostile file is refused before it takes them. 0: no bound.
    unsigned long long memoryBudget = 0;
    // Image layers get their files' headers only (size and depth, checked); decodePictures decodes
    // them, once what that takes has been weighed against the memory there is.
    bool deferPictures = false;
};

// Reads a scene from JSON text. Relative picture paths resolve against baseDir. Throws SceneError.
Scene parseScene(const std::string &text, const std::string &source, const std::filesystem::path &baseDir,
                 const std::vector<EffectInfo> &effects, const LoadOptions &options = {});
// Reads a scene file (a regular file only: a FIFO or a device is refused); its folder is the base for
// relative paths.
Scene loadScene(const std::filesystem::path &file, const std::vector<EffectInfo> &effects,
                const LoadOptions &options = {});
// Reads a scene from a stream (standard input, say); `source` names it in messages.
Scene loadScene(std::istream &in, const std::string &source, const std::filesystem::path &baseDir,
                const std::vector<EffectInfo> &effects, const LoadOptions &options = {});

// Decodes the pictures of every image layer that has only its file's header, each file once;
// `onPicture` hears of each one done (done, total). Throws SceneError naming the layer's field.
void decodePictures(Scene &scene, const std::function<void(size_t done, size_t total)> &onPicture = {});

// Compositions inside compositions deeper than this (counting from the one rendered) are refused:
// by the scene reader for the scene's own, and by the renderer for what commands made of them.
inline constexpr size_t kMaxCompositionNesting = 256;

// A scene file longer than this is refused before it is parsed: the largest useful scene is far
// smaller, and reading on would let a stream without end take all memory.
inline constexpr size_t kMaxSceneBytes = size_t(64) << 20;

// Splits a popup's "A|B|C" item list.
std::vector<std::string> splitPopupItems(const char *names);

}  // namespace msv::cli
