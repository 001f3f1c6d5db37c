#include "msv_host/Project.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace msv::host {

// ---- Matrices --------------------------------------------------------------------------------
//
// Row-vector convention: a point is a row on the left, so p · A · B applies A first. Rotations
// turn one positive axis toward the next in the host's frame (x right, y down, z into the screen,
// a right-handed frame): Rz turns +x toward +y (clockwise on screen), Rx turns +y toward +z,
// Ry turns +z toward +x. A layer's x, y and z rotations apply in that order: Rx · Ry · Rz.

A_Matrix4 identityMatrix() {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1;
    return m;
}

A_Matrix4 multiply(const A_Matrix4 &a, const A_Matrix4 &b) {
    A_Matrix4 r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.mat[i][k] * b.mat[k][j];
            r.mat[i][j] = sum;
        }
    }
    return r;
}

A_FloatPoint3 transformPoint(const A_FloatPoint3 &p, const A_Matrix4 &m) {
    const double v[4] = {p.x, p.y, p.z, 1};
    double out[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) out[j] += v[k] * m.mat[k][j];
    }
    if (out[3] != 0 && out[3] != 1) return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

bool invert(const A_Matrix4 &m, A_Matrix4 &out) {
    // Gauss-Jordan with partial pivoting on [m | I].
    double a[4][8];
    double scale = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.mat[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            scale = std::fmax(scale, std::fabs(m.mat[i][j]));
        }
    }
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        if (std::fabs(a[pivot][c]) <= scale * 1e-12) return false;
        if (pivot != c) {
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[c][j]);
        }
        const double p = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out.mat[i][j] = a[i][j + 4];
    }
    return true;
}

A_Matrix4 translationMatrix(double x, double y, double z) {
    A_Matrix4 m = identityMatrix();
    m.mat[3][0] = x;
    m.mat[3][1] = y;
    m.mat[3][2] = z;
    return m;
}

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

A_Matrix4 scaling(double x, double y, double z) {
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = x;
    m.mat[1][1] = y;
    m.mat[2][2] = z;
    return m;
}

// Exact quarter turns keep hand-worked tests exact.
void sinCos(double degrees, double &s, double &c) {
    const double q = degrees / 90.0;
    if (q == std::floor(q) && std::abs(q) < 1e9) {
        static constexpr double kSin[4] = {0, 1, 0, -1};
        static constexpr double kCos[4] = {1, 0, -1, 0};
        const int i = static_cast<int>(((static_cast<long long>(q) % 4) + 4) % 4);
        s = kSin[i];
        c = kCos[i];
        return;
    }
    s = std::sin(degrees * kDegrees);
    c = std::cos(degrees * kDegrees);
}

A_Matrix4 rotationX(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[1][1] = c;
    m.mat[1][2] = s;
    m.mat[2][1] = -s;
    m.mat[2][2] = c;
    return m;
}

A_Matrix4 rotationY(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = c;
    m.mat[0][2] = -s;
    m.mat[2][0] = s;
    m.mat[2][2] = c;
    return m;
}

A_Matrix4 rotationZ(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = c;
    m.mat[0][1] = s;
    m.mat[1][0] = -s;
    m.mat[1][1] = c;
    return m;
}

A_Matrix4 rotationXYZ(const A_FloatPoint3 &r) {
    return multiply(multiply(rotationX(r.x), rotationY(r.y)), rotationZ(r.z));
}

A_FloatPoint3 normalized(A_FloatPoint3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n == 0) return v;
    return {v.x / n, v.y / n, v.z / n};
}

