// The project the host keeps: items, compositions, layers with transforms and content, effects
// applied to layers, and the streams that hold their values. Plug-ins see it only through the suites;
// tests build it directly and read what the plug-ins changed.
#pragma once

#include "msv_host/Image.h"

#include "host_api.h"

#include <deque>
#include <forward_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace msv::host {

class Composition;
class EffectInstance;
class InstalledEffect;
class Item;
class Layer;
class Project;

// A layer's transform. Angles in degrees. Scale in percent.
struct Transform {
    A_FloatPoint3 anchor{};
    A_FloatPoint3 position{};
    A_FloatPoint3 scale{100, 100, 100};
    A_FloatPoint3 orientation{};
    A_FloatPoint3 rotation{};  // x, y and z rotation
    double opacity = 100;
};

enum class LayerKind { Solid, Footage, Text, Shape, Null, Camera, Light };
enum class LayerQuality { Wireframe, Draft, Best };

// What a layer shows; the host renders it into the input image of the layer's first effect.
struct LayerContent {
    enum class Type { None, Solid, HorizontalGradient, VerticalGradient, Picture };
    Type type = Type::None;
    A_Color from{1, 1, 1, 1};  // the solid colour, or the gradient's left (top) end; 0..1 channels
    A_Color to{1, 1, 1, 1};    // the gradient's right (bottom) end
    std::shared_ptr<const Image> image;

    static LayerContent solid(A_Color color);
    static LayerContent horizontalGradient(A_Color left, A_Color right);
    static LayerContent verticalGradient(A_Color top, A_Color bottom);
    static LayerContent picture(Image image);
    // A picture its owner keeps as well: shared, not copied.
    static LayerContent picture(std::shared_ptr<const Image> image);
};

// One stream: an effect parameter's value and state, one of a layer's transform streams, or a
// layer's own stream (the one the dynamic stream suite hands out for the layer itself).
class Stream {
public:
    enum class Owner { EffectParam, LayerTransform, LayerSelf };

    Owner owner() const { return owner_; }
    const std::string &name() const { return name_; }
    PF_ParamIndex index() const { return index_; }              // parameter index, or the AEGP_LayerStream
    PF_ParamType paramType() const { return def_.param_type; }  // PF_Param_RESERVED if not a parameter
    // The parameter's definition from parameter set-up, with every UI update since.
    const PF_ParamDef &def() const { return def_; }
    PF_ParamUIFlags uiFlags() const { return def_.ui_flags; }
    bool canVaryOverTime() const { return !(def_.flags & PF_ParamFlag_CANNOT_TIME_VARY); }
    bool hasValue() const;

    // The value as the stream suite reads it: sliders, angles (degrees), fixed sliders (as doubles),
    // popups (1-based) and checkboxes in one_d; points in two_d (pixels); colours 0..1 in color.
    AEGP_StreamVal value() const;
    void setValue(const AEGP_StreamVal &value);
    double number() const { return value().one_d; }
    void setNumber(double v);
    PF_Pixel color() const;  // colour value in 8-bit channels, rounded
    void setColor(PF_Pixel c);

    const std::string &expression() const { return expression_; }
    void setExpression(std::string text) { expression_ = std::move(text); }
    bool expressionEnabled() const { return expressionEnabled_; }
    void setExpressionEnabled(bool on) { expressionEnabled_ = on; }

    AEGP_DynStreamFlags dynamicFlags() const { return dynamicFlags_; }
    void setDynamicFlags(AEGP_DynStreamFlags flags) { dynamicFlags_ = flags; }
    bool hidden() const { return dynamicFlags_ & AEGP_DynStreamFlag_HIDDEN; }

    Layer &layer() const { return *layer_; }
    EffectInstance *effect() const { return effect_; }

