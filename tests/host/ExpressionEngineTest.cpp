// The expression engine on its own, against a small scope written here: what the language yields,
// how failures come back, and that nothing an expression does can hang or break the engine.
#include "expressions/Engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace msv::host::expressions;

namespace {

// One layer "Master" (id 7, index 1) with one effect "Fog" whose parameters are "Level" (1) = 400 and
// "Tint" (2) = [0.25, 0.5, 0.75, 1]; the layer being evaluated is id 3, its own value 12.
class FakeScope : public Scope {
public:
    Engine *engine = nullptr;
    std::string levelExpression;  // when set, "Level" is evaluated through it (a nested evaluation)

    bool layerByName(std::string_view name, long &layer, ErrorText &error) noexcept override {
        if (name != "Master") return error.set("no layer named " + std::string(name)), false;
        layer = 7;
        return true;
    }
    bool layerByIndex(double index, long &layer, ErrorText &error) noexcept override {
        if (index != 1) return error.set("no layer at that index"), false;
        layer = 7;
        return true;
    }
    bool effectByName(long layer, std::string_view name, int &effect, ErrorText &error) noexcept override {
        if (layer != 7 || name != "Fog") return error.set("no such effect"), false;
        effect = 0;
        return true;
    }
    bool effectByIndex(long layer, double index, int &effect, ErrorText &error) noexcept override {
        if (layer != 7 || index != 1) return error.set("no such effect"), false;
        effect = 0;
        return true;
    }
    bool paramByName(long layer, int effect, std::string_view name, Value &out, ErrorText &error) noexcept override {
        if (name == "Level") return paramByIndex(layer, effect, 1, out, error);
        if (name == "Tint") return paramByIndex(layer, effect, 2, out, error);
        error.set("no such parameter");
        return false;
    }
    bool paramByIndex(long, int, double index, Value &out, ErrorText &error) noexcept override {
        if (index == 1) {
            if (levelExpression.empty()) {
                out = Value::number(400);
                return true;
            }
            const Outcome o = engine->evaluate(levelExpression, *this);
            if (!o.ok) return error.set(o.error), false;
            out = o.value;
            return true;
        }
        if (index == 2) {
            out = Value::array({0.25, 0.5, 0.75, 1});
            return true;
        }
        error.set("no such parameter");
        return false;
    }
    bool layerProperty(long layer, LayerProperty which, Value &out, ErrorText &) noexcept override {
        // Distinct numbers per layer and property, so that a mix-up shows.
        out = Value::number(layer * 100 + static_cast<int>(which));
        return true;
    }
    bool toSpace(long layer, bool comp, const Value &p, Value &out, ErrorText &) noexcept override {
        const double shift = comp ? 1000 : 2000;
        out = Value::array({p.v[0] + shift + layer, p.v[1] + shift, p.size > 2 ? p.v[2] : -1});
        return true;
    }
    long thisLayer() noexcept override { return 3; }
    Value ownValue() noexcept override { return Value::number(12); }
    double timeSeconds() noexcept override { return 2.5; }
};

class ExpressionEngineTest : public ::testing::Test {
protected:
    Engine engine{Engine::Limits{std::chrono::milliseconds(200), std::size_t{16} << 20}};
    FakeScope scope;
    void SetUp() override { scope.engine = &engine; }
    Outcome run(const std::string &text) { return engine.evaluate(text, scope); }
};

void expectValue(const Outcome &o, const Value &want) {
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value.isArray, want.isArray);
    if (!want.isArray) {
        EXPECT_DOUBLE_EQ(o.value.v[0], want.v[0]);
        return;
    }
    ASSERT_EQ(o.value.size, want.size);
    for (int i = 0; i < want.size; ++i) EXPECT_DOUBLE_EQ(o.value.v[i], want.v[i]) << "element " << i;
}

struct YieldCase {
    const char *text;
    Value want;
};