A_FloatPoint3 cross(const A_FloatPoint3 &a, const A_FloatPoint3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rows are the camera's x (right), y (down) and z (forward) axes in world space: forward points at the
// target, right is level (perpendicular to the world's y), down completes the frame.
A_Matrix4 lookAt(const A_FloatPoint3 &from, const A_FloatPoint3 &to) {
    const A_FloatPoint3 f = normalized({to.x - from.x, to.y - from.y, to.z - from.z});
    A_FloatPoint3 r = cross({0, 1, 0}, f);
    if (r.x * r.x + r.y * r.y + r.z * r.z < 1e-24) r = {1, 0, 0};  // looking straight up or down
    r = normalized(r);
    const A_FloatPoint3 u = cross(f, r);
    A_Matrix4 m = identityMatrix();
    const A_FloatPoint3 rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        m.mat[i][0] = rows[i].x;
        m.mat[i][1] = rows[i].y;
        m.mat[i][2] = rows[i].z;
    }
    return m;
}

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

PF_Fixed toFixed(double v) { return static_cast<PF_Fixed>(std::lround(v * PF_Fixed_ONE)); }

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

LayerContent LayerContent::picture(Image image) {
    LayerContent c;
    c.type = Type::Picture;
    c.image = std::make_shared<const Image>(std::move(image));
    return c;
}

// ---- Streams ---------------------------------------------------------------------------------

Stream::Stream(Owner owner, Layer &layer, EffectInstance *effect, PF_ParamIndex index, std::string name,
               const PF_ParamDef &def)
    : owner_(owner), layer_(&layer), effect_(effect), index_(index), name_(std::move(name)) {
    updateDef(def);
    const auto &u = def_.u;
    switch (def_.param_type) {
    case PF_Param_SLIDER: value_.one_d = u.sd.value; break;
    case PF_Param_FIX_SLIDER: value_.one_d = u.fd.value / double(PF_Fixed_ONE); break;
    case PF_Param_FLOAT_SLIDER: value_.one_d = u.fs_d.value; break;
    case PF_Param_ANGLE: value_.one_d = u.ad.value / double(PF_Fixed_ONE); break;
    case PF_Param_CHECKBOX: value_.one_d = u.bd.value; break;
    case PF_Param_POPUP: value_.one_d = u.pd.value; break;
    case PF_Param_COLOR:
        value_.color = {u.cd.value.alpha / 255.0, u.cd.value.red / 255.0, u.cd.value.green / 255.0,
                        u.cd.value.blue / 255.0};
        break;
    case PF_Param_POINT:
        value_.two_d.x = u.td.x_value / double(PF_Fixed_ONE);
        value_.two_d.y = u.td.y_value / double(PF_Fixed_ONE);
        break;
    case PF_Param_ARBITRARY_DATA: value_.arbH = u.arb_d.value; break;
    default: break;
    }
}

void Stream::updateDef(const PF_ParamDef &def) {
    def_ = def;
    // The definition's texts belong to whoever sent it; keep copies that live as long as the stream.
    auto keep = [this](const A_char *&text) {
        if (!text) return;
        std::string copy(text);  // text may point into texts_ itself
        texts_.push_back(std::move(copy));
        text = texts_.back().c_str();
    };
    switch (def_.param_type) {
    case PF_Param_POPUP: keep(def_.u.pd.u.namesptr); break;
    case PF_Param_CHECKBOX: keep(def_.u.bd.nameptr); break;
    case PF_Param_BUTTON: keep(def_.u.button_d.namesptr); break;
    default: break;
    }
}

void Stream::updateInterface(const PF_ParamDef &def) {
    PF_ParamDef updated = def_;
    updated.ui_flags = def.ui_flags;
    updated.ui_width = def.ui_width;
    updated.ui_height = def.ui_height;
    std::memcpy(updated.name, def.name, sizeof updated.name);
    updated.name[sizeof updated.name - 1] = '\0';
    updateDef(updated);
}

bool Stream::hasValue() const {
    if (getter) return true;
    switch (def_.param_type) {
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_ARBITRARY_DATA:
    case PF_Param_LAYER: return true;
    default: return false;
    }
}

AEGP_StreamVal Stream::value() const { return getter ? getter() : value_; }

