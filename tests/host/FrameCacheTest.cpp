// Frame buffers kept from one render to the next: what the cache hands back and keeps, images over
// its buffers, and renders on reused worlds (cleared pixels, fresh canaries, the strict checks).
#include "HostImpl.h"
#include "HostTest.h"
#include "fixtures/ProbeInfo.h"
#include "render/FrameCache.h"

#if defined(MSV_HOST_TEST_THROWCAST)
#include "CameraArb.h"
#include "ThrowcastParams.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace msv::host;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::filesystem::path fixture(const char *name) {
    return std::filesystem::path(MSV_HOST_FIXTURE_DIR) / (std::string(name) + ".so");
}

bool allZero(const std::vector<std::byte> &bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// ---- The cache ------------------------------------------------------------------------------------

TEST(FrameCacheTest, AGivenBackBufferServesTheNextRequestOfItsSize) {
    FrameCache cache;
    bool reused = true;
    std::vector<std::byte> first = cache.take(kMiB, &reused);
    EXPECT_FALSE(reused);
    ASSERT_EQ(first.size(), kMiB);
    EXPECT_TRUE(allZero(first));
    first[5] = std::byte{9};
    const std::byte *where = first.data();
    const std::size_t capacity = first.capacity();
    EXPECT_GE(capacity, kMiB);
    cache.recycle(std::move(first));
    EXPECT_EQ(cache.keptBuffers(), 1u);
    EXPECT_EQ(cache.keptBytes(), capacity);

    std::vector<std::byte> again = cache.take(kMiB - 64, &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(again.data(), where);
    EXPECT_EQ(again.size(), kMiB - 64);
    EXPECT_EQ(again[5], std::byte{9});  // a kept buffer is handed out as it was left
    EXPECT_EQ(cache.keptBuffers(), 0u);
    EXPECT_EQ(cache.allocations(), 1u);
}

TEST(FrameCacheTest, AFrameImagesBufferServesAWorldOfThatFrame) {
    // An image of a frame asks for its rows only, a world of the same frame for its guard tail too;
    // one buffer must serve both, or a render that draws a layer into an image allocates every time.
    FrameCache cache;
    std::vector<std::byte> image = cache.take(kMiB);
    const std::byte *where = image.data();
    cache.recycle(std::move(image));
    bool reused = false;
    const std::vector<std::byte> world = cache.take(kMiB + GuardedWorld::kTail, &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(world.data(), where);
    EXPECT_EQ(cache.allocations(), 1u);
}

struct FitCase {
    std::size_t request;
    bool reused;
};

void PrintTo(const FitCase &c, std::ostream *os) { *os << c.request << " bytes"; }

class FrameCacheFitTest : public ::testing::TestWithParam<FitCase> {};

// A kept 1 MiB buffer serves requests that waste at most an eighth of it (128 KiB).
TEST_P(FrameCacheFitTest, AKeptBufferServesOnlyRequestsOfAboutItsSize) {
    FrameCache cache;
    cache.recycle(std::vector<std::byte>(kMiB));
    bool reused = false;
    const std::vector<std::byte> bytes = cache.take(GetParam().request, &reused);
    EXPECT_EQ(reused, GetParam().reused);
    EXPECT_EQ(bytes.size(), GetParam().request);
    EXPECT_EQ(cache.keptBuffers(), GetParam().reused ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, FrameCacheFitTest,
                         ::testing::Values(FitCase{kMiB, true}, FitCase{kMiB - kMiB / 8, true},
                                           FitCase{kMiB - kMiB / 8 - 1, false}, FitCase{kMiB + 1, false},
                                           FitCase{kMiB / 2, false}));

TEST(FrameCacheTest, KeepsAtMostItsBoundsAndLetsTheOldestGo) {
    // At most three buffers: of four, the first goes.
    FrameCache byCount(3, 100 * kMiB);
    std::vector<const std::byte *> where;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::byte> b(kMiB);
        where.push_back(b.data());
        byCount.recycle(std::move(b));
    }
    EXPECT_EQ(byCount.keptBuffers(), 3u);
    EXPECT_EQ(byCount.keptBytes(), 3 * kMiB);
    std::vector<const std::byte *> left;
    for (int i = 0; i < 3; ++i) left.push_back(byCount.take(kMiB).data());
    std::sort(left.begin(), left.end());
    std::vector<const std::byte *> expected(where.begin() + 1, where.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);

    // At most 2.5 MiB: of three 1 MiB buffers, two stay.
    FrameCache byBytes(8, 5 * kMiB / 2);
    for (int i = 0; i < 3; ++i) byBytes.recycle(std::vector<std::byte>(kMiB));
    EXPECT_EQ(byBytes.keptBuffers(), 2u);
    EXPECT_EQ(byBytes.keptBytes(), 2 * kMiB);

    // A lower bound given later lets the oldest go at once, and holds for what comes after.
    byCount.limitBytes(kMiB + kMiB / 2);
    for (int i = 0; i < 3; ++i) byCount.recycle(std::vector<std::byte>(kMiB));
    EXPECT_EQ(byCount.keptBuffers(), 1u);
    byCount.limitBytes(kMiB / 2);
    EXPECT_EQ(byCount.keptBuffers(), 0u);
    byCount.recycle(std::vector<std::byte>(kMiB));
    EXPECT_EQ(byCount.keptBytes(), 0u);

    // Below the smallest size worth keeping, or above the byte bound, nothing is kept.
    FrameCache some(8, 4 * kMiB);
    some.recycle(std::vector<std::byte>(FrameCache::kMinBytes - 1));
    some.recycle(std::vector<std::byte>(4 * kMiB + 1));
    EXPECT_EQ(some.keptBuffers(), 0u);
    EXPECT_EQ(some.allocations(), 0u);
}

// ---- Images over kept buffers ---------------------------------------------------------------------

std::vector<std::byte> bufferOf(std::size_t size) { return std::vector<std::byte>(size); }

TEST(AdoptedImageTest, ShowsTheBytesItWasGivenWithoutACopy) {
    // 5 pixels of 4 bytes and 4 bytes of padding make 24-byte rows; 3 rows use 72 of the 100 bytes.
    std::vector<std::byte> bytes = bufferOf(100);
    bytes[2 * 24 + 1 * 4 + 1] = std::byte{77};  // red of pixel (1, 2)
    const std::byte *where = bytes.data();
    const Image image = Image::adopt(5, 3, Depth::k8, 24, std::move(bytes));
    EXPECT_EQ(image.bytes(), where);
    EXPECT_EQ(image.byteCount(), 72u);
    EXPECT_EQ(image.rowbytes(), 24);
    EXPECT_EQ(image.at<PF_Pixel8>(1, 2).red, 77);
}

TEST(AdoptedImageTest, GivesItsBytesBackWhenDoneButACopyKeepsItsOwn) {
    auto cache = std::make_shared<FrameCache>();
    {
        const Image image = Image::adopt(256, 256, Depth::k8, 1024, bufferOf(256 * 1024), cache);
        const Image copy = image;
        EXPECT_NE(copy.bytes(), image.bytes());
        EXPECT_TRUE(copy.samePixels(image));
    }
    EXPECT_EQ(cache->keptBuffers(), 1u);  // the image's bytes, not the copy's

    // Assigning over an image gives its old bytes back; a moved-from image has none to give.
    Image a = Image::adopt(256, 256, Depth::k8, 1024, bufferOf(256 * 1024), cache);
    Image b = Image::adopt(256, 256, Depth::k8, 1024, bufferOf(256 * 1024), cache);
    const std::byte *bBytes = b.bytes();
    a = std::move(b);
    EXPECT_EQ(a.bytes(), bBytes);
    EXPECT_EQ(cache->keptBuffers(), 2u);
    Image c(std::move(a));
    a = Image();
    b = Image();
    EXPECT_EQ(cache->keptBuffers(), 2u);
    c = Image();
    EXPECT_EQ(cache->keptBuffers(), 3u);
}

TEST(AdoptedImageTest, OutlivesItsCache) {
    auto cache = std::make_shared<FrameCache>();
    Image image = Image::adopt(256, 256, Depth::k8, 1024, bufferOf(256 * 1024), cache);
    image.at<PF_Pixel8>(255, 255).blue = 5;
    cache.reset();
    EXPECT_EQ(image.at<PF_Pixel8>(255, 255).blue, 5);
}  // the image frees its bytes itself

struct BadShape {
    A_long width, height;
    Depth depth;
    A_long rowbytes;
    std::size_t size;
    const char *what;
};

void PrintTo(const BadShape &s, std::ostream *os) { *os << s.what; }

class AdoptedShapeTest : public ::testing::TestWithParam<BadShape> {};

TEST_P(AdoptedShapeTest, IsRefused) {
    const BadShape &s = GetParam();
    EXPECT_THROW(Image::adopt(s.width, s.height, s.depth, s.rowbytes, bufferOf(s.size)), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AdoptedShapeTest,
                         ::testing::Values(BadShape{5, 3, Depth::k8, 16, 100, "rows shorter than 5 pixels of 4 bytes"},
                                           BadShape{5, 3, Depth::k8, 20, 59, "59 bytes for 3 rows of 20"},
                                           BadShape{2, 1, Depth::k16, 17, 100,
                                                    "16-bit rows not a whole number of channels"},
                                           BadShape{1, 1, Depth::k32, 14, 100, "a float row shorter than its pixel"}));

// ---- Renders on kept worlds -----------------------------------------------------------------------

// A probe on a 512 × 512 solid (alpha 1, red 0.5, green 0.25, blue 0): 1 MiB a frame, so that the
// host's copies and checks run in several row blocks.
class FrameReuseTest : public msv::test::HostTest {
protected:
    static constexpr A_long kSize = 512;
    InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition({"C", kSize, kSize});
    Layer &layer = comp.addSolid("Solid", {1, 0.5, 0.25, 0}, kSize, kSize);
    EffectInstance &instance = host.applyEffect(layer, effect);
    FrameCache &frames = *host.impl().frames;

    void behave(probe::Behaviour b) { instance.stream(probe::kBehaviour).setNumber(b); }
};

TEST_F(FrameReuseTest, ARepeatedRenderAllocatesNoFrame) {
    ASSERT_EQ(host.render(instance).err, PF_Err_NONE);
    // The input world and the output world (the solid's content is one row, not a frame); the output's
    // bytes go back to the cache, the input world stays with the host for the next render of the solid.
    EXPECT_EQ(frames.allocations(), 2u);
    EXPECT_EQ(frames.keptBuffers(), 1u);
    for (int i = 0; i < 3; ++i) {
        const RenderResult r = host.render(instance);
        ASSERT_EQ(r.err, PF_Err_NONE);
        // red 0.5 × 255 = 127.5 -> 128 in the input; the probe writes 255 - 128.
        EXPECT_EQ(r.output.at<PF_Pixel8>(kSize - 1, kSize - 1).red, 127);
        EXPECT_EQ(r.output.at<PF_Pixel8>(0, 0).green, 64);  // 63.75 -> 64, passed through
    }
    EXPECT_EQ(frames.allocations(), 2u);
}

// A caller that holds its memory to a limit bounds what the host keeps between renders: with no input
// world and room for the two frame buffers, a render keeps the input world's bytes in the cache
// instead, and the next render still takes its buffers from there.
TEST_F(FrameReuseTest, WhatIsKeptBetweenRendersStaysWithinTheBoundsGiven) {
    ASSERT_EQ(host.render(instance).err, PF_Err_NONE);
    ASSERT_EQ(host.impl().keptWorlds.size(), 1u);
    host.limitKeptBetweenRenders(3 * kMiB, 0);
    EXPECT_TRUE(host.impl().keptWorlds.empty());
    const std::size_t allocations = frames.allocations();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(host.render(instance).err, PF_Err_NONE);
        EXPECT_TRUE(host.impl().keptWorlds.empty());
        EXPECT_LE(frames.keptBytes(), 3 * kMiB);
    }
    EXPECT_EQ(frames.allocations(), allocations);
    host.limitKeptBetweenRenders(0, 0);
    EXPECT_EQ(frames.keptBytes(), 0u);
}

// The input world a render leaves unchanged serves the next render only when that render's pixels are
// the same: a new colour, another padding or a gradient each get their own pixels.
TEST_F(FrameReuseTest, AKeptInputServesOnlyTheSamePixels) {
    ASSERT_EQ(host.render(instance).err, PF_Err_NONE);

    // red 0.25 × 255 = 63.75 -> 64; the probe writes 255 - 64.
    layer.content = LayerContent::solid({1, 0.25, 0.25, 0});
    RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.at<PF_Pixel8>(kSize - 1, kSize - 1).red, 191);
    EXPECT_EQ(r.output.at<PF_Pixel8>(0, 0).red, 191);

    // The same solid with padded rows: canaries where the kept world has pixels.
    RenderSettings padded;
    padded.rowPadding = 8;
    r = host.render(instance, padded);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.at<PF_Pixel8>(kSize - 1, kSize - 1).red, 191);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    // The world that render used (and the host keeps now) has the padded rows: 512 × 4 + 8 bytes.
    const auto &kept = host.impl().keptWorlds;
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const HostImpl::KeptWorld &k) {
        return k.padding == 8 && k.world.rowbytes == kSize * 4 + 8;
    }));

    // Black to white across: red at x is x / 511 × 255 rounded; the probe writes 255 less that.
    // x = 0: 0 -> 255; x = 256: 127.75 -> 128 -> 127; x = 511: 255 -> 0. Every row alike.
    layer.content = LayerContent::horizontalGradient({1, 0, 0, 0}, {1, 1, 1, 1});
    for (int i = 0; i < 2; ++i) {
        r = host.render(instance);
        ASSERT_EQ(r.err, PF_Err_NONE);
        for (A_long y : {A_long{0}, A_long{300}, kSize - 1}) {
            EXPECT_EQ(r.output.at<PF_Pixel8>(0, y).red, 255) << y;
            EXPECT_EQ(r.output.at<PF_Pixel8>(256, y).red, 127) << y;
            EXPECT_EQ(r.output.at<PF_Pixel8>(kSize - 1, y).red, 0) << y;
        }
    }

    // Back to the first solid at 16 bits: 0.5 × 32768 = 16384, written as 32768 - 16384.
    layer.content = LayerContent::solid({1, 0.5, 0.25, 0});
    RenderSettings deep;
    deep.depth = Depth::k16;
    r = host.render(instance, deep);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.at<PF_Pixel16>(kSize - 1, kSize - 1).red, 16384);
    EXPECT_EQ(r.output.at<PF_Pixel16>(0, 0).green, 8192);  // 0.25 × 32768, passed through
}

