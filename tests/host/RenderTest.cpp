// Rendering through the plain and the smart protocol, at every depth, with padded rows, and the same
// pixels from one worker as from many.
#include "HostTest.h"
#include "fixtures/ProbeInfo.h"

#include <gtest/gtest.h>

using namespace msv::host;

namespace {

// Builds the path of a fixture plug-in by appending ".so" to the given name inside
// MSV_HOST_FIXTURE_DIR, so "host_probe" becomes MSV_HOST_FIXTURE_DIR/host_probe.so.
std::filesystem::path fixture(const char *name) {
    return std::filesystem::path(MSV_HOST_FIXTURE_DIR) / (std::string(name) + ".so");
}

// A probe on an 8 × 6 solid of colour (alpha 1, red 0.5, green 0.25, blue 0).
class RenderTest : public msv::test::HostTest {
protected:
    // These four members are initialised in declaration order, and each one uses the members above
    // it: applyEffect needs both the loaded effect and the layer. Reordering them would hand out
    // references to members that are not yet constructed.
    InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition({"C", 8, 6});
    // The solid matches the composition's 8 × 6 size, so every output pixel comes from the solid's
    // colour.
    Layer &layer = comp.addSolid("Solid", {1, 0.5, 0.25, 0}, 8, 6);
    EffectInstance &instance = host.applyEffect(layer, effect);
};

TEST_F(RenderTest, PlainRenderRunsOneKernelCallPerRow) {
    // A render with default settings goes through the plain protocol. The probe sums up its kernel
    // calls in the message: the row count, then the fewest and the most pixels a call was given.
    const RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_FALSE(r.smart);
    // Six rows for a height of 6, each row handled by its own kernel call.
    EXPECT_EQ(r.message, "rows 6 least 1 most 1 badx 0");
    ASSERT_EQ(r.output.width(), 8);
    ASSERT_EQ(r.output.height(), 6);
    for (A_long y = 0; y < 6; ++y) {
        for (A_long x = 0; x < 8; ++x) {
            const PF_Pixel8 p = r.output.at<PF_Pixel8>(x, y);
            // red 0.5 × 255 = 127.5 -> 128 in the input; the probe writes 255 - 128.
            EXPECT_EQ(p.red, 127);
            EXPECT_EQ(p.green, 64);  // 63.75 -> 64, passed through
            EXPECT_EQ(p.alpha, 255);
        }
    }
}

TEST_F(RenderTest, WiderAreasRunOneCallPerPixel) {
    // Iterate 2 with column 2 makes the area run from column 2 to column 7, so each row spans 6
    // pixels and both least and most become 6.
    instance.stream(probe::kIterate).setNumber(2);
    instance.stream(probe::kColumn).setNumber(2);
    const RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "rows 6 least 6 most 6 badx 0");  // columns 2 to 7
    // The output starts transparent black, so a pixel outside the area keeps red 0.
    EXPECT_EQ(r.output.at<PF_Pixel8>(1, 0).red, 0);        // left of the area: untouched
    EXPECT_EQ(r.output.at<PF_Pixel8>(2, 0).red, 127);
}

TEST_F(RenderTest, AOneColumnAreaStartsAtItsColumn) {
    // With the default iterate there is still one call per row, but the area begins at x = 3. So x
    // = 2 keeps alpha 0, while x = 3 to 7 carry the inverted red, 255 - 128 = 127.
    instance.stream(probe::kColumn).setNumber(3);
    const RenderResult r = host.render(instance);
    EXPECT_EQ(r.message, "rows 6 least 1 most 1 badx 0");
    EXPECT_EQ(r.output.at<PF_Pixel8>(2, 5).alpha, 0);
    EXPECT_EQ(r.output.at<PF_Pixel8>(3, 5).red, 127);
    EXPECT_EQ(r.output.at<PF_Pixel8>(7, 5).red, 127);
}