TEST_F(ExpressionEngineTest, EachConstructYieldsItsValue) {
    const YieldCase cases[] = {
        {"1 + 2", Value::number(3)},
        {"value", Value::number(12)},
        {"value * 2;", Value::number(24)},
        {"true", Value::number(1)},
        {"[1, 2, 3]", Value::array({1, 2, 3})},
        {"time", Value::number(2.5)},
        // The last expression statement's value is the result, also out of a try block.
        {"var a = 5; a + 1", Value::number(6)},
        {"try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (err) {value;}", Value::number(400)},
        {"thisComp.layer(1).effect(1)(1)", Value::number(400)},
        {"thisComp.layer(\"Master\").effect(\"Fog\")(\"Tint\")", Value::array({0.25, 0.5, 0.75, 1})},
        {"thisComp.layer(\"Master\").effect(\"Fog\")(2)[2]", Value::number(0.75)},
        // The fallback of the link texts: no such layer, so the catch yields the own value.
        {"try {thisComp.layer(\"Gone\").effect(\"Fog\")(\"Level\")} catch (err) {value;}", Value::number(12)},
        {"try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Nope\")} catch (err) {value;}", Value::number(12)},
        // Own layer (id 3): toComp shifts by 1000 + id on x, toWorld by 2000 (see FakeScope).
        {"try{toComp([0,0,0])[0]} catch (err) {value;}", Value::number(1003)},
        {"toWorld([5,6,7])", Value::array({2008, 2006, 7})},
        {"toWorld([5,6])[2]", Value::number(-1)},
        {"thisComp.layer(\"Master\").toWorld([0,0,0])[0]", Value::number(2007)},
        // Properties: layer × 100 + the property's position in the list.
        {"anchorPoint", Value::number(300)},
        {"position", Value::number(301)},
        {"scale", Value::number(302)},
        {"orientation", Value::number(303)},
        {"rotationX", Value::number(304)},
        {"rotationY", Value::number(305)},
        {"rotation", Value::number(306)},
        {"thisComp.layer(\"Master\").rotation", Value::number(706)},
        {"thisLayer.position", Value::number(301)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        expectValue(run(c.text), c.want);
    }
}

struct FailCase {
    const char *text;
    const char *errorHas;
};

TEST_F(ExpressionEngineTest, FailuresComeBackWithTheirText) {
    const FailCase cases[] = {
        {"1 +", "SyntaxError"},
        {"try {", "SyntaxError"},
        {"throw new Error('broken link')", "broken link"},
        {"noSuchName", "ReferenceError"},
        {"thisComp.layer(\"Gone\")", "no layer named Gone"},
        {"thisComp.layer(\"Master\").effect(\"Fog\")(\"Nope\")", "no such parameter"},
        {"thisComp.layer({})", "layer() takes"},
        {"'text'", "neither a number nor an array"},
        {"undefined", "no value"},
        {"var x = 1;", "no value"},
        {"[1, 'a']", "not a number"},
        {"[1, 2, 3, 4, 5]", "1 to 4 numbers"},
        {"[]", "1 to 4 numbers"},
        {"toComp(5)", "toComp() takes a point"},
        {"toWorld([1])", "toWorld() takes a point"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = run(c.text);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find(c.errorHas), std::string::npos) << o.error;
    }
}

TEST_F(ExpressionEngineTest, EndlessWorkIsStoppedEvenInsideTry) {
    for (const char *text : {"while (true) {}", "try { for (;;) {} } catch (err) { value; }",
                             "for (;;) { try { for (;;) {} } catch (e) {} }"}) {
        SCOPED_TRACE(text);
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = run(text);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find("longer than 200 ms"), std::string::npos) << o.error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    expectValue(run("value + 1"), Value::number(13));  // the next evaluation gets its full time again
}

TEST_F(ExpressionEngineTest, RunawayMemoryIsStopped) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run("var a = []; for (;;) a.push(new Array(10000).join('x') + a.length);");
    EXPECT_FALSE(o.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    expectValue(run("value"), Value::number(12));
}

TEST_F(ExpressionEngineTest, EachTextIsCompiledOnce) {
    for (int i = 0; i < 50; ++i) expectValue(run("value + 1"), Value::number(13));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(run("1 +").ok);
    EXPECT_EQ(engine.compiledCount(), 2u);
}

// What a hostile expression does to the language, to the names the host adds or to its own global
// stays with it: each attack below runs on an engine that has already run the probes, and then every
// probe must give what it gave before. Some attacks use the host's names afterwards, to show that the
// engine's own code is untouched even within the expression that attacked.
struct Hostile {
    const char *text;
    std::optional<double> yields;  // none: the attack itself fails (a frozen object refuses it)
};

TEST_F(ExpressionEngineTest, NoExpressionChangesWhatOthersOrTheEngineSee) {
    const YieldCase probes[] = {
        {"try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (err) {value;}", Value::number(400)},
        {"thisComp.layer(1).effect(1)(\"Tint\")", Value::array({0.25, 0.5, 0.75, 1})},
        {"value", Value::number(12)},
        {"try{toComp([0,0,0])[0]} catch (err) {value;}", Value::number(1003)},
        {"position + time", Value::number(303.5)},
        {"Math.floor(2.5) + [1, 2].map(function (x) { return x * 2; })[1] + Object.keys({a: 1}).length",
         Value::number(7)},
        {"(function (a) { return a + this.b; }).call({b: 1}, 5) + Math.max.apply(null, [3, 4])", Value::number(10)},
        {"String(12).length + Number('3') + JSON.parse('[8]')[0]", Value::number(13)},
        // Nothing an earlier expression declared or assigned is there.
        {"typeof leaked + typeof leakedToo + typeof implicit + typeof pinned + typeof f === "
         "'undefinedundefinedundefinedundefinedundefined'",
         Value::number(1)},
        {"typeof Duktape === 'undefined'", Value::number(1)},
        {"Object.getPrototypeOf(this) !== null && Object.isExtensible(this)", Value::number(1)},
    };
    const Hostile attacks[] = {
        {"Object.defineProperty = null; 2.5", 2.5},
        {"Object.defineProperty = null; thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")", 400},
        {"Object = null; Array = null; Math = null; JSON = null; String = null; 0", 0},
        {"var O = Object; O.defineProperty(this, 'Object', {value: null}); O.defineProperty(this, 'Math', {value: "
         "null}); "
         "thisComp.layer(1).effect(1)(1)",
         400},
        {"Object.prototype.get = function () {}; Object.prototype.set = function () {}; 0", 0},
        {"Object.defineProperty(Object.prototype, 'get', {value: function () {}})", std::nullopt},
        {"Array.prototype.push = null; Array.prototype.map = null; Array.prototype.length = 3; 0", 0},
        {"Object.defineProperty(Array.prototype, '0', {set: function () { throw 1; }}); 0", std::nullopt},
        {"Array.prototype[1] = 5; thisComp.layer(1).effect(1)(\"Tint\")[1]", 0.5},
        {"Math.floor = function () { return 99; }; Math.max = null; Math.floor(2.5)", 2},
        {"delete Math.floor; typeof Math.floor === 'function'", 1},
        {"Function.prototype.call = null; Function.prototype.apply = null; Function.prototype.bind = null; 0", 0},
        {"Function.prototype.call = null; toComp([0, 0, 0])[0]", 1003},
        {"thisComp = null; toComp = null; effect = null; thisComp.layer(1).effect(1)(1)", 400},
        {"Object.defineProperty(this, 'thisComp', {value: null}); thisComp === null", 1},
        {"delete thisComp; typeof thisComp === 'object'", 1},
        {"value = 99; value", 12},
        {"Object.defineProperty(this, 'value', {value: 99}); value", 99},
        {"var value = 5; var position = 6; 0", 0},
        {"var leaked = 1; this.leakedToo = 2; implicit = 3; function f() {} "
         "Object.defineProperty(this, 'pinned', {value: 4}); leaked + leakedToo + implicit + pinned",
         10},
        {"Object.setPrototypeOf(this, null); 0", 0},
        {"Object.preventExtensions(this); 0", 0},
        {"Object.freeze = null; Reflect.ownKeys = null; Object.getOwnPropertyDescriptor = null; 0", 0},
        {"String.prototype.toString = null; Number.prototype.valueOf = null; Error.prototype.toString = null; 0", 0},
        {"Object.getPrototypeOf(thisComp).hack = 1; 0", 0},
        {"thisComp.layer(1).constructor.prototype.toComp = null; thisComp.layer(1).toComp([0, 0])[0]", 1007},
        {"Object.getOwnPropertyDescriptor(Object.getPrototypeOf(this), 'value').get.hack = 1; 0", 0},
        {"(0, eval)('var leaked = 1'); new Function('implicit = 2')(); 0", 0},
    };
    for (const auto &p : probes) expectValue(run(p.text), p.want);
    for (const auto &a : attacks) {
        SCOPED_TRACE(a.text);
        const Outcome o = run(a.text);
        if (a.yields) {
            expectValue(o, Value::number(*a.yields));
        } else {
            EXPECT_FALSE(o.ok);
        }
        for (const auto &p : probes) {
            SCOPED_TRACE(p.text);
            expectValue(run(p.text), p.want);
        }
    }
}

// Nor can an expression reach an expression it reads, or be reached by it: the nested one runs with
// its own global, and its reader gets its own back afterwards.
TEST_F(ExpressionEngineTest, ANestedExpressionAndItsReaderDoNotSeeEachOthersNames) {
    scope.levelExpression = "var mine = 30; typeof yours === 'undefined' ? mine : -1";
    expectValue(run("var yours = 1; thisComp.layer(1).effect(1)(1) + (typeof mine === 'undefined' ? yours : -100)"),
                Value::number(31));
    expectValue(run("var yours = 1; thisComp.layer(1).effect(1)(1); (0, eval)('typeof yours') === 'number'"),
                Value::number(1));
    scope.levelExpression = "Object.defineProperty(this, 'value', {value: 0}); Math.floor = null; value";
    expectValue(run("thisComp.layer(1).effect(1)(1) + value + Math.floor(1.5)"), Value::number(13));
}

TEST_F(ExpressionEngineTest, AnExpressionMayReadAnotherExpressionsResult) {
    scope.levelExpression = "value * 3";  // 36
    expectValue(run("thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\") + 1"), Value::number(37));
    scope.levelExpression = "1 +";  // the nested failure is an error in the reading expression
    EXPECT_FALSE(run("thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")").ok);
    expectValue(run("try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (e) {value}"),
                Value::number(12));
    // A nested expression that runs out of time fails alone, like any other failed read: its reader
    // goes on (the time the nested one spent is not the reader's) and its catch gives the own value.
    scope.levelExpression = "while (true) {}";
    expectValue(run("try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (e) {value}"),
                Value::number(12));
    const Outcome o = run("thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")");
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("longer than"), std::string::npos) << o.error;
    expectValue(
        run("var n = 0; for (var i = 0; i < 2; ++i) { try { thisComp.layer(1).effect(1)(1); } catch (e) { ++n; } } n"),
        Value::number(2));
}

TEST_F(ExpressionEngineTest, AFatalErrorInsideTheEngineDoesNotEndTheHost) {
    expectValue(run("value"), Value::number(12));
    EXPECT_TRUE(engine.raiseFatalForTesting());
    // A fresh heap takes over, with every text compiled again on its first use.
    expectValue(run("value + 1"), Value::number(13));
    expectValue(run("thisComp.layer(1).effect(1)(1)"), Value::number(400));
}

}  // namespace