    // The parameter as a PF_ParamDef holding the current value, as a command's parameter array has it.
    PF_ParamDef paramAtCurrentValue() const { return paramAtValue(value()); }
    // The same with a value of this stream's kind in place of the current one.
    PF_ParamDef paramAtValue(const AEGP_StreamVal &v) const;
    // For a layer parameter: the layer of the stream's composition whose id the value holds, or null
    // (no layer chosen, or none carries the id). In a parameter array the layer record's first pointer
    // holds it.
    Layer *chosenLayer() const;
    // Takes the value of a parameter definition of this stream's type (the inverse of the above).
    void setValueFromParam(const PF_ParamDef &param);

    // Internal: construction and UI updates belong to the host.
    Stream(Owner owner, Layer &layer, EffectInstance *effect, PF_ParamIndex index, std::string name,
           const PF_ParamDef &def);
    void updateDef(const PF_ParamDef &def);
    // Takes the interface part of a definition (flags, size and name), not its value.
    void updateInterface(const PF_ParamDef &def);
    std::function<AEGP_StreamVal()> getter;  // transform streams read and write the layer's Transform
    std::function<void(const AEGP_StreamVal &)> setter;

private:
    Owner owner_;
    Layer *layer_;
    EffectInstance *effect_;
    PF_ParamIndex index_;
    std::string name_;
    PF_ParamDef def_{};
    AEGP_StreamVal value_{};
    std::string expression_;
    bool expressionEnabled_ = false;
    AEGP_DynStreamFlags dynamicFlags_ = 0;
    // Popup item lists and other names the definition points to. A list, which costs nothing while
    // empty: most streams have no such text, and a project may hold hundreds of thousands of streams.
    std::forward_list<std::string> texts_;
};

// An effect applied to a layer. Stream i (1..paramCount()-1) is parameter i; parameter 0 is the input.
class EffectInstance {
public:
    InstalledEffect &installed() const { return *installed_; }
    Layer &layer() const { return *layer_; }
    A_long paramCount() const { return static_cast<A_long>(streams_.size()) + 1; }
    Stream &stream(PF_ParamIndex index);
    Stream *findStream(std::string_view name);
    PF_Handle sequenceData() const { return sequenceData_; }

    // The parameter array of the last command sent to this instance, after the command returned, so
    // that edits the effect made in place can be seen. Index 0 is the input layer.
    const std::vector<PF_ParamDef> &lastParams() const { return lastParams_; }
    // Definitions the effect sent through the parameter utilities' update-parameter-UI call, in order.
    struct UiUpdate {
        PF_ParamIndex index;
        PF_ParamDef def;
    };
    const std::vector<UiUpdate> &uiUpdates() const { return uiUpdates_; }
    void clearUiUpdates() { uiUpdates_.clear(); }

    // Internal.
    EffectInstance(InstalledEffect &installed, Layer &layer);
    std::vector<std::unique_ptr<Stream>> &streams() { return streams_; }
    void setSequenceData(PF_Handle h) { sequenceData_ = h; }
    void setLastParams(std::vector<PF_ParamDef> params) { lastParams_ = std::move(params); }
    void addUiUpdate(PF_ParamIndex index, const PF_ParamDef &def) { uiUpdates_.push_back({index, def}); }

private:
    InstalledEffect *installed_;
    Layer *layer_;
    std::vector<std::unique_ptr<Stream>> streams_;
    PF_Handle sequenceData_ = nullptr;
    std::vector<PF_ParamDef> lastParams_;
    std::vector<UiUpdate> uiUpdates_;
};

// A camera layer's lens and aim. zoom 0 means the default, comp width × 50 / 36. With a point of
// interest the camera looks from its position at that point (auto-orient), before its own
// orientation and rotation.
struct CameraOptions {
    double zoom = 0;
    std::optional<A_FloatPoint3> pointOfInterest;
};

class Item {
public:
    AEGP_ItemType type = AEGP_ItemType_FOOTAGE;
    std::string name;
    A_long width = 0;
    A_long height = 0;
    A_Ratio pixelAspect{1, 1};

    A_long id() const { return id_; }
    Composition *comp() const { return comp_; }

    // Internal.
    Item(A_long id, Composition *comp) : id_(id), comp_(comp) {}

private:
    A_long id_;
    Composition *comp_;
};