TEST_F(RenderTest, WithoutASourceTheKernelReadsTheDestination) {
    // Iterate 3 gives the kernel no source, so it reads the destination itself. Green and alpha
    // stay 0 and only red is inverted.
    instance.stream(probe::kIterate).setNumber(3);
    const RenderResult r = host.render(instance);
    // The output starts transparent black, so the probe's red becomes 255 - 0.
    EXPECT_EQ(r.output.at<PF_Pixel8>(4, 4).red, 255);
    EXPECT_EQ(r.output.at<PF_Pixel8>(4, 4).alpha, 0);
}

// One parameter of the depth suite: a pixel depth and the extra bytes added to the end of each
// output row.
struct DepthCase {
    Depth depth;
    A_long padding;
};

// Gives gtest a readable name for a case in failure messages, instead of a byte dump of the
// struct.
void PrintTo(const DepthCase &c, std::ostream *os) {
    *os << static_cast<int>(c.depth) << " bits, padding " << c.padding;
}

class RenderDepthTest : public RenderTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(RenderDepthTest, EachDepthRunsItsIterateOnPaddedRows) {
    RenderSettings s;
    s.depth = GetParam().depth;
    s.rowPadding = GetParam().padding;
    // The padding widens each row, so the probe must step from row to row by rowbytes and not by
    // width × pixel size. The check below only requires rowbytes to be at least the pixels plus
    // the padding.
    const RenderResult r = host.render(instance, s);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "rows 6 least 1 most 1 badx 0");
    ASSERT_EQ(r.output.depth(), s.depth);
    EXPECT_GE(r.output.rowbytes(), 8 * static_cast<A_long>(pixelSize(s.depth)) + s.rowPadding);
    for (A_long y = 0; y < 6; ++y) {
        // Column 7 is the last pixel of the row, right next to the padding, so a wrong row stride
        // would show up here first.
        switch (s.depth) {
        case Depth::k8: EXPECT_EQ(r.output.at<PF_Pixel8>(7, y).red, 255 - 128); break;
        // In 16 bits, full scale is 32768. Red 0.5 gives 16384 in the input, and the probe writes
        // 32768 - 16384 = 16384.
        case Depth::k16: EXPECT_EQ(r.output.at<PF_Pixel16>(7, y).red, 32768 - 16384); break;
        // In float, red stays 0.5 and the probe writes 1 - 0.5 = 0.5.
        case Depth::k32: EXPECT_EQ(r.output.at<PF_PixelFloat>(7, y).red, 0.5f); break;
        }
    }
}

// Six cases: each of the three depths, once without padding and once with it.
INSTANTIATE_TEST_SUITE_P(Depths, RenderDepthTest,
                         ::testing::Values(DepthCase{Depth::k8, 0}, DepthCase{Depth::k8, 12}, DepthCase{Depth::k16, 0},
                                           DepthCase{Depth::k16, 10}, DepthCase{Depth::k32, 0},
                                           DepthCase{Depth::k32, 16}),
                         [](const auto &info) {
                             // The test name joins the depth's integer value and the padding, so a
                             // 16-bit case padded by 10 is named "Bits16Pad10".
                             return "Bits" + std::to_string(static_cast<int>(info.param.depth)) + "Pad" +
                                    std::to_string(info.param.padding);
                         });

TEST_F(RenderTest, DownsamplingShrinksTheInputAndOutput) {
    RenderSettings s;
    // Downsampling by 1/2 across and 1/3 down shrinks 8 × 6 to 4 × 2, so the probe reports 2 rows.
    s.downsampleX = {1, 2};
    s.downsampleY = {1, 3};
    const RenderResult r = host.render(instance, s);
    EXPECT_EQ(r.output.width(), 4);
    EXPECT_EQ(r.output.height(), 2);
    EXPECT_EQ(r.message, "rows 2 least 1 most 1 badx 0");
}

