// The shared effect routines that need no host: the entry point's catch, the smart
// pre-render's rectangles and the smart render's shell, driven with callbacks of the test's own.
#include "EffectCommon.h"
#include "EffectEntry.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- Entry point ----------------------------------------------------------------------

// Throws what the command number names, or answers 7.
PF_Err throwingDispatch(PF_Cmd cmd, PF_InData *, PF_OutData *, PF_ParamDef *[], PF_LayerDef *, void *) {
    switch (cmd) {
    case 1: throw std::bad_alloc();
    case 2: throw static_cast<A_Err>(PF_Err_BAD_CALLBACK_PARAM);  // a suite the host cannot supply
    case 3: throw std::runtime_error("anything else");
    default: return 7;
    }
}

// Whatever a handler throws, running out of memory included, the command ends with 512.
TEST(EffectEntry, EveryExceptionBecomes512) {
    const auto entry = effect_common::EffectEntry<throwingDispatch>;
    EXPECT_EQ(entry(0, nullptr, nullptr, nullptr, nullptr, nullptr), 7);  // the handler's own result
    for (PF_Cmd throwing : {1, 2, 3}) {
        EXPECT_EQ(entry(throwing, nullptr, nullptr, nullptr, nullptr, nullptr), 512) << throwing;
    }
}

// The shared commands answer only About and global set-up and set-down; anything else an effect
// hands them is answered with 0 without a look at the records (null here, so a touch would crash).
TEST(CommonCommands, CommandsOutsideTheSharedThreeAreAnsweredWithZero) {
    const EffectIdentity identity{"Probe", 1, 2, 3, "probe", 0, 0, 0};
    const PF_Cmd others[] = {PF_Cmd_PARAMS_SETUP, PF_Cmd_SEQUENCE_SETUP, PF_Cmd_RENDER,
                             PF_Cmd_EVENT,        PF_Cmd_SMART_RENDER,   9999};
    for (PF_Cmd cmd : others)
        EXPECT_EQ(effect_common::CommonCommands(cmd, nullptr, nullptr, nullptr, nullptr, identity), PF_Err_NONE) << cmd;
}

// ---- Smart pre-render -----------------------------------------------------------------

struct Checkout {
    PF_Err err = PF_Err_NONE;
    PF_LRect result{};
    PF_LRect maxResult{};
    // What the routine asked for.
    int calls = 0;
    PF_ParamIndex index = -1;
    A_long checkoutId = -1;
    PF_RenderRequest request{};
    A_long time = 0, timeStep = 0;
    A_u_long timeScale = 0;
};
Checkout *gCheckout = nullptr;

PF_Err fakeCheckoutLayer(PF_ProgPtr, PF_ParamIndex index, A_long checkoutId, const PF_RenderRequest *req,
                         A_long what_time, A_long time_step, A_u_long time_scale, PF_CheckoutResult *result) {
    Checkout &c = *gCheckout;
    ++c.calls;
    c.index = index;
    c.checkoutId = checkoutId;
    c.request = *req;
    c.time = what_time;
    c.timeStep = time_step;
    c.timeScale = time_scale;
    result->result_rect = c.result;
    result->max_result_rect = c.maxResult;
    return c.err;
}

class PreRender : public ::testing::Test {
protected:
    void SetUp() override {
        gCheckout = &checkout;
        in.width = 1920;
        in.height = 1080;
        in.downsample_x = {1, 2};
        in.downsample_y = {1, 2};
        in.current_time = 30;
        in.time_step = 1;
        in.time_scale = 30;
        input.output_request.rect = {0, 0, 800, 600};
        input.output_request.field = PF_Field_UPPER;
        input.output_request.channel_mask = PF_ChannelMask_ARGB;
        input.output_request.preserve_rgb_of_zero_alpha = false;
        output.result_rect = {1, 2, 3, 4};
        output.flags = 77;
        extra = {&input, &output, &callbacks};
    }
    void TearDown() override { gCheckout = nullptr; }

    Checkout checkout;
    PF_InData in{};
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks callbacks{fakeCheckoutLayer, nullptr};
    PF_PreRenderExtra extra{};
};