TEST_F(FrameReuseTest, AReusedOutputStartsTransparentBlack) {
    ASSERT_EQ(host.render(instance).err, PF_Err_NONE);  // every output pixel opaque
    const std::size_t allocations = frames.allocations();
    behave(probe::kFailRows);  // rows from 3 on fail before the kernel writes them
    const RenderResult r = host.render(instance);
    EXPECT_EQ(r.err, 1003);
    EXPECT_EQ(frames.allocations(), allocations);
    for (A_long y = 0; y < kSize; ++y) {
        const PF_Pixel8 p = r.output.at<PF_Pixel8>(kSize - 1, y);
        if (y < 3) {
            EXPECT_EQ(p.alpha, 255) << "row " << y;
        } else {
            ASSERT_EQ(p.alpha, 0) << "row " << y;
            ASSERT_EQ(p.red, 0) << "row " << y;
        }
    }
}

// A kept input world that something writes into between renders (a plug-in holding on to it) is not
// taken again: the next render loads the layer's pixels afresh, and nothing is reported for it.
TEST_F(FrameReuseTest, AKeptInputWrittenIntoBetweenRendersIsLoadedAfresh) {
    ASSERT_EQ(host.render(instance).err, PF_Err_NONE);
    ASSERT_EQ(host.impl().keptWorlds.size(), 1u);
    GuardedWorld &kept = host.impl().keptWorlds.front().world;
    // The red byte of pixel (3, 10): 128 becomes 0.
    const std::size_t red = static_cast<std::size_t>(kept.rowbytes) * 10 + 3 * sizeof(PF_Pixel8) + 1;
    ASSERT_EQ(kept.bytes[red], std::byte{128});
    *const_cast<volatile std::byte *>(&kept.bytes[red]) = std::byte{0};

    const RenderResult r = host.render(instance);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.at<PF_Pixel8>(3, 10).red, 127);  // 255 - 128, from the fresh input
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