void Stream::setValue(const AEGP_StreamVal &value) {
    if (setter) {
        setter(value);
    } else {
        value_ = value;
    }
}

void Stream::setNumber(double v) { setValue(oneD(v)); }

PF_Pixel Stream::color() const {
    const auto c = value().color;
    return {toChannel8(c.alpha), toChannel8(c.red), toChannel8(c.green), toChannel8(c.blue)};
}

void Stream::setColor(PF_Pixel c) {
    AEGP_StreamVal v{};
    v.color = {c.alpha / 255.0, c.red / 255.0, c.green / 255.0, c.blue / 255.0};
    setValue(v);
}

PF_ParamDef Stream::paramAtValue(const AEGP_StreamVal &v) const {
    PF_ParamDef p = def_;
    p.uu.change_flags = PF_ChangeFlag_NONE;
    auto &u = p.u;
    switch (p.param_type) {
    case PF_Param_SLIDER: u.sd.value = static_cast<A_long>(std::lround(v.one_d)); break;
    case PF_Param_FIX_SLIDER: u.fd.value = toFixed(v.one_d); break;
    case PF_Param_FLOAT_SLIDER: u.fs_d.value = v.one_d; break;
    case PF_Param_ANGLE: u.ad.value = toFixed(v.one_d); break;
    case PF_Param_CHECKBOX: u.bd.value = v.one_d != 0; break;
    case PF_Param_POPUP: u.pd.value = static_cast<A_long>(std::lround(v.one_d)); break;
    case PF_Param_COLOR:
        u.cd.value = {toChannel8(v.color.alpha), toChannel8(v.color.red), toChannel8(v.color.green),
                      toChannel8(v.color.blue)};
        break;
    case PF_Param_POINT:
        u.td.x_value = toFixed(v.two_d.x);
        u.td.y_value = toFixed(v.two_d.y);
        break;
    case PF_Param_ARBITRARY_DATA: u.arb_d.value = v.arbH; break;
    case PF_Param_LAYER:
        u.ld = PF_LayerDef{};
        u.ld.dephault = def_.u.ld.dephault;
        u.ld.reserved0 = chosenLayer();
        break;
    default: break;
    }
    return p;
}

Layer *Stream::chosenLayer() const {
    if (def_.param_type != PF_Param_LAYER) return nullptr;
    const A_long id = value().layer_id;
    if (id == 0) return nullptr;
    Composition &comp = layer_->comp();
    for (int i = 1; i <= comp.layerCount(); ++i) {
        if (comp.layer(i).id() == id) return &comp.layer(i);
    }
    return nullptr;
}

void Stream::setValueFromParam(const PF_ParamDef &p) {
    if (p.param_type != def_.param_type) return;
    AEGP_StreamVal v = value();
    const auto &u = p.u;
    switch (p.param_type) {
    case PF_Param_SLIDER: v.one_d = u.sd.value; break;
    case PF_Param_FIX_SLIDER: v.one_d = u.fd.value / double(PF_Fixed_ONE); break;
    case PF_Param_FLOAT_SLIDER: v.one_d = u.fs_d.value; break;
    case PF_Param_ANGLE: v.one_d = u.ad.value / double(PF_Fixed_ONE); break;
    case PF_Param_CHECKBOX: v.one_d = u.bd.value; break;
    case PF_Param_POPUP: v.one_d = u.pd.value; break;
    case PF_Param_COLOR:
        v.color = {u.cd.value.alpha / 255.0, u.cd.value.red / 255.0, u.cd.value.green / 255.0, u.cd.value.blue / 255.0};
        break;
    case PF_Param_POINT:
        v.two_d.x = u.td.x_value / double(PF_Fixed_ONE);
        v.two_d.y = u.td.y_value / double(PF_Fixed_ONE);
        break;
    case PF_Param_ARBITRARY_DATA: v.arbH = u.arb_d.value; break;
    default: return;
    }
    setValue(v);
}