void expectRect(const PF_LRect &r, A_long left, A_long top, A_long right, A_long bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST_F(PreRender, WidensToTheDownsampledFrameAndClipsToTheRequest) {
    // F = (0, 0, 1920 / 2, 1080 / 2) = (0, 0, 960, 540). U(-10, -10, 500, 400) = (-10, -10, 960, 540);
    // clipped to the request (0, 0, 800, 600): (0, 0, 800, 540).
    checkout.result = checkout.maxResult = {-10, -10, 500, 400};
    EXPECT_EQ(SmartPreRender(&in, &extra), PF_Err_NONE);
    expectRect(output.result_rect, 0, 0, 800, 540);
    expectRect(output.max_result_rect, -10, -10, 960, 540);
    EXPECT_EQ(output.flags, 77);  // nothing else of the output is touched

    // The input was asked for once, as parameter 0 with check-out id 0, at the input record's time,
    // with the host's request except for a whole frame and RGB kept under zero alpha.
    EXPECT_EQ(checkout.calls, 1);
    EXPECT_EQ(checkout.index, 0);
    EXPECT_EQ(checkout.checkoutId, 0);
    expectRect(checkout.request.rect, 0, 0, 800, 600);
    EXPECT_EQ(checkout.request.field, PF_Field_FRAME);
    EXPECT_TRUE(checkout.request.preserve_rgb_of_zero_alpha);
    EXPECT_EQ(checkout.request.channel_mask, PF_ChannelMask_ARGB);
    EXPECT_EQ(checkout.time, 30);
    EXPECT_EQ(checkout.timeStep, 1);
    EXPECT_EQ(checkout.timeScale, 30u);
}

TEST_F(PreRender, EmptyCheckoutGivesTheFrameClippedToTheRequest) {
    checkout.result = {5, 5, 5, 100};  // left == right: empty
    checkout.maxResult = {0, 0, 0, 0};
    EXPECT_EQ(SmartPreRender(&in, &extra), PF_Err_NONE);
    expectRect(output.result_rect, 0, 0, 800, 540);
    expectRect(output.max_result_rect, 0, 0, 960, 540);
}

TEST_F(PreRender, ZeroWideFrameLeavesTheCheckoutAsItIs) {
    in.width = 0;
    input.output_request.rect = {-100, -100, 1000, 1000};
    checkout.result = checkout.maxResult = {-10, -20, 500, 400};
    EXPECT_EQ(SmartPreRender(&in, &extra), PF_Err_NONE);
    expectRect(output.result_rect, -10, -20, 500, 400);
    expectRect(output.max_result_rect, -10, -20, 500, 400);
}

TEST_F(PreRender, ZeroDenominatorIsAnEmptyFrame) {
    in.downsample_x = {1, 0};
    input.output_request.rect = {-100, -100, 1000, 1000};
    checkout.result = checkout.maxResult = {1, 2, 30, 40};
    EXPECT_EQ(SmartPreRender(&in, &extra), PF_Err_NONE);
    // As with a zero-wide frame: nothing to widen to, and the request (-100, -100, 1000, 1000) clips nothing.
    expectRect(output.result_rect, 1, 2, 30, 40);
    expectRect(output.max_result_rect, 1, 2, 30, 40);
}

TEST_F(PreRender, FailedCheckoutIsReturnedAndNothingIsWritten) {
    checkout.err = PF_Err_OUT_OF_MEMORY;
    checkout.result = {0, 0, 10, 10};
    EXPECT_EQ(SmartPreRender(&in, &extra), PF_Err_OUT_OF_MEMORY);
    expectRect(output.result_rect, 1, 2, 3, 4);
}

// ---- Smart render shell ---------------------------------------------------------------

// A host that hands out parameters, input and output as the case says and records what came back.
struct SmartHost {
    PF_ParamIndex failingParam = 0;  // the check-out of this parameter fails (0: none does)
    PF_Err inputErr = PF_Err_NONE, outputErr = PF_Err_NONE;
    bool input = true, output = true;
    PF_EffectWorld inputWorld{}, outputWorld{};
    std::vector<PF_ParamIndex> checkedOut, checkedIn;
    int outputCheckouts = 0;
    // What the render saw.
    int renders = 0;
    PF_ParamIndex firstValue = -1, lastValue = -1;
    A_long inputWidth = -1;
    PF_EffectWorld *renderedInto = nullptr;
    bool throwInRender = false;
};
SmartHost *gSmart = nullptr;

PF_Err fakeCheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef *param) {
    if (index == gSmart->failingParam) return PF_Err_OUT_OF_MEMORY;
    gSmart->checkedOut.push_back(index);
    param->u.sd.value = index;  // the value tells the render which parameter it is
    return PF_Err_NONE;
}

PF_Err fakeCheckinParam(PF_ProgPtr, PF_ParamDef *param) {
    gSmart->checkedIn.push_back(param->u.sd.value);
    return PF_Err_NONE;
}

PF_Err fakeCheckoutPixels(PF_ProgPtr, A_long, PF_EffectWorld **pixels) {
    *pixels = gSmart->input ? &gSmart->inputWorld : nullptr;
    return gSmart->inputErr;
}

PF_Err fakeCheckoutOutput(PF_ProgPtr, PF_EffectWorld **output) {
    ++gSmart->outputCheckouts;
    *output = gSmart->output ? &gSmart->outputWorld : nullptr;
    return gSmart->outputErr;
}

