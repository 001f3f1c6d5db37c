// Layers: what they show, their transform streams and their matrices to the world.
#include "project/Matrices.h"

#include <stdexcept>
#include <utility>

namespace msv::host {

namespace {

// Zero-initialising the value clears every member of the stream-value union besides the one
// written.
AEGP_StreamVal oneD(double v) {
    AEGP_StreamVal s{};
    s.one_d = v;
    return s;
}

AEGP_StreamVal threeD(const A_FloatPoint3 &p) {
    AEGP_StreamVal s{};
    s.three_d.x = p.x;
    s.three_d.y = p.y;
    s.three_d.z = p.z;
    return s;
}

A_FloatPoint3 fromThreeD(const AEGP_StreamVal &v) { return {v.three_d.x, v.three_d.y, v.three_d.z}; }

}  // namespace

// ---- Layer content ---------------------------------------------------------------------------

LayerContent LayerContent::solid(A_Color color) {
    LayerContent c;
    c.type = Type::Solid;
    c.from = c.to = color;
    return c;
}

LayerContent LayerContent::horizontalGradient(A_Color left, A_Color right) {
    LayerContent c;
    c.type = Type::HorizontalGradient;
    c.from = left;
    c.to = right;
    return c;
}

LayerContent LayerContent::verticalGradient(A_Color top, A_Color bottom) {
    LayerContent c;
    c.type = Type::VerticalGradient;
    c.from = top;
    c.to = bottom;
    return c;
}

LayerContent LayerContent::picture(Image image) { return picture(std::make_shared<const Image>(std::move(image))); }

LayerContent LayerContent::picture(std::shared_ptr<const Image> image) {
    LayerContent c;
    c.type = Type::Picture;
    c.image = std::move(image);
    return c;
}

// ---- Layers ----------------------------------------------------------------------------------

Layer::Layer(A_long id, Composition &comp, Item *source) : id_(id), comp_(&comp), source_(source) {}

// Gives the same 1-based position that Composition::layer takes, found by a linear scan. Returns 0
// when the layer is not in its composition's list, such as while it is held in a TakenLayer.
int Layer::index() const {
    const auto &list = comp_->layerList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Null when the layer has no source item. Otherwise it is whatever that item's comp() returns.
Composition *Layer::sourceComp() const { return source_ ? source_->comp() : nullptr; }

// Walks the layer, its own stream if one was made, its transform streams, each effect and each
// effect's streams. takeLayer, putBack and the project's composition take and put-back use it, so
// none of these objects stays live or forgotten apart from its layer.
void Layer::setLive(bool live) {
    Project &p = comp_->project();
    const auto mark = [&](const auto *object) {
        if (live) {
            p.markLive(object);
        } else {
            p.forget(object);
        }
    };
    mark(this);
    if (own_) mark(own_.get());
    for (auto &s : transformStreams_) mark(s.get());
    for (auto &e : effects_) {
        mark(e.get());
        for (auto &s : e->streams()) mark(s.get());
    }
}

// Made on first use and kept afterwards, with index -1 and a reserved parameter type. It is marked
// live as soon as it exists.
Stream &Layer::ownStream() {
    if (!own_) {
        PF_ParamDef def{};
        def.param_type = PF_Param_RESERVED;
        own_ = std::make_unique<Stream>(Stream::Owner::LayerSelf, *this, nullptr, -1, name, def);
        comp_->project().markLive(own_.get());
    }
    return *own_;
}

// At most one Stream per transform property, made on first request and reused after that. Its
// getter and setter hold a reference to this layer's transform, so they read and write the layer's
// current values and are valid only while the layer exists. An unknown stream throws before
// anything is created.
Stream &Layer::transformStream(AEGP_LayerStream which) {
    for (auto &s : transformStreams_) {
        if (s->index() == which) return *s;
    }
    PF_ParamDef def{};
    def.param_type = PF_Param_RESERVED;
    std::string streamName;
    std::function<AEGP_StreamVal()> get;
    std::function<void(const AEGP_StreamVal &)> set;
    Transform &t = transform;
    switch (which) {
    case AEGP_LayerStream_ANCHORPOINT:
        streamName = "Anchor Point";
        get = [&t] { return threeD(t.anchor); };
        set = [&t](const AEGP_StreamVal &v) { t.anchor = fromThreeD(v); };
        break;
    case AEGP_LayerStream_POSITION:
        streamName = "Position";
        get = [&t] { return threeD(t.position); };
        set = [&t](const AEGP_StreamVal &v) { t.position = fromThreeD(v); };
        break;
    case AEGP_LayerStream_SCALE:
        streamName = "Scale";
        get = [&t] { return threeD(t.scale); };
        set = [&t](const AEGP_StreamVal &v) { t.scale = fromThreeD(v); };
        break;
    case AEGP_LayerStream_ROTATION:
        // The plain rotation stream is the z rotation, the one a 2D layer uses.
        streamName = "Z Rotation";
        get = [&t] { return oneD(t.rotation.z); };
        set = [&t](const AEGP_StreamVal &v) { t.rotation.z = v.one_d; };
        break;
    case AEGP_LayerStream_OPACITY:
        streamName = "Opacity";
        get = [&t] { return oneD(t.opacity); };
        set = [&t](const AEGP_StreamVal &v) { t.opacity = v.one_d; };
        break;
    case AEGP_LayerStream_ORIENTATION:
        streamName = "Orientation";
        get = [&t] { return threeD(t.orientation); };
        set = [&t](const AEGP_StreamVal &v) { t.orientation = fromThreeD(v); };
        break;
    case AEGP_LayerStream_ROTATE_X:
        streamName = "X Rotation";
        get = [&t] { return oneD(t.rotation.x); };
        set = [&t](const AEGP_StreamVal &v) { t.rotation.x = v.one_d; };
        break;
    case AEGP_LayerStream_ROTATE_Y:
        streamName = "Y Rotation";
        get = [&t] { return oneD(t.rotation.y); };
        set = [&t](const AEGP_StreamVal &v) { t.rotation.y = v.one_d; };
        break;
    default: throw std::out_of_range("no layer stream " + std::to_string(which));
    }
    auto s = std::make_unique<Stream>(Stream::Owner::LayerTransform, *this, nullptr, which, streamName, def);
    s->getter = std::move(get);
    s->setter = std::move(set);
    comp_->project().markLive(s.get());
    transformStreams_.push_back(std::move(s));
    return *transformStreams_.back();
}

namespace {

// A layer's own transform, without its parent's.
A_Matrix4 ownTransform(const Layer &layer) {
    // With row vectors, the point moves to the anchor as origin first, then is scaled (percent /
    // 100), rotated, oriented and finally moved to the position. For example, a 2D layer with
    // anchor (50, 50), scale 200 and position (960, 540) maps (100, 50) to (50, 0), then (100, 0),
    // then (1060, 540).
    const Transform &t = layer.transform;
    A_Matrix4 m;
    // Cameras and lights take the 3D path even when is3D is false.
    if (layer.is3D || layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light) {
        m = translationMatrix(-t.anchor.x, -t.anchor.y, -t.anchor.z);
        m = multiply(m, matrices::scaling(t.scale.x / 100.0, t.scale.y / 100.0, t.scale.z / 100.0));
        m = multiply(m, matrices::rotationXYZ(t.rotation));
        m = multiply(m, matrices::rotationXYZ(t.orientation));
        m = multiply(m, translationMatrix(t.position.x, t.position.y, t.position.z));
    } else {
        m = translationMatrix(-t.anchor.x, -t.anchor.y, 0);
        m = multiply(m, matrices::scaling(t.scale.x / 100.0, t.scale.y / 100.0, 1));
        m = multiply(m, matrices::rotationZ(t.rotation.z));
        m = multiply(m, translationMatrix(t.position.x, t.position.y, 0));
    }
    return m;
}

// m followed by the world transforms of `self`'s ancestors. Iterative, so a chain of any depth needs
// no stack. The project does not prevent loops: the walk stops where it comes back to `self`, and
// takes no more steps than the composition has layers.
A_Matrix4 throughParents(A_Matrix4 m, const Layer &self) {
    // The budget caps the walk at one step per layer in the composition, so a loop that does not
    // pass through `self` still ends.
    int steps = self.comp().layerCount();
    // Each ancestor's transform is multiplied on the right, so it applies after the child's own
    // transform, nearest parent first.
    for (const Layer *p = self.parent; p && p != &self && steps-- > 0; p = p->parent) m = multiply(m, ownTransform(*p));
    return m;
}

}  // namespace

A_Matrix4 Layer::toWorld() const { return throughParents(ownTransform(*this), *this); }

A_Matrix4 Layer::pixelsToWorld() const {
    // Only text layers get a shift, which is applied before the layer's transform. For example, a
    // 200 x 100 text layer maps pixel (0, 0) to (-100, -50) in its own space.
    if (kind != LayerKind::Text) return toWorld();
    A_Matrix4 shift = identityMatrix();
    shift.mat[3][0] = -width / 2.0;
    shift.mat[3][1] = -height / 2.0;
    return multiply(shift, toWorld());
}

// A camera has no anchor and no scale. It is rotated and oriented, then aimed with lookAt when it
// has a point of interest, then moved to its position, and then carried by its parents.
A_Matrix4 Layer::cameraToWorld() const {
    const Transform &t = transform;
    A_Matrix4 m = multiply(matrices::rotationXYZ(t.rotation), matrices::rotationXYZ(t.orientation));
    if (camera.pointOfInterest) m = multiply(m, matrices::lookAt(t.position, *camera.pointOfInterest));
    m = multiply(m, translationMatrix(t.position.x, t.position.y, t.position.z));
    return throughParents(m, *this);
}

// A zoom of zero or below falls back to the same 50/36-of-width default that
// Composition::cameraZoom(nullptr) uses.
double Layer::cameraZoom() const { return camera.zoom > 0 ? camera.zoom : comp_->width * 50.0 / 36.0; }

}  // namespace msv::host
