// The JavaScript engine that runs parameter expressions. Everything the expression language offers
// beyond plain JavaScript (thisComp, layers, effects, value, toComp, ...) is answered by a Scope that
// the caller supplies; the engine knows nothing of the project.
//
// Duktape reports errors by longjmp, so every call into it happens inside a protected call made from
// plain C-style code, and the scope's answers are plain records: no C++ object with a destructor is
// ever alive across a jump.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace msv::host::expressions {

// A number, or an array of up to kMaxSize numbers (points, colours as [r, g, b, a]).
struct Value {
    static constexpr int kMaxSize = 4;
    bool isArray = false;
    int size = 0;  // elements of an array
    double v[kMaxSize] = {};

    static Value number(double x) {
        Value r;
        r.v[0] = x;
        return r;
    }
    static Value array(std::initializer_list<double> xs) {
        Value r;
        r.isArray = true;
        for (double x : xs) {
            if (r.size < kMaxSize) r.v[r.size++] = x;
        }
        return r;
    }
};

// Where a scope writes why a look-up failed; the text becomes the JavaScript error's message.
struct ErrorText {
    char text[256] = {};
    void set(std::string_view message);
};

// The layer transform properties an expression can read by name.
enum class LayerProperty { AnchorPoint, Position, Scale, Orientation, RotationX, RotationY, Rotation };

// The project as one evaluation sees it. Layers are named by id, effects by their position (0-based)
// on a layer. Every call returns false with a message when what is asked for does not exist. Calls
// must not throw.
class Scope {
public:
    virtual ~Scope() = default;
    virtual bool layerByName(std::string_view name, long &layer, ErrorText &error) noexcept = 0;
    virtual bool layerByIndex(double index, long &layer, ErrorText &error) noexcept = 0;
    virtual bool effectByName(long layer, std::string_view name, int &effect, ErrorText &error) noexcept = 0;
    virtual bool effectByIndex(long layer, double index, int &effect, ErrorText &error) noexcept = 0;
    // A parameter's value after its own expression, by display name or 1-based index.
    virtual bool paramByName(long layer, int effect, std::string_view name, Value &out, ErrorText &error) noexcept = 0;
    virtual bool paramByIndex(long layer, int effect, double index, Value &out, ErrorText &error) noexcept = 0;
    virtual bool layerProperty(long layer, LayerProperty which, Value &out, ErrorText &error) noexcept = 0;
    // A layer-space point into composition (toComp) or world (toWorld) space.
    virtual bool toSpace(long layer, bool comp, const Value &point, Value &out, ErrorText &error) noexcept = 0;
    virtual long thisLayer() noexcept = 0;
    virtual Value ownValue() noexcept = 0;  // `value`: the stream's own value
    virtual double timeSeconds() noexcept = 0;
};

struct Outcome {
    bool ok = false;
    Value value;
    std::string error;  // "SyntaxError: ..." and the like when !ok
};

class Engine {
public:
    // Time allowed for one evaluation's own work (what the nested evaluations it waits for spend is
    // theirs), and the heap's limit.
    struct Limits {
        std::chrono::milliseconds time{250};
        std::size_t memoryBytes = std::size_t{64} << 20;
    };

    Engine();
    explicit Engine(Limits limits);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Runs an expression's text (compiled once per distinct text) against the scope. Evaluations may
    // nest: a scope may evaluate another expression while answering a call. Each runs with a global
    // object of its own over frozen built-ins, so nothing one expression does is seen by another or by
    // the engine; a nested evaluation that runs out of time fails alone.
    Outcome evaluate(std::string_view text, Scope &scope);

    // How many distinct texts have been compiled since the engine started, and how many evaluations
    // have run (nested ones included); for tests and benchmarks.
    std::size_t compiledCount() const;
    std::size_t evaluatedCount() const;
    // Raises a fatal error inside the engine as Duktape would on an internal failure; the engine must
    // recover and stay usable. For tests.
    bool raiseFatalForTesting();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace msv::host::expressions
