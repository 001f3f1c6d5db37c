// What a scene and a project's render are counted to need against --max-memory.
#include "MemoryBudget.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

namespace msv::cli {
namespace {

// At 8 bits a frame of w × h is 4wh bytes; a layer of w × h renders with five copies in the render's
// depth (5 × 4wh), beside the host's input and output buffers kept from the layer before
// (2 × (4wh + 64 KiB)): 28wh + 128 KiB. One whose picture is drawn while it renders (a text box) has
// that picture at 16 bits twice besides (2 × 8wh).
constexpr unsigned long long frame(unsigned long long w, unsigned long long h) { return 4 * w * h; }
constexpr unsigned long long layer(unsigned long long w, unsigned long long h) { return 28 * w * h + (128 << 10); }
constexpr unsigned long long drawnLayer(unsigned long long w, unsigned long long h) { return layer(w, h) + 16 * w * h; }

Scene solids(int count, int side) {
    Scene s;
    s.source = "s.json";
    s.width = s.height = side;
    for (int i = 0; i < count; ++i) {
        LayerDesc l;
        l.width = l.height = 50;
        s.layers.push_back(l);
    }
    return s;
}

// The frame and the largest layer, whatever the number of layers, plus the project's share of each
// layer and the small things beside the frames.
TEST(MemoryBudget, ASceneNeedsItsFramesItsLargestLayerAndItsProject) {
    for (int count : {3, 30})
        EXPECT_EQ(estimateMemory(solids(count, 100)),
                  frame(100, 100) + layer(50, 50) + count * kProjectLayerBytes + kRenderOverheadBytes)
            << count;
    Scene withEffects = solids(1, 100);
    withEffects.layers[0].effects.resize(2);
    EXPECT_EQ(estimateMemory(withEffects),
              frame(100, 100) + layer(50, 50) + kProjectLayerBytes + 2 * kProjectEffectBytes + kRenderOverheadBytes);
    // Nulls, cameras and lights render nothing; a layer with its video off may still be chosen by an
    // effect, so it counts.
    Scene quiet = solids(1, 100);
    quiet.layers[0].type = LayerType::Null;
    quiet.layers.push_back(quiet.layers[0]);
    quiet.layers[1].type = LayerType::Solid;
    quiet.layers[1].video = false;
    quiet.layers[1].width = quiet.layers[1].height = 10;
    EXPECT_EQ(estimateMemory(quiet), frame(100, 100) + layer(10, 10) + 2 * kProjectLayerBytes + kRenderOverheadBytes);
    // A float render at half size in x: frames and layers in 16 bytes a pixel, 50 × 100 and 25 × 50.
    Scene floats = solids(1, 100);
    floats.render.depth = host::Depth::k32;
    floats.render.downsampleX = 2;
    EXPECT_EQ(estimateMemory(floats),
              16ull * 50 * 100 + (80ull + 32) * 25 * 50 + (128 << 10) + kProjectLayerBytes + kRenderOverheadBytes);
    // A text box is as large as its composition and drawn while it renders; a gradient at an angle is
    // drawn too, one along an axis is not.
    Scene drawn = solids(1, 100);
    drawn.layers[0].type = LayerType::Text;
    EXPECT_EQ(estimateMemory(drawn),
              frame(100, 100) + drawnLayer(100, 100) + kProjectLayerBytes + kRenderOverheadBytes);
    drawn.layers[0].type = LayerType::Gradient;
    drawn.layers[0].gradient.angle = 30;
    EXPECT_EQ(estimateMemory(drawn), frame(100, 100) + drawnLayer(50, 50) + kProjectLayerBytes + kRenderOverheadBytes);
    drawn.layers[0].gradient.angle = 270;
    EXPECT_EQ(estimateMemory(drawn), frame(100, 100) + layer(50, 50) + kProjectLayerBytes + kRenderOverheadBytes);
}

// A picture counts once however many layers show it; one known by its header alone counts as it will
// be decoded, and while the largest is decoded its file's rows lie beside it.
TEST(MemoryBudget, PicturesCountOnceAndTheirDecodingBeforeTheRender) {
    Scene decoded = solids(2, 100);
    const auto picture = std::make_shared<const host::Image>(host::Image::make(10, 10, host::Depth::k8));
    for (LayerDesc &l : decoded.layers) {
        l.type = LayerType::Image;
        l.picture = picture;
    }
    const unsigned long long render = frame(100, 100) + layer(50, 50) + 2 * kProjectLayerBytes;
    EXPECT_EQ(estimateMemory(decoded), 400 + render + kRenderOverheadBytes);

    Scene headers = solids(2, 100);
    auto source = std::make_shared<PictureSource>();
    source->width = source->height = 1000;
    source->depth = host::Depth::k16;
    source->decodeBytes = 8'000'000 + 5'000'000;  // the picture and an interlaced file's rows
    for (LayerDesc &l : headers.layers) {
        l.type = LayerType::Image;
        l.pictureSource = source;
    }
    // The rows (5 MB) outweigh the render (about 0.2 MB) of this small frame.
    EXPECT_EQ(estimateMemory(headers), 8'000'000 + 5'000'000 + kRenderOverheadBytes);
}

TEST(MemoryBudget, ARefusalSaysWhatWasNeededBesideWhatIsHeld) {
    const Scene scene = solids(1, 100);
    const unsigned long long need = estimateMemory(scene);
    EXPECT_NO_THROW(checkMemory(scene, need + (1 << 20), 1 << 20));
    try {
        checkMemory(scene, need + (1 << 20), (1 << 20) + 1);
        FAIL() << "refused nothing";
    } catch (const RenderError &e) {
        EXPECT_EQ(std::string(e.what()), "s.json: the render would need about " + memoryText(need) +
                                             " beside the 1025 KiB mistvale holds already, more than the limit of " +
                                             memoryText(need + (1 << 20)) +
                                             " (--max-memory sets it; downsampling or a smaller depth need less)");
    }
    EXPECT_EQ(memoryText(10240), "10 KiB");
    EXPECT_EQ(memoryText((10ull << 20) + 1), "11 MiB");
}

// After menu commands the project may hold more than the scene: the render is weighed again from the
// project. "Main" (100 × 100) shows "Inner" (40 × 40) twice and a 50 × 50 solid: its frame, Inner's
// frame once (it is drawn once), and the largest layer. "Unshown" plays no part.
TEST(MemoryBudget, TheProjectsRenderCountsEachCompositionItShowsOnce) {
    host::Project project;
    host::CompSpec spec;
    spec.name = "Main";
    spec.width = spec.height = 100;
    host::Composition &main = project.addComposition(spec);
    spec.name = "Inner";
    spec.width = spec.height = 40;
    host::Composition &inner = project.addComposition(spec);
    spec.name = "Unshown";
    spec.width = spec.height = 1000;
    project.addComposition(spec).addSolid("Big", {1, 1, 1, 1}, 1000, 1000);
    main.addSolid("Solid", {1, 1, 1, 1}, 50, 50);
    main.addItemLayer(inner.item());
    main.addItemLayer(inner.item());
    main.addNull("Null");
    inner.addSolid("Small", {1, 1, 1, 1}, 10, 10);
    RenderDesc render;
    EXPECT_EQ(estimateRenderMemory(main, render),
              frame(100, 100) + frame(40, 40) + layer(50, 50) + kRenderOverheadBytes);
    // What the host may keep: the 50 × 50 solid's input and output buffers.
    EXPECT_EQ(hostKeptBytes(main, render), 2 * (frame(50, 50) + (64 << 10)));
    // A 40 × 40 layer whose picture is drawn while it renders (a 1 × 1 stand-in meanwhile) outweighs
    // the solid.
    host::LayerSpec text;
    text.name = "Caption";
    text.kind = host::LayerKind::Text;
    text.width = text.height = 40;
    text.content = host::LayerContent::picture(host::Image::make(1, 1, host::Depth::k16));
    main.addLayer(text);
    EXPECT_EQ(estimateRenderMemory(main, render),
              frame(100, 100) + frame(40, 40) + drawnLayer(40, 40) + kRenderOverheadBytes);
    Scene scene;
    scene.source = "p.json";
    try {
        checkRenderMemory(main, scene, 100000, 1000);
        FAIL() << "refused nothing";
    } catch (const RenderError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("p.json: the render of \"Main\" would need about ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace msv::cli