// ---- Effect instances --------------------------------------------------------------------------

EffectInstance::EffectInstance(InstalledEffect &installed, Layer &layer) : installed_(&installed), layer_(&layer) {}

Stream &EffectInstance::stream(PF_ParamIndex index) {
    if (index < 1 || index > static_cast<PF_ParamIndex>(streams_.size())) {
        throw std::out_of_range("effect has no parameter " + std::to_string(index));
    }
    return *streams_[static_cast<std::size_t>(index) - 1];
}

Stream *EffectInstance::findStream(std::string_view name) {
    for (auto &s : streams_) {
        if (s->name() == name) return s.get();
    }
    return nullptr;
}

// ---- Layers ----------------------------------------------------------------------------------

Layer::Layer(A_long id, Composition &comp, Item *source) : id_(id), comp_(&comp), source_(source) {}

int Layer::index() const {
    const auto &list = comp_->layerList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) return static_cast<int>(i) + 1;
    }
    return 0;
}

Composition *Layer::sourceComp() const { return source_ ? source_->comp() : nullptr; }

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

Stream &Layer::ownStream() {
    if (!own_) {
        PF_ParamDef def{};
        def.param_type = PF_Param_RESERVED;
        own_ = std::make_unique<Stream>(Stream::Owner::LayerSelf, *this, nullptr, -1, name, def);
        comp_->project().markLive(own_.get());
    }
    return *own_;
}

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
    const Transform &t = layer.transform;
    A_Matrix4 m;
    if (layer.is3D || layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light) {
        m = translationMatrix(-t.anchor.x, -t.anchor.y, -t.anchor.z);
        m = multiply(m, scaling(t.scale.x / 100.0, t.scale.y / 100.0, t.scale.z / 100.0));
        m = multiply(m, rotationXYZ(t.rotation));
        m = multiply(m, rotationXYZ(t.orientation));
        m = multiply(m, translationMatrix(t.position.x, t.position.y, t.position.z));
    } else {
        m = translationMatrix(-t.anchor.x, -t.anchor.y, 0);
        m = multiply(m, scaling(t.scale.x / 100.0, t.scale.y / 100.0, 1));
        m = multiply(m, rotationZ(t.rotation.z));
        m = multiply(m, translationMatrix(t.position.x, t.position.y, 0));
    }
    return m;
}

// m followed by the world transforms of `self`'s ancestors. Iterative, so a chain of any depth needs
// no stack. The project does not prevent loops: the walk stops where it comes back to `self`, and
// takes no more steps than the composition has layers.
A_Matrix4 throughParents(A_Matrix4 m, const Layer &self) {
    int steps = self.comp().layerCount();
    for (const Layer *p = self.parent; p && p != &self && steps-- > 0; p = p->parent) m = multiply(m, ownTransform(*p));
    return m;
}

}  // namespace

A_Matrix4 Layer::toWorld() const { return throughParents(ownTransform(*this), *this); }

A_Matrix4 Layer::pixelsToWorld() const {
    if (kind != LayerKind::Text) return toWorld();
    A_Matrix4 shift = identityMatrix();
    shift.mat[3][0] = -width / 2.0;
    shift.mat[3][1] = -height / 2.0;
    return multiply(shift, toWorld());
}

A_Matrix4 Layer::cameraToWorld() const {
    const Transform &t = transform;
    A_Matrix4 m = multiply(rotationXYZ(t.rotation), rotationXYZ(t.orientation));
    if (camera.pointOfInterest) m = multiply(m, lookAt(t.position, *camera.pointOfInterest));
    m = multiply(m, translationMatrix(t.position.x, t.position.y, t.position.z));
    return throughParents(m, *this);
}

double Layer::cameraZoom() const { return camera.zoom > 0 ? camera.zoom : comp_->width * 50.0 / 36.0; }

