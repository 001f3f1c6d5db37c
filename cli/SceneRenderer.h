// Turns a scene into a picture through the host: builds the composition, runs every layer's effects
// in order (each one's output is the next one's input) and composites the layers through the camera.
#pragma once

#include "Compositor.h"
#include "Scene.h"

#include "msv_host/Host.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::cli {

struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One effect's output, exactly as the render produced it.
struct EffectOutput {
    int layer = 0;  // position in the scene's layer list, 0 = top
    std::string layerName;
    int effect = 0;  // position in the layer's effect list
    std::string effectName;
    host::Image image;
};

struct SceneRender {
    host::Image picture;                // the composition, in the render's depth
    std::vector<EffectOutput> effects;  // when asked for
    std::vector<std::string> notes;     // messages effects reported without failing
    host::Composition *comp = nullptr;  // the composition built for the scene
};

struct BuiltScene {
    host::Composition *comp = nullptr;       // the scene's first composition
    std::vector<host::Composition *> comps;  // every composition of the scene, the first first
    std::vector<host::Layer *> layers;       // the first composition's layers, in the scene's order
    // Where the pictures the project holds came from: the picture (or, for text boxes and gradients at
    // an angle, which are drawn only while in use, its small stand-in) → the scene's layer. Copies of a
    // layer share the picture, so they are found here too.
    std::map<const host::Image *, const LayerDesc *> described;
    std::vector<std::string> notes;  // what effects said of choices they refused, which stay as chosen
};

// Receives each effect's output as soon as it is rendered.
using EffectSink = std::function<void(const EffectOutput &)>;

// Builds the scene's compositions in the host's project and makes the scene's active one the project's
// active item. Effects are applied with their parameter values; every installed effect the scene
// names must be loaded. Throws RenderError.
BuiltScene buildComposition(host::Host &host, const Scene &scene);

// Renders one frame of the scene: builds its composition in the host's project and draws that
// composition's layers, one at a time, so memory stays within the frame and the largest layer.
// Effect outputs go to the sink when one is given, else into the result when asked for.
// Throws RenderError naming the layer and effect that failed.
SceneRender renderScene(host::Host &host, const Scene &scene, bool keepEffectOutputs, const EffectSink &sink = {});
// The second half of renderScene: draws a built composition as it stands in the project, with the
// layers that were added to it since (by a plug-in, say); the scene gives the render settings.
// `which` chooses the composition (default: the scene's first); compositions inside it are drawn through
// their own layers. `onLayerDone` hears of each layer drawn (planFrame tells how many there are).
SceneRender renderComposition(host::Host &host, const BuiltScene &built, const Scene &scene, bool keepEffectOutputs,
                              const EffectSink &sink = {}, host::Composition *which = nullptr,
                              const std::function<void()> &onLayerDone = {});

// What a frame of a composition draws: the composition and every one its layers show, each once
// (a composition's picture is the same wherever it is shown), how many drawn layers show each of
// those, and how many layers are drawn in all.
struct FramePlan {
    std::vector<const host::Composition *> compositions;  // the top one first
    std::map<const host::Composition *, int> showings;
    size_t layerRenders = 0;
};
FramePlan planFrame(const host::Composition &top);

// True for a layer whose picture is drawn only while it renders (a text box, a gradient at an angle);
// the project holds a small stand-in for it meanwhile.
bool drawnOnDemand(const LayerDesc &l);

// A gradient between two colours along a direction in degrees (0: left to right, 90: top to bottom).
host::Image gradientImage(int width, int height, const Gradient &gradient);

}  // namespace msv::cli
