// Streams, which hold the values of effect parameters and layer properties, and the effect instances
// that own their parameters' streams.
#include "msv_host/Project.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace msv::host {

namespace {

// Rounds to the nearest fixed-point step: 1.5 becomes 1.5 × 65536 = 98304.
PF_Fixed toFixed(double v) { return static_cast<PF_Fixed>(std::lround(v * PF_Fixed_ONE)); }

}  // namespace

// ---- Streams ---------------------------------------------------------------------------------

Stream::Stream(Owner owner, Layer &layer, EffectInstance *effect, PF_ParamIndex index, std::string name,
               const PF_ParamDef &def)
    : owner_(owner), layer_(&layer), effect_(effect), index_(index), name_(std::move(name)) {
    // The definition is stored first, with its name texts copied, and then its value is converted
    // into the stream's value.
    updateDef(def);
    const auto &u = def_.u;
    // Fixed-point values are divided by PF_Fixed_ONE and 8-bit color channels are scaled to 0–1
    // (255 becomes 1.0); types not listed leave the value as it was initialised.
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
    // Only the handle is stored, so the stream and the definition refer to the same data.
    case PF_Param_ARBITRARY_DATA: value_.arbH = u.arb_d.value; break;
    default: break;
    }
}

// Each call replaces the whole definition and points the popup, checkbox or button name text at a
// copy owned by the stream.
void Stream::updateDef(const PF_ParamDef &def) {
    def_ = def;
    // The definition's texts belong to whoever sent it; keep copies that live as long as the stream.
    auto keep = [this](const A_char *&text) {
        if (!text) return;
        std::string copy(text);  // text may point into texts_ itself
        // Earlier copies are never removed here, so pointers handed out before this call stay
        // valid.
        texts_.push_front(std::move(copy));
        text = texts_.front().c_str();
    };
    switch (def_.param_type) {
    case PF_Param_POPUP: keep(def_.u.pd.u.namesptr); break;
    case PF_Param_CHECKBOX: keep(def_.u.bd.nameptr); break;
    case PF_Param_BUTTON: keep(def_.u.button_d.namesptr); break;
    default: break;
    }
}

// Only the interface flags, the size and the name are taken from the new definition; the type,
// range and value of the current one are kept.
void Stream::updateInterface(const PF_ParamDef &def) {
    PF_ParamDef updated = def_;
    updated.ui_flags = def.ui_flags;
    updated.ui_width = def.ui_width;
    updated.ui_height = def.ui_height;
    std::memcpy(updated.name, def.name, sizeof updated.name);
    // The last byte is forced to a terminator in case the sender's name filled the whole array.
    updated.name[sizeof updated.name - 1] = '\0';
    updateDef(updated);
}

// A stream with a getter always has a value; otherwise it has one only for the parameter types
// listed.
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

// A getter, when set, takes precedence over the stored value.
AEGP_StreamVal Stream::value() const { return getter ? getter() : value_; }

void Stream::setValue(const AEGP_StreamVal &value) {
    // With a setter the stored value is left untouched, so reads go through the getter to see the
    // change.
    if (setter) {
        setter(value);
    } else {
        value_ = value;
    }
}

void Stream::setNumber(double v) {
    // Zeroing the whole value first leaves no stale fields beside one_d.
    AEGP_StreamVal s{};
    s.one_d = v;
    setValue(s);
}

PF_Pixel Stream::color() const {
    const auto c = value().color;
    return {toChannel8(c.alpha), toChannel8(c.red), toChannel8(c.green), toChannel8(c.blue)};
}

void Stream::setColor(PF_Pixel c) {
    AEGP_StreamVal v{};
    v.color = {c.alpha / 255.0, c.red / 255.0, c.green / 255.0, c.blue / 255.0};
    setValue(v);
}

// Builds a copy of the definition that carries the given value, with change flags cleared, so the
// effect sees the value without a change being signalled.
PF_ParamDef Stream::paramAtValue(const AEGP_StreamVal &v) const {
    PF_ParamDef p = def_;
    p.uu.change_flags = PF_ChangeFlag_NONE;
    auto &u = p.u;
    switch (p.param_type) {
    // Values are rounded half away from zero: 2.5 becomes 3.
    case PF_Param_SLIDER: u.sd.value = static_cast<A_long>(std::lround(v.one_d)); break;
    case PF_Param_FIX_SLIDER: u.fd.value = toFixed(v.one_d); break;
    case PF_Param_FLOAT_SLIDER: u.fs_d.value = v.one_d; break;
    case PF_Param_ANGLE: u.ad.value = toFixed(v.one_d); break;
    // Any nonzero number counts as checked.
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
    // The layer definition is reset apart from its default, and reserved0 carries the chosen
    // layer, or null when none is chosen.
    case PF_Param_LAYER:
        u.ld = PF_LayerDef{};
        u.ld.dephault = def_.u.ld.dephault;
        u.ld.reserved0 = chosenLayer();
        break;
    default: break;
    }
    return p;
}

// An id of 0 means no layer is chosen; any other id is looked up in the composition of the
// stream's own layer.
Layer *Stream::chosenLayer() const {
    if (def_.param_type != PF_Param_LAYER) return nullptr;
    const A_long id = value().layer_id;
    if (id == 0) return nullptr;
    return layer_->comp().layerWithId(id);
}

// A parameter of a different type is ignored. Starting from the current value keeps the fields
// this type does not set, and types not listed, layers among them, change nothing.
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

// Indices are 1-based: index 1 reads streams_[0], and anything outside 1 to the stream count
// throws.
Stream &EffectInstance::stream(PF_ParamIndex index) {
    if (index < 1 || index > static_cast<PF_ParamIndex>(streams_.size())) {
        throw std::out_of_range("effect has no parameter " + std::to_string(index));
    }
    return *streams_[static_cast<std::size_t>(index) - 1];
}

// The search is linear and returns the first stream with that name, or null if none has it.
Stream *EffectInstance::findStream(std::string_view name) {
    for (auto &s : streams_) {
        if (s->name() == name) return s.get();
    }
    return nullptr;
}

}  // namespace msv::host