TEST_F(RenderTest, AnInputImageReplacesTheLayersContent) {
    RenderSettings s;
    // PF_Pixel8 is ordered alpha, red, green, blue. This pixel is opaque with red 10, which the
    // probe inverts to 245, while blue 30 passes through. The output takes the input's 3 × 2 size,
    // not the layer's 8 × 6.
    Image input = Image::make(3, 2, Depth::k8);
    input.at<PF_Pixel8>(2, 1) = {255, 10, 20, 30};
    s.input = input;
    const RenderResult r = host.render(instance, s);
    ASSERT_EQ(r.output.width(), 3);
    EXPECT_EQ(r.output.at<PF_Pixel8>(2, 1).red, 245);
    EXPECT_EQ(r.output.at<PF_Pixel8>(2, 1).blue, 30);
}

TEST_F(RenderTest, FrameSetupSizesThePlainOutput) {
    // kExpand has frame setup ask for a 10 × 7 output, larger than the 8 × 6 layer. That gives 7
    // rows, and a far-corner red of 255 read from the black output.
    instance.stream(probe::kBehaviour).setNumber(probe::kExpand);
    instance.stream(probe::kIterate).setNumber(3);  // no source: the wider rows read only the output
    RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.width(), 10);
    EXPECT_EQ(r.output.height(), 7);
    EXPECT_EQ(r.message, "rows 7 least 1 most 1 badx 0");
    EXPECT_EQ(r.output.at<PF_Pixel8>(9, 6).red, 255);
    RenderSettings s;
    s.plainOutputSize = PF_Point{5, 4};  // a size given with the render wins
    // Reusing r drops the first result; the second render differs only in the explicit size.
    r = host.render(instance, s);
    EXPECT_EQ(r.output.width(), 5);
    EXPECT_EQ(r.output.height(), 4);
}

TEST_F(RenderTest, TheFirstFailingRowsErrorIsReturned) {
    instance.stream(probe::kBehaviour).setNumber(probe::kFailRows);
    // kFailRows makes rows fail, and the render must report the first failing row's error, 1003,
    // rather than a later one.
    EXPECT_EQ(host.render(instance).err, 1003);
}

// A 64-row gradient rendered by hosts with one worker and with eight: the same bytes and the same error.
TEST(WorkerCountTest, OneWorkerAndEightGiveTheSameResult) {
    // Each run builds a fresh host, so nothing carries over between worker counts. It unloads
    // before reading the strict report, so problems that only surface at unload are also caught.
    auto run = [](int workers, probe::Behaviour behaviour, Depth depth) {
        Host host({workers});
        InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
        Composition &comp = host.project().addComposition({"C", 48, 64});
        LayerSpec spec;
        spec.name = "G";
        // A vertical gradient makes each row differ, so a row written to the wrong place, or by
        // the wrong worker, changes the bytes.
        spec.content = LayerContent::verticalGradient({1, 0, 0.2, 1}, {0.5, 1, 0.7, 0});
        EffectInstance &instance = host.applyEffect(comp.addLayer(spec), effect);
        instance.stream(probe::kBehaviour).setNumber(behaviour);
        RenderSettings s;
        s.depth = depth;
        s.rowPadding = 8;
        RenderResult r = host.render(instance, s);
        host.unloadAll();
        EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
        return r;
    };
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        const RenderResult one = run(1, probe::kGood, depth);
        const RenderResult eight = run(8, probe::kGood, depth);
        EXPECT_EQ(one.err, PF_Err_NONE);
        EXPECT_EQ(one.message, "rows 64 least 1 most 1 badx 0");
        EXPECT_EQ(eight.message, one.message);
        // Equal messages alone could hide misplaced rows, so the pixels themselves are compared.
        EXPECT_TRUE(one.output.samePixels(eight.output));
        // The failing case must give the same error however the rows are shared among workers.
        EXPECT_EQ(run(1, probe::kFailRows, depth).err, 1003);
        EXPECT_EQ(run(8, probe::kFailRows, depth).err, 1003);
    }
}

// Same layout as RenderTest, but 16 × 10 and loading the effect that speaks the smart protocol.
class SmartRenderTest : public msv::test::HostTest {
protected:
    InstalledEffect &effect = host.loadEffect(fixture("host_smart_probe"));
    Composition &comp = host.project().addComposition({"C", 16, 10});
    Layer &layer = comp.addSolid("Solid", {1, 0.5, 0.25, 0}, 16, 10);
    EffectInstance &instance = host.applyEffect(layer, effect);
};