struct LayerSpec {
    std::string name;
    LayerKind kind = LayerKind::Solid;
    A_long width = 0;  // 0: the composition's size
    A_long height = 0;
    bool is3D = false;
    LayerContent content;
    std::optional<Transform> transform;  // default: anchor at the layer's centre, position at the comp's
    std::string sourceName;              // default: the layer's name
    CameraOptions camera;
};

// A layer's kind, read like a plain LayerKind. Setting it tells the layer's composition, whose index
// of camera layers depends on it.
class LayerKindField {
public:
    explicit LayerKindField(Layer &owner) : owner_(&owner) {}
    LayerKindField(const LayerKindField &) = delete;
    LayerKindField &operator=(LayerKind kind);
    LayerKindField &operator=(const LayerKindField &other) { return *this = other.value_; }
    operator LayerKind() const { return value_; }

private:
    Layer *owner_;
    LayerKind value_ = LayerKind::Solid;
};

class Layer {
public:
    std::string name;
    std::string sourceName;
    LayerKindField kind{*this};
    bool is3D = false;
    bool videoActive = true;
    bool effectsActive = true;
    bool adjustment = false;
    LayerQuality quality = LayerQuality::Best;
    Transform transform;
    Layer *parent = nullptr;
    LayerContent content;
    A_long width = 0;  // the source's size
    A_long height = 0;
    CameraOptions camera;

    A_Time offset{0, 1};  // the layer's start in composition time

    A_long id() const { return id_; }
    Composition &comp() const { return *comp_; }
    Item *sourceItem() const { return source_; }
    int index() const;  // 1 = top of the composition
    // The name the user sees: the layer's own name, or its source's when it has none.
    const std::string &shownName() const { return name.empty() ? sourceName : name; }
    // A layer whose source is a composition draws that composition.
    Composition *sourceComp() const;

    const std::vector<std::unique_ptr<EffectInstance>> &effects() const { return effects_; }
    EffectInstance &effect(std::size_t i) { return *effects_.at(i); }

    // The layer's own stream and its transform streams.
    Stream &ownStream();
    Stream &transformStream(AEGP_LayerStream which);

    // Layer-to-world matrix, row-vector convention:
    //   p · T(-anchor) · S(scale / 100) · Rx · Ry · Rz (rotation) · Rx · Ry · Rz (orientation) · T(position)
    //   · the parent's matrix,
    // each rotation turning the positive axes as in a y-down, z-into-the-screen frame (see project/Matrices.cpp).
    // A 2D layer uses only the z rotation and ignores z components and orientation.
    A_Matrix4 toWorld() const;
    // From the pixels of the layer's source (top-left origin) to the world: toWorld() itself, except
    // for a text layer, whose own origin is its frame's centre.
    A_Matrix4 pixelsToWorld() const;
    // For a camera layer: camera-to-world, the camera looking down its +z, position in row 3.
    A_Matrix4 cameraToWorld() const;
    double cameraZoom() const;

    // Internal.
    Layer(A_long id, Composition &comp, Item *source);
    std::vector<std::unique_ptr<EffectInstance>> &effectList() { return effects_; }
    // Marks the layer, its streams and its effects as handles the suites accept, or forgets them all.
    void setLive(bool live);

private:
    A_long id_;
    Composition *comp_;
    Item *source_;
    std::vector<std::unique_ptr<EffectInstance>> effects_;
    std::unique_ptr<Stream> own_;
    std::vector<std::unique_ptr<Stream>> transformStreams_;
};

struct CompSpec {
    std::string name = "Comp 1";
    A_long width = 1920;
    A_long height = 1080;
    A_Ratio pixelAspect{1, 1};
    AEGP_ColorVal bgColor{1, 0, 0, 0};
    A_Ratio frameRate{30, 1};
    A_Time duration{300, 30};
};