// ---- Compositions ----------------------------------------------------------------------------

Composition::Composition(Project &project, Item &item, const CompSpec &spec)
    : name(spec.name),
      width(spec.width),
      height(spec.height),
      pixelAspect(spec.pixelAspect),
      bgColor(spec.bgColor),
      frameRate(spec.frameRate),
      duration(spec.duration),
      project_(&project),
      item_(&item) {}

Layer &Composition::layer(int index) {
    if (index < 1 || index > layerCount()) throw std::out_of_range("no layer " + std::to_string(index));
    return *layers_[static_cast<std::size_t>(index) - 1];
}

Layer *Composition::findLayer(std::string_view layerName) const {
    for (const auto &l : layers_) {
        if (l->name == layerName) return l.get();
    }
    return nullptr;
}

Layer &Composition::addLayer(const LayerSpec &spec) {
    const bool hasSource =
        spec.kind == LayerKind::Solid || spec.kind == LayerKind::Footage || spec.kind == LayerKind::Null;
    A_long w = spec.width, h = spec.height;
    if (w <= 0 || h <= 0) {
        if (spec.kind == LayerKind::Null) {
            w = h = 100;
        } else {
            w = width;
            h = height;
        }
    }
    const std::string source = spec.sourceName.empty() ? spec.name : spec.sourceName;
    Item *item = nullptr;
    if (hasSource) item = &project_->addFootageItem(source, w, h);
    auto layer = std::make_unique<Layer>(project_->nextId(), *this, item);
    layer->name = spec.name;
    layer->sourceName = source;
    layer->kind = spec.kind;
    layer->is3D = spec.is3D || spec.kind == LayerKind::Camera || spec.kind == LayerKind::Light;
    layer->width = w;
    layer->height = h;
    layer->content = spec.content;
    layer->camera = spec.camera;
    if (spec.transform) {
        layer->transform = *spec.transform;
    } else if (spec.kind == LayerKind::Camera || spec.kind == LayerKind::Light) {
        layer->transform.position = {width / 2.0, height / 2.0, -layer->cameraZoom()};
    } else {
        layer->transform.anchor = {w / 2.0, h / 2.0, 0};
        layer->transform.position = {width / 2.0, height / 2.0, 0};
    }
    project_->markLive(layer.get());
    layers_.insert(layers_.begin(), std::move(layer));
    return *layers_.front();
}

Layer &Composition::addSolid(std::string layerName, A_Color color, A_long w, A_long h, bool is3D) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Solid;
    spec.width = w;
    spec.height = h;
    spec.is3D = is3D;
    spec.content = LayerContent::solid(color);
    return addLayer(spec);
}

Layer &Composition::addNull(std::string layerName, bool is3D) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Null;
    spec.is3D = is3D;
    return addLayer(spec);
}

Layer &Composition::addCamera(std::string layerName, A_FloatPoint3 position,
                              std::optional<A_FloatPoint3> pointOfInterest, double zoom) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Camera;
    spec.camera.zoom = zoom;
    spec.camera.pointOfInterest = pointOfInterest;
    Transform t;
    t.position = position;
    spec.transform = t;
    return addLayer(spec);
}

void Composition::removeLayer(Layer &layer) { takeLayer(layer); }

Composition::TakenLayer Composition::takeLayer(Layer &layer) {
    TakenLayer taken;
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto &l) { return l.get() == &layer; });
    if (it == layers_.end()) return taken;
    for (auto &other : layers_) {
        if (other->parent == &layer) {
            other->parent = nullptr;
            taken.children.push_back(other.get());
        }
    }
    auto sel = std::find(selection.begin(), selection.end(), &layer);
    taken.selected = sel != selection.end();
    if (taken.selected) selection.erase(sel);
    layer.setLive(false);
    taken.index = static_cast<int>(it - layers_.begin()) + 1;
    taken.layer = std::move(*it);
    layers_.erase(it);
    return taken;
}