struct Fault {
    probe::Behaviour behaviour;
    A_long padding;
    const char *problem;
};

void PrintTo(const Fault &f, std::ostream *os) { *os << "behaviour " << f.behaviour << ", padding " << f.padding; }

class FrameReuseFaultTest : public FrameReuseTest, public ::testing::WithParamInterface<Fault> {};

// Each fault is caught on worlds that served an earlier render, and the render after it, on the same
// damaged buffers, is clean: canaries are written again and the input loaded again.
TEST_P(FrameReuseFaultTest, IsCaughtOnReusedWorldsAndLeavesNothingBehind) {
    RenderSettings s;
    s.rowPadding = GetParam().padding;
    ASSERT_EQ(host.render(instance, s).err, PF_Err_NONE);
    const std::size_t allocations = frames.allocations();

    behave(GetParam().behaviour);
    host.render(instance, s);
    const auto problems = host.strictReport().problems;
    host.clearStrictReport();
    const std::string wanted = GetParam().problem;
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string &p) {
        return p.find(wanted) != std::string::npos;
    })) << ::testing::PrintToString(problems);

    behave(probe::kGood);
    const RenderResult r = host.render(instance, s);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    EXPECT_EQ(r.output.at<PF_Pixel8>(0, kSize - 1).red, 127);
    EXPECT_EQ(frames.allocations(), allocations);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FrameReuseFaultTest,
    ::testing::Values(
        Fault{probe::kWritePastRow, 4, "Probe RENDER: wrote past the end of row 0 of the output world"},
        Fault{probe::kWritePastOutputRow, 4, "Probe RENDER: wrote past the end of row 511 of the output world"},
        // Without padding the last row's extra pixel lands in the tail.
        Fault{probe::kWritePastOutputRow, 0, "Probe RENDER: wrote past the end of the output world"},
        // The changed pixel is in the last row, so in the last block of the comparison.
        Fault{probe::kChangeInput, 0, "Probe RENDER: changed the pixels of its input world"},
        Fault{probe::kChangeInput, 8, "Probe RENDER: changed the pixels of its input world"},
        Fault{probe::kWritePastInputRow, 4, "Probe RENDER: wrote past the end of a row of the input world"},
        Fault{probe::kWritePastInputRow, 0, "Probe RENDER: wrote past the end of a row of the input world"}));