PF_Err recordingRender(PF_InData *, PF_OutData *, PF_ParamDef *params[], PF_LayerDef *output, PF_SmartRenderExtra *) {
    SmartHost &h = *gSmart;
    ++h.renders;
    h.inputWidth = params[0]->u.ld.width;
    h.firstValue = params[1]->u.sd.value;
    h.lastValue = params[3]->u.sd.value;
    h.renderedInto = output;
    if (h.throwInRender) throw static_cast<A_Err>(516);  // a suite the host cannot supply
    return 9;
}

class SmartRenderShell : public ::testing::Test {
protected:
    void SetUp() override {
        gSmart = &host;
        host.inputWorld.width = 64;
        in.inter.checkout_param = fakeCheckoutParam;
        in.inter.checkin_param = fakeCheckinParam;
        callbacks.checkout_layer_pixels = fakeCheckoutPixels;
        callbacks.checkout_output = fakeCheckoutOutput;
        extra.cb = &callbacks;
    }
    void TearDown() override { gSmart = nullptr; }

    // Four records: the input and parameters 1 to 3.
    PF_Err run(effect_common::SmartRenderFailures failures) {
        return effect_common::SmartRenderShell<4>(&in, &out, &extra, recordingRender, failures);
    }

    SmartHost host;
    PF_InData in{};
    PF_OutData out{};
    PF_SmartRenderCallbacks callbacks{};
    PF_SmartRenderExtra extra{};
};

using Failures = effect_common::SmartRenderFailures;
using Indexes = std::vector<PF_ParamIndex>;

TEST_F(SmartRenderShell, RendersWithEveryParameterAndTheInputThenChecksThemIn) {
    EXPECT_EQ(run(Failures::kPassOn), 9);  // the render's own result
    EXPECT_EQ(host.checkedOut, (Indexes{1, 2, 3}));
    EXPECT_EQ(host.checkedIn, (Indexes{1, 2, 3}));
    EXPECT_EQ(host.renders, 1);
    EXPECT_EQ(host.inputWidth, 64);
    EXPECT_EQ(host.firstValue, 1);
    EXPECT_EQ(host.lastValue, 3);
    EXPECT_EQ(host.renderedInto, &host.outputWorld);
}

TEST_F(SmartRenderShell, AFailedParameterStopsTheCheckOutsAndOnlyTheEarlierOnesGoBack) {
    host.failingParam = 3;
    EXPECT_EQ(run(Failures::kPrint), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.checkedIn, (Indexes{1, 2}));
    EXPECT_EQ(host.outputCheckouts, 0);
    EXPECT_EQ(host.renders, 0);
}

// Each case under both policies: the check-out's error is the result, "error" is printed only
// under the printing one, and every parameter goes back.
TEST_F(SmartRenderShell, MissingOrFailedWorldsRenderNothing) {
    struct Case {
        const char *what;
        PF_Err inputErr, outputErr;
        bool input, output;
        PF_Err result;
        bool printed;
    };
    const Case cases[] = {
        {"input fails", PF_Err_OUT_OF_MEMORY, PF_Err_NONE, true, true, PF_Err_OUT_OF_MEMORY, true},
        {"output fails", PF_Err_NONE, PF_Err_BAD_CALLBACK_PARAM, true, true, PF_Err_BAD_CALLBACK_PARAM, true},
        {"no input", PF_Err_NONE, PF_Err_NONE, false, true, PF_Err_NONE, false},
        {"no output", PF_Err_NONE, PF_Err_NONE, true, false, PF_Err_NONE, false},
    };
    for (const Case &c : cases) {
        for (const Failures failures : {Failures::kPassOn, Failures::kPrint}) {
            SCOPED_TRACE(std::string(c.what) + (failures == Failures::kPassOn ? ", passing on" : ", printing"));
            host.checkedOut.clear();
            host.checkedIn.clear();
            host.renders = 0;
            host.inputErr = c.inputErr;
            host.outputErr = c.outputErr;
            host.input = c.input;
            host.output = c.output;
            testing::internal::CaptureStdout();
            EXPECT_EQ(run(failures), c.result);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(printed, c.printed && failures == Failures::kPrint ? "error" : "");
            EXPECT_EQ(host.renders, 0);
            EXPECT_EQ(host.checkedIn, (Indexes{1, 2, 3}));
        }
    }
}

TEST_F(SmartRenderShell, AnExceptionFromTheRenderIsPassedOnOrPrintedAsTheEffectChooses) {
    host.throwInRender = true;
    EXPECT_THROW(run(Failures::kPassOn), A_Err);
    EXPECT_EQ(host.checkedIn, (Indexes{1, 2, 3}));  // checked in before the exception goes on

    host.checkedIn.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(Failures::kPrint), PF_Err_INTERNAL_STRUCT_DAMAGED);  // nothing rendered: not a success
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error");
    EXPECT_EQ(host.checkedIn, (Indexes{1, 2, 3}));
}

}  // namespace