void Composition::putBack(TakenLayer taken) {
    if (!taken.layer) return;
    Layer *l = taken.layer.get();
    const auto at = static_cast<std::size_t>(std::clamp(taken.index, 1, layerCount() + 1) - 1);
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(taken.layer));
    l->setLive(true);
    for (Layer *child : taken.children) {
        if (project_->isLive(child)) child->parent = l;
    }
    if (taken.selected) selection.push_back(l);
}

Layer &Composition::addItemLayer(Item &source) {
    auto layer = std::make_unique<Layer>(project_->nextId(), *this, &source);
    layer->sourceName = source.name;
    layer->kind = LayerKind::Footage;
    const Composition *c = source.comp();
    layer->width = c ? c->width : source.width;
    layer->height = c ? c->height : source.height;
    layer->transform.anchor = {layer->width / 2.0, layer->height / 2.0, 0};
    layer->transform.position = {width / 2.0, height / 2.0, 0};
    project_->markLive(layer.get());
    layers_.insert(layers_.begin(), std::move(layer));
    return *layers_.front();
}

void Composition::moveLayer(Layer &layer, int index) {
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto &l) { return l.get() == &layer; });
    if (it == layers_.end()) return;
    auto owned = std::move(*it);
    layers_.erase(it);
    const auto at = static_cast<std::size_t>(std::clamp(index, 1, static_cast<int>(layers_.size()) + 1) - 1);
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
}

std::vector<Layer *> Composition::cameraLayers() const {
    std::vector<Layer *> out;
    for (const auto &l : layers_) {
        if (l->kind == LayerKind::Camera) out.push_back(l.get());
    }
    return out;
}

Layer *Composition::activeCamera() const {
    for (const auto &l : layers_) {
        if (l->kind == LayerKind::Camera && l->videoActive) return l.get();
    }
    return nullptr;
}

double Composition::cameraZoom() const { return cameraZoom(activeCamera()); }

A_Matrix4 Composition::cameraMatrix() const { return cameraMatrix(activeCamera()); }

double Composition::cameraZoom(const Layer *camera) const {
    if (camera) return camera->cameraZoom();
    return width * 50.0 / 36.0;
}

A_Matrix4 Composition::cameraMatrix(const Layer *camera) const {
    if (camera) return camera->cameraToWorld();
    return translationMatrix(width / 2.0, height / 2.0, -cameraZoom(nullptr));
}

// ---- Project ---------------------------------------------------------------------------------

Project::Project() = default;
Project::~Project() = default;

Composition &Project::addComposition(const CompSpec &spec) {
    auto item = std::make_unique<Item>(nextId(), nullptr);
    auto comp = std::make_unique<Composition>(*this, *item, spec);
    // The item and its composition point at each other.
    *item = Item(item->id(), comp.get());
    item->type = AEGP_ItemType_COMP;
    item->name = spec.name;
    item->width = spec.width;
    item->height = spec.height;
    item->pixelAspect = spec.pixelAspect;
    markLive(item.get());
    markLive(comp.get());
    items_.push_back(std::move(item));
    comps_.push_back(std::move(comp));
    if (!activeItem_) activeItem_ = items_.back().get();
    return *comps_.back();
}

Item &Project::addFootageItem(std::string itemName, A_long width, A_long height) {
    auto item = std::make_unique<Item>(nextId(), nullptr);
    item->type = AEGP_ItemType_FOOTAGE;
    item->name = std::move(itemName);
    item->width = width;
    item->height = height;
    markLive(item.get());
    items_.push_back(std::move(item));
    return *items_.back();
}

