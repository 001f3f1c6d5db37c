// The expression engine on its own, against a small scope written here: what the language yields,
// how failures come back, and that nothing an expression does can hang or break the engine.
#include "expressions/Engine.h"

#include <gtest/gtest.h>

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

TEST_F(ExpressionEngineTest, ExpressionsCannotRedefineWhatTheNextOneSees) {
    run("value = 99; thisComp = null; toComp = null; position = 5; Object.prototype.x = 1; 0");
    expectValue(run("value"), Value::number(12));
    expectValue(run("try{toComp([0,0,0])[0]} catch (err) {value;}"), Value::number(1003));
    expectValue(run("thisComp.layer(1).effect(1)(1)"), Value::number(400));
    expectValue(run("position"), Value::number(301));
}

TEST_F(ExpressionEngineTest, AnExpressionMayReadAnotherExpressionsResult) {
    scope.levelExpression = "value * 3";  // 36
    expectValue(run("thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\") + 1"), Value::number(37));
    scope.levelExpression = "1 +";  // the nested failure is an error in the reading expression
    EXPECT_FALSE(run("thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")").ok);
    expectValue(run("try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (e) {value}"),
                Value::number(12));
    scope.levelExpression = "while (true) {}";  // a nested endless loop stops the whole evaluation
    const Outcome o = run("try {thisComp.layer(\"Master\").effect(\"Fog\")(\"Level\")} catch (e) {value}");
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("longer than"), std::string::npos) << o.error;
}

TEST_F(ExpressionEngineTest, AFatalErrorInsideTheEngineDoesNotEndTheHost) {
    expectValue(run("value"), Value::number(12));
    EXPECT_TRUE(engine.raiseFatalForTesting());
    // A fresh heap takes over, with every text compiled again on its first use.
    expectValue(run("value + 1"), Value::number(13));
    expectValue(run("thisComp.layer(1).effect(1)(1)"), Value::number(400));
}

}  // namespace