// A picture layer of the render's size and depth is read in place as the input's reference: the
// plug-in still gets a copy, so a write into its input is caught and the project's picture is untouched.
class PictureInputTest : public msv::test::HostTest {};

TEST_F(PictureInputTest, AChangedInputIsCaughtAndThePictureKeepsItsPixels) {
    InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition({"C", 256, 256});
    Image picture = Image::make(256, 256, Depth::k8);
    for (A_long y = 0; y < 256; ++y)
        for (A_long x = 0; x < 256; ++x) picture.at<PF_Pixel8>(x, y) = {255, A_u_char(x), A_u_char(y), 9};
    LayerSpec spec;
    spec.name = "Picture";
    spec.width = spec.height = 256;
    spec.content = LayerContent::picture(picture);
    Layer &layer = comp.addLayer(spec);
    EffectInstance &instance = host.applyEffect(layer, effect);

    const RenderResult good = host.render(instance);
    ASSERT_EQ(good.err, PF_Err_NONE);
    EXPECT_EQ(good.output.at<PF_Pixel8>(200, 7).red, 255 - 200);  // the probe inverts red
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();

    instance.stream(probe::kBehaviour).setNumber(probe::kChangeInput);
    host.render(instance);
    const auto problems = host.strictReport().problems;
    host.clearStrictReport();
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string &p) {
        return p.find("changed the pixels of its input world") != std::string::npos;
    })) << ::testing::PrintToString(problems);
    EXPECT_TRUE(layer.content.image->samePixels(picture));
}

