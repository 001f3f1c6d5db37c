// Parameter values after expressions: runs a stream's enabled expression against the project at the
// time asked for, reading other streams after their own expressions (so a chain of links resolves in
// dependency order), turns the result into the stream's type, and falls back to the stream's own value
// when the expression fails, reporting that once per stream and reason.
//
// An expression that failed at a time is not run again at that time while the project is known to
// stay as it is: within one evaluation (nested ones included) and while a hold is open (the host opens
// one per render, the command line one per frame). Its readers take its fallback, as the failure did.
#pragma once

#include "expressions/Engine.h"
#include "msv_host/Host.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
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

    // Holds nest; failures are forgotten when the outermost ends (and after each evaluation made
    // outside any).
    void hold() { ++holds_; }
    void release();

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
        // What it read was refused for where it was read from (a cycle, the nesting limit), not for
        // what the project holds: its failure says nothing about another evaluation of it.
        bool contextual;
    };
    static constexpr std::size_t kMaxNesting = 64;

    AEGP_StreamVal evaluate(Stream &stream, A_Time time);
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
    // (stream, expression) -> the reason last reported for it.
    std::map<std::pair<const Stream *, std::string>, std::string> reported_;
    // Failures that hold while the project stays as it is: (stream, expression, time).
    struct Failed {
        const Stream *stream;
        std::string expression;
        A_long value;
        A_u_long scale;
        bool operator<(const Failed &o) const {
            return std::tie(stream, expression, value, scale) < std::tie(o.stream, o.expression, o.value, o.scale);
        }
    };
    std::set<Failed> failed_;
    int holds_ = 0;
};

}  // namespace msv::host::expressions