TEST_F(SmartRenderTest, PreRenderThenRenderOverTheWholeFrame) {
    // The trace must be on before the render for its calls to be counted.
    host.trace().enable();
    const RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.smart);
    // With no request given, the result rectangle covers the whole 16 × 10 frame.
    EXPECT_EQ(r.resultRect.right, 16);
    EXPECT_EQ(r.resultRect.bottom, 10);
    EXPECT_EQ(r.output.width(), 16);
    EXPECT_EQ(r.message, "rows 10 least 1 most 1 badx 0");
    EXPECT_EQ(r.output.at<PF_Pixel8>(15, 9).red, 127);
    EXPECT_EQ(host.trace().count("checkout_layer"), 1u);
    // Every parameter but one is checked out, and each one checked out is checked back in.
    EXPECT_EQ(host.trace().count("checkout_param"), static_cast<std::size_t>(probe::kParamCount - 1));
    EXPECT_EQ(host.trace().count("checkin_param"), static_cast<std::size_t>(probe::kParamCount - 1));
    EXPECT_EQ(host.trace().count("checkout_layer_pixels"), 1u);
    EXPECT_EQ(host.trace().count("checkout_output"), 1u);
}

TEST_F(SmartRenderTest, TheRequestAndTheCheckoutResultShapeTheOutput) {
    RenderSettings s;
    // PF_LRect is ordered left, top, right, bottom. The request 2,1 to 6,5 gives a 4 × 4 output.
    s.request = PF_LRect{2, 1, 6, 5};
    RenderResult r = host.render(instance, s);
    EXPECT_EQ(r.resultRect.left, 2);
    EXPECT_EQ(r.resultRect.bottom, 5);
    EXPECT_EQ(r.output.width(), 4);
    EXPECT_EQ(r.output.height(), 4);
    // What checkout_layer reports can be set: the probe clips it to the request.
    s.request = PF_LRect{0, 0, 12, 8};
    // Clipping to the request 0,0 to 12,8 gives left max(-10, 0) = 0, top 0, right min(5, 12) = 5
    // and bottom min(400, 8) = 8. The maximum rectangle passes through unclipped, keeping its
    // right edge of 500.
    s.inputResultRect = PF_LRect{-10, -10, 5, 400};
    s.inputMaxResultRect = PF_LRect{-10, -10, 500, 400};
    // Only pre-render runs, so no output image is produced.
    r = host.preRender(instance, s);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.resultRect.left, 0);
    EXPECT_EQ(r.resultRect.top, 0);
    EXPECT_EQ(r.resultRect.right, 5);
    EXPECT_EQ(r.resultRect.bottom, 8);
    EXPECT_EQ(r.maxResultRect.right, 500);
    EXPECT_TRUE(r.output.empty());
}

TEST_F(SmartRenderTest, InputPixelsCanBeWithheld) {
    RenderSettings s;
    // The layer checkout then hands over no pixels. The probe notes "no input" and still returns
    // success.
    s.withholdInputPixels = true;
    const RenderResult r = host.render(instance, s);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "no input");
}

TEST_F(SmartRenderTest, APlainRenderCanBeForced) {
    RenderSettings s;
    // The smart effect is driven through the plain protocol, so the whole 10-row frame is rendered
    // row by row.
    s.forcePlainRender = true;
    const RenderResult r = host.render(instance, s);
    EXPECT_FALSE(r.smart);
    EXPECT_EQ(r.message, "rows 10 least 1 most 1 badx 0");
}

TEST_F(SmartRenderTest, AFailedParameterCheckoutEndsTheRender) {
    // The fifth parameter checkout fails with out of memory, and the render must return that error
    // instead of carrying on.
    host.faults().failNth("checkout_param", 5, PF_Err_OUT_OF_MEMORY);
    const RenderResult r = host.render(instance);
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
}

}  // namespace