#if defined(MSV_HOST_TEST_THROWCAST)

// The projection effect reads its projection layer's picture through a world of the host's: the world
// serves the next render while the picture stays the same and no write has reached it, and a new
// picture gets a new world. The camera at (0, 0, -1000) looks down +z; an 8 × 8 white plane at the
// origin; the 256 × 256 picture on z = 1000 at (-0.25, -0.25): output pixel (k, y) takes the picture's
// pixel (2k, 2y) (a ray through (x, y, 0) meets z = 1000 at (2x, 2y)), so a picture of one colour
// gives that colour everywhere ("Alpha Handling" "Source").
class KeptLayerTest : public msv::test::HostTest {
protected:
    static constexpr A_long kPicture = 256;
    InstalledEffect &effect = host.loadEffect(msv::test::pluginPath("MSV_Throwcast"));
    Composition &comp = host.project().addComposition({"C", 64, 64});
    Layer *photo = nullptr;
    EffectInstance *instance = nullptr;

    KeptLayerTest() {
        Layer &planeLayer = comp.addLayer(msv::test::whitePlane());
        LayerSpec spec;
        spec.name = "Photo";
        spec.kind = LayerKind::Footage;
        spec.width = spec.height = kPicture;
        spec.is3D = true;
        spec.content = LayerContent::picture(colour({255, 10, 20, 30}));
        spec.transform = msv::test::placedAt(-0.25, -0.25, 1000);
        photo = &comp.addLayer(spec);
        Layer &camera = comp.addCamera("Camera", {0, 0, -1000});
        instance = &host.applyEffect(planeLayer, effect);
        AEGP_StreamVal v{};
        v.layer_id = photo->id();
        instance->stream(throwcast::kParamLayer).setValue(v);
        instance->stream(throwcast::kParamAlpha).setNumber(throwcast::kAlphaSource);
        **reinterpret_cast<throwcast::CameraArb **>(instance->stream(throwcast::kParamCamera).value().arbH) =
            throwcast::CameraArb{throwcast::kCameraArbVersion, 0, camera.id(), 0};
    }

