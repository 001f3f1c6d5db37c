/*
 * Answers the expression engine's Scope calls against the project, and converts parameter stream
 * values to engine Values and back. value() is the entry point. A stream with an enabled
 * expression on an effect parameter goes through evaluate, which pushes a Frame and runs the
 * engine with this object as the scope; every scope call reads the top frame for its composition,
 * layer and time. Reading another parameter re-enters value() through readParam and nests frames,
 * and a stream already on the stack marks a cycle. Failures are cached in failed_ until the
 * outermost evaluation ends (or the last hold is released), and each distinct message is recorded
 * once in failures_.
 */
#include "expressions/Evaluator.h"

#include <cmath>
#include <utility>

namespace msv::host {

// The expression text is kept in its own field and is not part of this message.
std::string ExpressionFailure::text() const {
    return "layer \"" + layer + "\", effect \"" + effect + "\", parameter \"" + parameter + "\": " + error;
}

namespace expressions {

namespace {

// What a layer is called in expressions: its name, or its source's name when it has none.
const std::string &layerName(const Layer &l) { return l.name.empty() ? l.sourceName : l.name; }

// Inverse of a 4×4 matrix by Gauss-Jordan elimination with partial pivoting; false when singular.
bool invert(const A_Matrix4 &m, A_Matrix4 &out) {
    // Builds the augmented matrix [m | I]; once the left half is reduced to the identity, the
    // right half holds the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.mat[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        }
        // A pivot below 1e-12 counts as zero, so nearly singular matrices are rejected as well as
        // exactly singular ones.
        if (std::abs(a[pivot][c]) < 1e-12) return false;
        if (pivot != c) std::swap(a[pivot], a[c]);
        const double d = a[c][c];
        // d is read before this loop because the loop overwrites a[c][c]; afterwards the pivot is
        // 1.
        for (double &x : a[c]) x /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out.mat[i][j] = a[i][j + 4];
    }
    return true;
}

// Accepts only finite whole numbers from 1 to limit: with limit 3, 2.0 gives 2, while 2.5, 0, 4
// and NaN fail. A limit of 0 rejects everything.
bool wholeIndex(double index, long limit, long &out) {
    if (!std::isfinite(index) || index != std::floor(index) || index < 1 || index > static_cast<double>(limit)) {
        return false;
    }
    out = static_cast<long>(index);
    return true;
}

// Parameters whose value is one number: sliders, angles, checkboxes and popups.
bool isNumber(PF_ParamType type) {
    switch (type) {
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP: return true;
    default: return false;
    }
}

// Describes a value for error messages, e.g. "an array of 3".
std::string shape(const Value &v) {
    return v.isArray ? "an array of " + std::to_string(v.size) : std::string("a number");
}

}  // namespace

Evaluator::Evaluator(Project &project, Engine::Limits limits) : project_(project), engine_(limits) {}

AEGP_StreamVal Evaluator::value(Stream &stream, const A_Time &time) {
    // Expressions on streams that are not effect parameters are not run here; they get the stored
    // value.
    if (!stream.expressionEnabled() || stream.expression().empty() || stream.owner() != Stream::Owner::EffectParam) {
        return stream.value();
    }
    // This must be taken before evaluate pushes its frame, since nested calls arrive through
    // value() too.
    const bool outermost = frames_.empty();
    const AEGP_StreamVal v = evaluate(stream, time);
    // Failures are remembered only for one outermost evaluation, unless a hold keeps them longer.
    if (outermost && holds_ == 0) failed_.clear();
    return v;
}

void Evaluator::release() {
    // Does nothing when no hold is active; the last release clears the failure cache.
    if (holds_ > 0 && --holds_ == 0) failed_.clear();
}

AEGP_StreamVal Evaluator::evaluate(Stream &stream, A_Time time) {
    // The key includes the expression text and the time, so an edited expression or a different
    // frame is not served from the cache.
    const auto key = [&] { return Failed{&stream, stream.expression(), time.value, time.scale}; };
    // A cached failure returns the stored value without running the engine or reporting again.
    if (!failed_.empty() && failed_.count(key())) return stream.value();
    std::string error;
    AEGP_StreamVal result = stream.value();
    Value probe;
    ErrorText probeError;
    // The probe rejects parameter types that toValue cannot read before any engine work is done.
    if (!toValue(stream, stream.value(), probe, probeError)) {
        report(stream, std::string("expressions are not evaluated on this parameter: ") + probeError.text);
        return result;
    }
    // Nothing in the project changes while an expression runs, so the camera found once serves the
    // whole evaluation (nested ones included) instead of a walk over the layers per conversion.
    if (frames_.empty()) camera_ = {};
    frames_.push_back({&stream, time, false, false});
    const Outcome o = engine_.evaluate(stream.expression(), *this);
    // The flags must be read before pop_back destroys the frame.
    const bool inCycle = frames_.back().inCycle;
    const bool contextual = frames_.back().contextual;
    frames_.pop_back();
    // A cycle takes precedence over the engine's own error, which would only repeat the message
    // thrown by readParam.
    if (inCycle) {
        error = "circular reference: the expression reads its own parameter, directly or through others";
    } else if (!o.ok) {
        error = o.error;
    } else if (!fromValue(stream, o.value, result, error)) {
        result = stream.value();
    }
    if (!error.empty()) {
        // Contextual failures (cycles, nesting depth) depend on the chain of callers, so they are
        // not cached: the same stream reached another way may succeed.
        if (!contextual) failed_.insert(key());
        report(stream, std::move(error));
        return stream.value();
    }
    // Success forgets the last reported message, so the same error is reported again if it comes
    // back later.
    reported_.erase({&stream, stream.expression()});
    return result;
}

void Evaluator::report(Stream &stream, std::string error) {
    // The first error for a stream and expression is recorded. An identical repeat is dropped, and
    // a changed message replaces the stored one and is recorded again.
    auto [it, first] = reported_.try_emplace({&stream, stream.expression()}, error);
    if (!first) {
        if (it->second == error) return;
        it->second = error;
    }
    ExpressionFailure f;
    f.layer = layerName(stream.layer());
    // A stream with no effect gives an empty effect name.
    f.effect = stream.effect() ? stream.effect()->installed().name() : std::string();
    f.parameter = stream.name();
    f.expression = stream.expression();
    f.error = std::move(error);
    failures_.push_back(std::move(f));
}

bool Evaluator::toValue(const Stream &stream, const AEGP_StreamVal &v, Value &out, ErrorText &error) {
    if (isNumber(stream.paramType())) {
        out = Value::number(v.one_d);
        return true;
    }
    switch (stream.paramType()) {
    case PF_Param_COLOR: out = Value::array({v.color.red, v.color.green, v.color.blue, v.color.alpha}); return true;
    case PF_Param_POINT: out = Value::array({v.two_d.x, v.two_d.y}); return true;
    default: error.set("parameter \"" + stream.name() + "\" has no value an expression can read"); return false;
    }
}

// Only the elements in use are checked: size elements for an array, v[0] for a number.
bool Evaluator::fromValue(const Stream &stream, const Value &v, AEGP_StreamVal &out, std::string &error) {
    for (int i = 0; i < (v.isArray ? v.size : 1); ++i) {
        if (!std::isfinite(v.v[i])) {
            error = "the result is not a finite number";
            return false;
        }
    }
    // Starting from the stored value keeps every field this conversion does not write.
    out = stream.value();
    const PF_ParamDef &def = stream.def();
    if (isNumber(stream.paramType())) {
        if (v.isArray) {
            error = "the result must be a number, not " + shape(v);
            return false;
        }
        double x = v.v[0];
        // Only PF_Param_SLIDER is rounded; fixed and float sliders and angles keep fractions.
        if (stream.paramType() == PF_Param_SLIDER) x = std::round(x);
        if (stream.paramType() == PF_Param_CHECKBOX) x = x != 0 ? 1 : 0;
        if (stream.paramType() == PF_Param_POPUP) {
            x = std::round(x);
            // Popup items are 1-based: with 3 choices, 3.4 rounds to 3 and is accepted, while 0.4
            // rounds to 0 and is rejected.
            if (x < 1 || x > def.u.pd.num_choices) {
                error = "the result " + std::to_string(static_cast<long long>(x)) + " is not one of the popup's " +
                        std::to_string(def.u.pd.num_choices) + " items";
                return false;
            }
        }
        out.one_d = x;
        return true;
    }
    switch (stream.paramType()) {
    case PF_Param_COLOR:
        if (!v.isArray || v.size != 4) {
            error = "the result must be a colour, an array of 4 numbers, not " + shape(v);
            return false;
        }
        // The colour aggregate takes alpha first, so the Value's [r, g, b, a] is rotated into that
        // order.
        out.color = {v.v[3], v.v[0], v.v[1], v.v[2]};
        return true;
    case PF_Param_POINT:
        if (!v.isArray || v.size != 2) {
            error = "the result must be a point, an array of 2 numbers, not " + shape(v);
            return false;
        }
        out.two_d.x = v.v[0];
        out.two_d.y = v.v[1];
        return true;
    default: error = "this parameter's type takes no expression result"; return false;
    }
}

// ---- What an expression sees ---------------------------------------------------------------------

Composition &Evaluator::thisComp() const { return frames_.back().stream->layer().comp(); }

// Ids are looked up in the current frame's composition; a layer removed since it was looked up
// fails here.
Layer *Evaluator::layerById(long id, ErrorText &error) const {
    if (Layer *l = thisComp().layerWithId(static_cast<A_long>(id))) return l;
    error.set("the layer no longer exists");
    return nullptr;
}

// effect is the 0-based position produced by effectByName or effectByIndex.
EffectInstance *Evaluator::effectOf(long layer, int effect, ErrorText &error) const {
    Layer *l = layerById(layer, error);
    if (!l) return nullptr;
    if (effect < 0 || static_cast<std::size_t>(effect) >= l->effects().size()) {
        error.set("the effect no longer exists");
        return nullptr;
    }
    return l->effects()[static_cast<std::size_t>(effect)].get();
}

bool Evaluator::layerByName(std::string_view name, long &layer, ErrorText &error) noexcept {
    Composition &comp = thisComp();
    // Layers are 1-based, and when two layers share a name the lowest index wins.
    for (int i = 1; i <= comp.layerCount(); ++i) {
        if (layerName(comp.layer(i)) == name) {
            layer = comp.layer(i).id();
            return true;
        }
    }
    error.set("Layer named \"" + std::string(name) + "\" is missing or does not exist");
    return false;
}

bool Evaluator::layerByIndex(double index, long &layer, ErrorText &error) noexcept {
    Composition &comp = thisComp();
    long i = 0;
    if (!wholeIndex(index, comp.layerCount(), i)) {
        error.set("layer index out of range: the composition has " + std::to_string(comp.layerCount()) + " layers");
        return false;
    }
    layer = comp.layer(static_cast<int>(i)).id();
    return true;
}

bool Evaluator::effectByName(long layer, std::string_view name, int &effect, ErrorText &error) noexcept {
    Layer *l = layerById(layer, error);
    if (!l) return false;
    // When two effects share a name, the first in stack order wins.
    for (std::size_t i = 0; i < l->effects().size(); ++i) {
        if (l->effects()[i]->installed().name() == name) {
            effect = static_cast<int>(i);
            return true;
        }
    }
    error.set("Effect named \"" + std::string(name) + "\" is missing or does not exist on layer \"" + layerName(*l) +
              "\"");
    return false;
}

bool Evaluator::effectByIndex(long layer, double index, int &effect, ErrorText &error) noexcept {
    Layer *l = layerById(layer, error);
    if (!l) return false;
    long i = 0;
    if (!wholeIndex(index, static_cast<long>(l->effects().size()), i)) {
        error.set("effect index out of range on layer \"" + layerName(*l) + "\"");
        return false;
    }
    // The expression's 1-based index becomes a 0-based position: index 1 gives effect 0.
    effect = static_cast<int>(i - 1);
    return true;
}

bool Evaluator::readParam(EffectInstance &effect, PF_ParamIndex index, Value &out, ErrorText &error) {
    Stream &s = effect.stream(index);
    // A stream that is already on the frame stack is being evaluated further out, so reading it
    // would recurse forever.
    for (Frame &f : frames_) {
        if (f.stream != &s) continue;
        // Every expression from the first read of this stream on is part of the cycle.
        for (Frame *g = &f; g <= &frames_.back(); ++g) g->inCycle = true;
        // Every frame is marked contextual so that no level caches this failure.
        for (Frame &g : frames_) g.contextual = true;
        error.set("circular reference to parameter \"" + s.name() + "\"");
        return false;
    }
    if (frames_.size() >= kMaxNesting) {
        for (Frame &g : frames_) g.contextual = true;
        error.set("expressions nest too deeply");
        return false;
    }
    // Checks that the target can be read before running its expression, so an unreadable type
    // fails without nested work.
    if (!toValue(s, s.value(), out, error)) return false;
    // Evaluates the target at the current frame's time, which may push a nested frame.
    return toValue(s, value(s, frames_.back().time), out, error);
}

bool Evaluator::paramByName(long layer, int effect, std::string_view name, Value &out, ErrorText &error) noexcept {
    EffectInstance *e = effectOf(layer, effect, error);
    if (!e) return false;
    // The loop starts at 1, so parameter index 0 is never matched by name.
    for (PF_ParamIndex i = 1; i < e->paramCount(); ++i) {
        if (e->stream(i).name() == name) return readParam(*e, i, out, error);
    }
    error.set("Property named \"" + std::string(name) + "\" is missing or does not exist on effect \"" +
              e->installed().name() + "\"");
    return false;
}

bool Evaluator::paramByIndex(long layer, int effect, double index, Value &out, ErrorText &error) noexcept {
    EffectInstance *e = effectOf(layer, effect, error);
    if (!e) return false;
    long i = 0;
    // The limit is paramCount() - 1, so expression index i maps straight to stream i: with
    // paramCount 4, indices 1 to 3 are valid.
    if (!wholeIndex(index, e->paramCount() - 1, i)) {
        error.set("parameter index out of range on effect \"" + e->installed().name() + "\"");
        return false;
    }
    return readParam(*e, static_cast<PF_ParamIndex>(i), out, error);
}

bool Evaluator::layerProperty(long layer, LayerProperty which, Value &out, ErrorText &error) noexcept {
    Layer *l = layerById(layer, error);
    if (!l) return false;
    const Transform &t = l->transform;
    // 3D layers give [x, y, z] and 2D layers [x, y]; orientation is always three numbers, and
    // Rotation is the z rotation.
    const auto point = [&](const A_FloatPoint3 &p) {
        return l->is3D ? Value::array({p.x, p.y, p.z}) : Value::array({p.x, p.y});
    };
    switch (which) {
    case LayerProperty::AnchorPoint: out = point(t.anchor); break;
    case LayerProperty::Position: out = point(t.position); break;
    case LayerProperty::Scale: out = point(t.scale); break;
    case LayerProperty::Orientation: out = Value::array({t.orientation.x, t.orientation.y, t.orientation.z}); break;
    case LayerProperty::RotationX: out = Value::number(t.rotation.x); break;
    case LayerProperty::RotationY: out = Value::number(t.rotation.y); break;
    case LayerProperty::Rotation: out = Value::number(t.rotation.z); break;
    default: error.set("no such layer property"); return false;
    }
    return true;
}

bool Evaluator::toSpace(long layer, bool comp, const Value &point, Value &out, ErrorText &error) noexcept {
    Layer *l = layerById(layer, error);
    if (!l) return false;
    // A 2-element point gets z = 0.
    const A_FloatPoint3 p{point.v[0], point.v[1], point.size > 2 ? point.v[2] : 0};
    const A_FloatPoint3 w = transformPoint(p, l->toWorld());
    // toWorld, and toComp on a 2D layer, return the world point as three numbers.
    if (!comp || !l->is3D) {
        out = Value::array({w.x, w.y, w.z});
        return true;
    }
    Composition &c = l->comp();
    // The active camera is looked up once per composition per outermost evaluation.
    if (camera_.comp != &c) camera_ = {&c, c.activeCamera()};
    const Layer *cam = camera_.layer;
    A_Matrix4 worldToCamera;
    if (!invert(c.cameraMatrix(cam), worldToCamera)) {
        error.set("the camera's transform cannot be inverted");
        return false;
    }
    const A_FloatPoint3 v = transformPoint(w, worldToCamera);
    // Points at or behind the camera plane are rejected before the division by v.z.
    if (v.z <= 0) {
        error.set("the point lies behind the camera");
        return false;
    }
    const double zoom = c.cameraZoom(cam);
    // Perspective projection around the composition centre: with zoom 1000, v = (100, 0, 2000) and
    // width 1920, x = 960 + 1000·100/2000 = 1010, and the third element is 2000 − 1000 = 1000.
    out = Value::array({c.width / 2.0 + zoom * v.x / v.z, c.height / 2.0 + zoom * v.y / v.z, v.z - zoom});
    return true;
}

long Evaluator::thisLayer() noexcept { return frames_.back().stream->layer().id(); }

// Gives the stored value, not the expression's result; evaluate's probe has already checked that
// the type is readable.
Value Evaluator::ownValue() noexcept {
    Stream &s = *frames_.back().stream;
    Value v;
    ErrorText ignored;
    toValue(s, s.value(), v, ignored);
    return v;
}

double Evaluator::timeSeconds() noexcept {
    const A_Time &t = frames_.back().time;
    // A zero scale yields 0 instead of dividing; value 48 at scale 24 gives 2 seconds.
    return t.scale ? static_cast<double>(t.value) / t.scale : 0;
}

}  // namespace expressions
}  // namespace msv::host