class Composition {
public:
    std::string name;
    A_long width = 0;
    A_long height = 0;
    A_Ratio pixelAspect{1, 1};
    AEGP_ColorVal bgColor{1, 0, 0, 0};
    A_Ratio frameRate{30, 1};
    A_Time duration{300, 30};
    A_Time currentTime{0, 1};
    std::vector<Layer *> selection;  // selected layers, in the order they were selected

    double framesPerSecond() const { return frameRate.den ? double(frameRate.num) / double(frameRate.den) : 0.0; }
    Item &item() const { return *item_; }
    Project &project() const { return *project_; }

    int layerCount() const { return static_cast<int>(layers_.size()); }
    Layer &layer(int index);  // 1 = top
    Layer *findLayer(std::string_view name) const;
    // New layers go on top, as the host adds them.
    Layer &addLayer(const LayerSpec &spec);
    Layer &addSolid(std::string name, A_Color color, A_long width = 0, A_long height = 0, bool is3D = false);
    Layer &addNull(std::string name, bool is3D = false);
    Layer &addCamera(std::string name, A_FloatPoint3 position, std::optional<A_FloatPoint3> pointOfInterest = {},
                     double zoom = 0);
    // Removes the layer with its effects. The effects get no SEQUENCE_SETDOWN from here: remove them
    // through Host::removeEffect first when they keep sequence data.
    void removeLayer(Layer &layer);
    // Moves a layer to a new index (1 = top).
    void moveLayer(Layer &layer, int index);
    // A layer whose source is an existing item (footage or a composition), on top; its own name is empty.
    Layer &addItemLayer(Item &item);
    // Takes a layer out (it and its streams are no longer live) and puts it back where it was, for undo.
    struct TakenLayer {
        std::unique_ptr<Layer> layer;
        int index = 0;                  // 1 = top
        std::vector<Layer *> children;  // layers that had it as parent
        bool selected = false;
    };
    TakenLayer takeLayer(Layer &layer);
    void putBack(TakenLayer taken);

    // The layer with this id, or none; found through an index, not a walk.
    Layer *layerWithId(A_long id) const;
    // Camera layers top to bottom, from an index kept as layers come, go, move or change kind.
    const std::vector<Layer *> &cameraLayers() const;
    // The first camera layer from the top with its video on, or none; only camera layers are looked at.
    Layer *activeCamera() const;
    // Camera-to-world of the active camera or, with none, the default camera at (w/2, h/2, -zoom)
    // looking down +z with zoom = width × 50 / 36.
    A_Matrix4 cameraMatrix() const;
    double cameraZoom() const;
    // The same for a camera already found with activeCamera() (null: none).
    A_Matrix4 cameraMatrix(const Layer *camera) const;
    double cameraZoom(const Layer *camera) const;

    // Internal.
    Composition(Project &project, Item &item, const CompSpec &spec);
    const std::deque<std::unique_ptr<Layer>> &layerList() const { return layers_; }
    // Puts a layer made for this composition at the bottom (copies build a composition top first).
    Layer &appendLayer(std::unique_ptr<Layer> layer);
    // A layer became or stopped being a camera layer.
    void layerKindChanged(const Layer &layer, LayerKind before);

private:
    Layer &insertLayer(std::size_t at, std::unique_ptr<Layer> layer);
    std::unique_ptr<Layer> eraseLayer(std::size_t at);

    Project *project_;
    Item *item_;
    // [0] is the top layer; new layers go on top, so a deque keeps adding many of them linear.
    std::deque<std::unique_ptr<Layer>> layers_;
    std::unordered_map<A_long, Layer *> byId_;
    // Camera layers top to bottom; rebuilt on first use after a camera layer came, went or moved.
    mutable std::vector<Layer *> cameras_;
    mutable bool camerasKnown_ = false;
    friend class Project;
};

class Project {
public:
    Project();
    ~Project();
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;