Project::TakenComp Project::takeComposition(Composition &comp) {
    TakenComp taken;
    auto c = std::find_if(comps_.begin(), comps_.end(), [&](const auto &p) { return p.get() == &comp; });
    if (c == comps_.end()) return taken;
    Item *item = &comp.item();
    auto i = std::find_if(items_.begin(), items_.end(), [&](const auto &p) { return p.get() == item; });
    for (auto &l : comp.layerList()) l->setLive(false);
    forget(&comp);
    forget(item);
    taken.wasActive = activeItem_ == item;
    if (taken.wasActive) activeItem_ = nullptr;
    taken.compIndex = static_cast<std::size_t>(c - comps_.begin());
    taken.comp = std::move(*c);
    comps_.erase(c);
    if (i != items_.end()) {
        taken.itemIndex = static_cast<std::size_t>(i - items_.begin());
        taken.item = std::move(*i);
        items_.erase(i);
    }
    return taken;
}

void Project::putBack(TakenComp taken) {
    if (!taken.comp) return;
    Composition *comp = taken.comp.get();
    comps_.insert(comps_.begin() + static_cast<std::ptrdiff_t>(std::min(taken.compIndex, comps_.size())),
                  std::move(taken.comp));
    markLive(comp);
    if (taken.item) {
        Item *item = taken.item.get();
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(taken.itemIndex, items_.size())),
                      std::move(taken.item));
        markLive(item);
        if (taken.wasActive) activeItem_ = item;
    }
    for (auto &l : comp->layerList()) l->setLive(true);
}

bool Project::canAddItem(const Item &item, const Composition &comp) const {
    // Walk down from the item's composition: reaching `comp` means the layer would contain itself.
    std::vector<const Composition *> pending;
    std::vector<const Composition *> seen;
    if (item.comp()) pending.push_back(item.comp());
    while (!pending.empty()) {
        const Composition *c = pending.back();
        pending.pop_back();
        if (c == &comp) return false;
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        for (const auto &l : c->layers_) {
            if (const Composition *inner = l->sourceComp()) pending.push_back(inner);
        }
    }
    return true;
}

Composition *Project::findComposition(std::string_view compName) const {
    for (const auto &c : comps_) {
        if (c->name == compName) return c.get();
    }
    return nullptr;
}

void Project::removeItem(Item &item) {
    if (item.comp()) return;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto &p) { return p.get() == &item; });
    if (it == items_.end()) return;
    forget(&item);
    if (activeItem_ == &item) activeItem_ = nullptr;
    items_.erase(it);
}

std::vector<Item *> Project::items() const {
    std::vector<Item *> out;
    for (const auto &i : items_) out.push_back(i.get());
    return out;
}

std::vector<Composition *> Project::compositions() const {
    std::vector<Composition *> out;
    for (const auto &c : comps_) out.push_back(c.get());
    return out;
}

void Project::beginUndoGroup(const char *groupName) {
    if (undoDepth_++ == 0) {
        open_ = UndoRecord{groupName ? groupName : "", groupName && *groupName, 0};
        openEdits_.clear();
        dropIfEmpty_ = false;
    }
}

void Project::beginCommandGroup(const std::string &groupName) {
    beginUndoGroup(groupName.c_str());
    if (undoDepth_ == 1) dropIfEmpty_ = true;
}

bool Project::endUndoGroup() {
    if (undoDepth_ == 0) return false;
    if (--undoDepth_ == 0) {
        if (dropIfEmpty_ && openEdits_.empty()) return true;
        history_.push_back(open_);
        historyEdits_.push_back(std::move(openEdits_));
        openEdits_.clear();
    }
    return true;
}

void Project::recordEdit(std::function<void()> revert) {
    if (undoDepth_ == 0) return;  // edits outside any group are not undoable
    openEdits_.push_back(std::move(revert));
    ++open_.edits;
}

bool Project::undo() {
    if (history_.empty()) return false;
    auto edits = std::move(historyEdits_.back());
    historyEdits_.pop_back();
    history_.pop_back();
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) (*it)();
    return true;
}

}  // namespace msv::host