    static Image colour(PF_Pixel8 c) {
        Image image = Image::make(kPicture, kPicture, Depth::k8);
        for (A_long y = 0; y < kPicture; ++y)
            for (A_long x = 0; x < kPicture; ++x) image.at<PF_Pixel8>(x, y) = c;
        return image;
    }

    // Renders at draft quality and counts the output pixels that are not `c`.
    int othersThan(PF_Pixel8 c) {
        RenderSettings s;
        s.quality = PF_Quality_LO;
        const RenderResult r = host.render(*instance, s);
        EXPECT_EQ(r.err, PF_Err_NONE) << r.message;
        int others = 0;
        for (A_long y = 0; y < 8; ++y)
            for (A_long x = 0; x < 8; ++x) {
                const PF_Pixel8 p = r.output.at<PF_Pixel8>(x, y);
                others += !(p.alpha == c.alpha && p.red == c.red && p.green == c.green && p.blue == c.blue);
            }
        return others;
    }

    // The kept world holding the photo's picture, or null.
    GuardedWorld *keptPicture() {
        for (auto &k : host.impl().keptWorlds)
            if (k.pixels.image == photo->content.image) return &k.world;
        return nullptr;
    }
};

TEST_F(KeptLayerTest, ServesTheSamePictureAndANewPictureGetsItsOwn) {
    EXPECT_EQ(othersThan({255, 10, 20, 30}), 0);
    GuardedWorld *kept = keptPicture();
    ASSERT_NE(kept, nullptr);
    const void *pixels = kept->bytes.data();
    EXPECT_EQ(othersThan({255, 10, 20, 30}), 0);
    kept = keptPicture();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->bytes.data(), pixels);  // the same world served the second render

    photo->content = LayerContent::picture(colour({255, 200, 100, 50}));
    EXPECT_EQ(othersThan({255, 200, 100, 50}), 0);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

TEST_F(KeptLayerTest, AWorldWrittenIntoBetweenRendersIsMadeAfresh) {
    EXPECT_EQ(othersThan({255, 10, 20, 30}), 0);
    GuardedWorld *kept = keptPicture();
    ASSERT_NE(kept, nullptr);
    // Picture pixel (6, 6) is read by output pixel (3, 3): its red byte becomes 0 in the kept world.
    const std::size_t red = static_cast<std::size_t>(kept->rowbytes) * 6 + 6 * sizeof(PF_Pixel8) + 1;
    *const_cast<volatile std::byte *>(&kept->bytes[red]) = std::byte{0};
    EXPECT_EQ(othersThan({255, 10, 20, 30}), 0);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    // The project's picture never had the write.
    EXPECT_EQ(photo->content.image->at<PF_Pixel8>(6, 6).red, 10);
}

#endif

// A result may outlive the host that rendered it: its bytes are then simply freed with it.
TEST(FrameLifetimeTest, AResultOutlivesItsHost) {
    RenderResult kept;
    {
        Host host({2});
        InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
        Composition &comp = host.project().addComposition({"C", 256, 256});
        EffectInstance &instance = host.applyEffect(comp.addSolid("Solid", {1, 0.5, 0.25, 0}, 256, 256), effect);
        kept = host.render(instance);
        host.unloadAll();
        EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    }
    ASSERT_EQ(kept.err, PF_Err_NONE);
    EXPECT_EQ(kept.output.at<PF_Pixel8>(255, 255).red, 127);  // 255 - 128
}

}  // namespace
