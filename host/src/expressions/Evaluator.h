// Parameter values after expressions: runs a stream's enabled expression against the project at the
// time asked for, reading other streams after their own expressions (so a chain of links resolves in
// dependency order), turns the result into the stream's type, and falls back to the stream's own value
// when the expression fails, reporting that once per stream.
#pragma once

#include "expressions/Engine.h"
#include "msv_host/Host.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace msv::host::expressions {

class Evaluator final : public Scope {
public:
    explicit Evaluator(Project &project, Engine::Limits limits = {});

    // The stream's value after its expression at that time (composition time = layer time here).
    AEGP_StreamVal value(Stream &stream, const A_Time &time);
    // The value as an expression reads it: a number, or an array for colours ([r, g, b, a]) and points.
    static bool toValue(const Stream &stream, const AEGP_StreamVal &v, Value &out, ErrorText &error);
    // An expression's result in the stream's type; false with the reason when it does not fit.
    static bool fromValue(const Stream &stream, const Value &v, AEGP_StreamVal &out, std::string &error);

    const std::vector<ExpressionFailure> &failures() const { return failures_; }
    Engine &engine() { return engine_; }

    // Scope
    bool layerByName(std::string_view name, long &layer, ErrorText &error) noexcept override;
    bool layerByIndex(double index, long &layer, ErrorText &error) noexcept override;
    bool effectByName(long layer, std::string_view name, int &effect, ErrorText &error) noexcept override;
    bool effectByIndex(long layer, double index, int &effect, ErrorText &error) noexcept override;
    bool paramByName(long layer, int effect, std::string_view name, Value &out, ErrorText &error) noexcept override;
    bool paramByIndex(long layer, int effect, double index, Value &out, ErrorText &error) noexcept override;
    bool layerProperty(long layer, LayerProperty which, Value &out, ErrorText &error) noexcept override;
    bool toSpace(long layer, bool comp, const Value &point, Value &out, ErrorText &error) noexcept override;
    long thisLayer() noexcept override;
    Value ownValue() noexcept override;
    double timeSeconds() noexcept override;

private:
    struct Frame {
        Stream *stream;
        A_Time time;
        bool inCycle;
    };
    static constexpr std::size_t kMaxNesting = 64;

    AEGP_StreamVal evaluate(Stream &stream, const A_Time &time);
    bool readParam(EffectInstance &effect, PF_ParamIndex index, Value &out, ErrorText &error);
    Composition &thisComp() const;
    Layer *layerById(long id, ErrorText &error) const;
    EffectInstance *effectOf(long layer, int effect, ErrorText &error) const;
    void report(Stream &stream, std::string error);

    Project &project_;
    Engine engine_;
    std::vector<Frame> frames_;
    struct CameraSeen {
        const Composition *comp = nullptr;
        const Layer *layer = nullptr;
    };
    CameraSeen camera_;  // the active camera of `comp`, valid for the evaluation under way
    std::vector<ExpressionFailure> failures_;
    std::set<std::pair<const Stream *, std::string>> reported_;  // (stream, expression) already reported
};

}  // namespace msv::host::expressions