    Composition &addComposition(const CompSpec &spec = {});
    Item &addFootageItem(std::string name, A_long width, A_long height);
    // Drops a footage item that no layer uses any more.
    void removeItem(Item &item);
    // Takes a composition and its item out of the project (and back again, for undo).
    struct TakenComp {
        std::unique_ptr<Composition> comp;
        std::unique_ptr<Item> item;
        std::size_t compIndex = 0, itemIndex = 0;
        bool wasActive = false;
    };
    TakenComp takeComposition(Composition &comp);
    void putBack(TakenComp taken);
    // True when `item` may become a layer of `comp`: never the composition itself, nor a composition
    // that holds `comp` as a layer, directly or through nesting.
    bool canAddItem(const Item &item, const Composition &comp) const;
    Composition *findComposition(std::string_view name) const;
    std::vector<Item *> items() const;
    std::vector<Composition *> compositions() const;
    Item *activeItem() const { return activeItem_; }
    void setActiveItem(Item *item) { activeItem_ = item; }

    // Undo groups nest; edits made through the suites while any group is open belong to the outermost
    // group, which goes into the history when it closes.
    struct UndoRecord {
        std::string name;
        bool named = false;
        std::size_t edits = 0;
    };
    // A group the host opens around a menu command; it leaves no history entry when nothing changed.
    void beginCommandGroup(const std::string &name);
    int undoDepth() const { return undoDepth_; }
    const std::vector<UndoRecord> &undoHistory() const { return history_; }
    // Reverts the edits of the last group in the history; false when there is none.
    bool undo();
    // Texts plug-ins reported through the utility suite.
    const std::vector<std::string> &reports() const { return reports_; }

    // Internal: used by the host's suites.
    void beginUndoGroup(const char *name);
    bool endUndoGroup();  // false when no group is open
    // `subject`: what the revert puts back whole (a stream's value, expression and flags), if anything.
    void recordEdit(std::function<void()> revert, const void *subject = nullptr);
    // Counts an edit of `subject` and returns true when the edit recorded just before it, in the open
    // group, already puts all of `subject` back: then the caller needs no revert of its own (a plug-in
    // turning an expression on and then writing it is two edits of one stream).
    bool continuesEdit(const void *subject);
    void addReport(std::string text) { reports_.push_back(std::move(text)); }
    A_long nextId() { return ++lastId_; }
    // Objects the suites hand out as handles are checked against this set before use.
    template <class T>
    bool isLive(const T *object) const {
        auto it = live_.find(object);
        return it != live_.end() && it->second == std::type_index(typeid(T));
    }
    template <class T>
    void markLive(const T *object) {
        live_.insert_or_assign(object, std::type_index(typeid(T)));
    }
    void forget(const void *object) {
        live_.erase(object);
        if (object == lastSubject_) lastSubject_ = nullptr;  // a new object may come to the same address
    }

private:
    std::vector<std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<Composition>> comps_;
    Item *activeItem_ = nullptr;
    int undoDepth_ = 0;
    UndoRecord open_;
    // Deques: a command may record hundreds of thousands of edits, and a vector would move them all
    // each time it grows.
    std::deque<std::function<void()>> openEdits_;
    const void *lastSubject_ = nullptr;  // of the edit recorded last in the open group
    std::vector<UndoRecord> history_;
    std::vector<std::deque<std::function<void()>>> historyEdits_;
    std::vector<std::string> reports_;
    bool dropIfEmpty_ = false;
    A_long lastId_ = 0;
    std::unordered_map<const void *, std::type_index> live_;
    friend class Composition;
};

// Everything the project holds, as text, one line per composition, layer, effect and stream: two
// projects with the same text are the same to a user (undo must give back the same text).
std::string describeProject(const Project &project);

// 4x4 helpers in the row-vector convention, for the host and for tests.
A_Matrix4 identityMatrix();
A_Matrix4 translationMatrix(double x, double y, double z);   // translation in row 3
A_Matrix4 multiply(const A_Matrix4 &a, const A_Matrix4 &b);  // a then b
A_FloatPoint3 transformPoint(const A_FloatPoint3 &p, const A_Matrix4 &m);
// False when the matrix is singular (or nearly so); out is then left untouched.
bool invert(const A_Matrix4 &m, A_Matrix4 &out);

}  // namespace msv::host
