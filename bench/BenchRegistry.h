// Names and registration of every benchmark family; the summary finds runs by these names.
#pragma once

#include "Frames.h"
#include "ReferenceFog.h"

#include <array>
#include <string>
#include <vector>

namespace msv::bench {

inline constexpr std::array<FogLaw, 3> kFogLaws = {FogLaw::Linear, FogLaw::Exponential, FogLaw::ExponentialSquared};

// Draft and high quality at 8 and 16 bits; float renders have a single form.
enum class Form { Draft, HighQuality, Float };
enum class Workers { One, Pool };

std::string lawName(FogLaw law);
std::string formName(Form form);
std::string workersName(Workers workers);

std::string copyName(Depth depth);
std::string referenceName(Depth depth, FogLaw law);
std::string fogName(Depth depth, FogLaw law, Form form, Workers workers);
std::string depthKernelName(Depth depth, Workers workers);
std::string smallRenderName(Depth depth, Form form);
std::string hostOverheadName(Depth depth, Workers workers);

// The forms a depth has: draft and high quality, or float alone.
std::vector<Form> formsOf(Depth depth);

void registerCopyBenchmarks();
void registerReferenceBenchmarks();
void registerFogBenchmarks(Workers workers);
// The draft kernels alone on one thread in each instruction-set form ("PixelAtATime", "SSE2", "AVX2").
std::string draftKernelName(Depth depth, FogLaw law, const std::string &isa);
void registerFogKernelBenchmarks();
void registerDepthBenchmarks(Workers workers);
// The projection effect on a tilted plane, and OpenCV's warpPerspective on the same map when built with it.
std::string projectionName(Depth depth, bool bilinear, Workers workers);
std::string openCvName(Depth depth, bool bilinear, Workers workers);
void registerProjectionBenchmarks(Workers workers);
void releaseProjectionScene();
// The host's own work on a 4K render at that worker count; with one worker also the fixed cost of a render.
void registerHostCostBenchmarks(Workers workers);
// A fog render with ten linked parameters against one without, and the expression work alone.
void registerExpressionBenchmarks();
// The back-face effect's back-facing render (the host's world transform), on one worker and the pool.
void registerReversaBenchmarks();
std::string reversaName(Workers workers);
// The helpers' apply, remove and precompose commands on compositions of 100, 1 000 and 10 000 layers.
void registerCommandBenchmarks();
// Loading scenes of many null layers, parsed and built into a project (the loading alone).
void registerSceneLoadBenchmarks();

}  // namespace msv::bench
