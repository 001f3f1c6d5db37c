// The projection effect through the stand-in host on a 4K frame: a picture thrown through a camera
// onto a tilted plane, nearest and bilinear, 8 and 16 bits, one worker and the pool; beside it, in
// the same run, OpenCV's warpPerspective on the same map and the same pixels (when the benchmark
// script has installed OpenCV).
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

#include "CameraArb.h"
#include "ProjectionGeometry.h"
#include "ProjectionKernels.h"
#include "ThrowcastParams.h"

#include <benchmark/benchmark.h>

#ifdef MSV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace msv::bench {

namespace {

// Holds one host with the projection effect applied to a plane, and the pattern picture at both
// depths. It also holds the warp computed from the same camera and layers, so the kernel-only and
// OpenCV runs use exactly the map the render uses.
struct ProjectionScene {
    std::unique_ptr<host::Host> host;
    host::EffectInstance *effect = nullptr;
    host::Image picture8, picture16;
    double warp[9] = {};  // the map the render uses, for OpenCV
    // Records the worker setting the host was built with; the scene is reused only while this
    // matches.
    Workers workers = Workers::One;
};

// The one cached scene, kept across benchmarks. It is rebuilt when the worker choice changes and
// dropped by releaseProjectionScene.
std::unique_ptr<ProjectionScene> gProjection;

host::Image patternPicture(host::Depth depth) {
    host::Image image = host::Image::make(kFrameWidth, kFrameHeight, depth);
    for (A_long y = 0; y < kFrameHeight; ++y)
        for (A_long x = 0; x < kFrameWidth; ++x) {
            // The channels wrap at 256 through the byte cast: x = 40 gives 280, stored as 24.
            const A_u_char r = A_u_char(x * 7), g = A_u_char(y * 5), b = A_u_char((x ^ y) & 0xFF);
            if (depth == host::Depth::k8) {
                image.at<PF_Pixel8>(x, y) = {255, r, g, b};
            } else {
                // At 16 bits each 8-bit value is scaled by 128, so 255 becomes 32640. Alpha is 255
                // at 8 bits and 32768 at 16.
                image.at<PF_Pixel16>(x, y) = {32768, A_u_short(r * 128), A_u_short(g * 128), A_u_short(b * 128)};
            }
        }
    return image;
}

host::Transform cornerAt(double x, double y, double z) {
    host::Transform t;
    // With the anchor at 0, the position places the layer's top-left corner.
    t.anchor = {0, 0, 0};
    t.position = {x, y, z};
    return t;
}

ProjectionScene &projectionScene(Workers workers, host::Depth depth) {
    // A matching scene is reused and only the picture is swapped, which avoids rebuilding the host
    // and recomputing the warp. Neither depends on depth.
    if (gProjection && gProjection->workers == workers) {
        // The picture's depth follows the render's.
        host::Layer &photo = *gProjection->host->project().compositions()[0]->findLayer("Photo");
        photo.content =
            host::LayerContent::picture(depth == host::Depth::k8 ? gProjection->picture8 : gProjection->picture16);
        return *gProjection;
    }
    // Any other cached scene and its host go first, then this one, before a new host is built.
    releaseScene();  // one host at a time answers the suite calls
    gProjection.reset();
    auto s = std::make_unique<ProjectionScene>();
    s->workers = workers;
    host::HostOptions options;
    // One asks for a single worker; the pool passes 0.
    options.workers = workers == Workers::One ? 1 : 0;
    s->host = std::make_unique<host::Host>(options);
    host::Host &h = *s->host;
    host::InstalledEffect &effect = h.loadEffect(pluginDir() / "MSV_Throwcast.so");
    host::CompSpec spec;
    spec.width = kFrameWidth;
    spec.height = kFrameHeight;
    host::Composition &comp = h.project().addComposition(spec);
    s->picture8 = patternPicture(host::Depth::k8);
    s->picture16 = patternPicture(host::Depth::k16);

    host::LayerSpec plane;
    plane.name = "Plane";
    plane.width = kFrameWidth;
    plane.height = kFrameHeight;
    plane.is3D = true;
    plane.content = host::LayerContent::solid({1, 1, 1, 1});
    plane.transform = cornerAt(0, 0, 0);
    host::Layer &planeLayer = comp.addLayer(plane);

    // Turned 25 degrees about y and pushed back: a trapezoid of the picture fills most of the frame.
    host::LayerSpec photo;
    photo.name = "Photo";
    photo.width = kFrameWidth;
    photo.height = kFrameHeight;
    photo.is3D = true;
    photo.content = host::LayerContent::picture(depth == host::Depth::k8 ? s->picture8 : s->picture16);
    photo.transform = cornerAt(-200, -150, 600);
    photo.transform->rotation = {0, 25, 0};
    host::Layer &photoLayer = comp.addLayer(photo);
    // With the frame at 3840 x 2160, the camera sits over the frame's centre, 2500 units in front
    // of the plane.
    host::Layer &camera = comp.addCamera("Camera", {1920, 1080, -2500});

    s->effect = &h.applyEffect(planeLayer, effect);
    AEGP_StreamVal v{};
    v.layer_id = photoLayer.id();
    // The photo is chosen as the projected layer, and the Source alpha mode is selected.
    s->effect->stream(throwcast::kParamLayer).setValue(v);
    s->effect->stream(throwcast::kParamAlpha).setNumber(throwcast::kAlphaSource);
    **reinterpret_cast<throwcast::CameraArb **>(s->effect->stream(throwcast::kParamCamera).value().arbH) =
        throwcast::CameraArb{2, 0, camera.id(), 0};

    // ComputeWarp takes its square root and absolute value as functions; these lambdas hand it the
    // C library's versions.
    const auto sqrtFn = [](A_FpLong x) { return std::sqrt(x); };
    const auto fabsFn = [](A_FpLong x) { return std::fabs(x); };
    // If no map comes out, the constructor throws. gProjection was reset above, so the next call
    // tries to build the scene again.
    if (throwcast::ComputeWarp(camera.cameraToWorld(), planeLayer.toWorld(), photoLayer.toWorld(), kFrameWidth,
                               kFrameHeight, sqrtFn, fabsFn, s->warp) != PF_Err_NONE) {
        throw std::runtime_error("the projection bench scene has no map");
    }
    gProjection = std::move(s);
    return *gProjection;
}

host::RenderSettings projectionSettings(Depth depth, bool bilinear) {
    host::RenderSettings settings;
    settings.depth = hostDepth(depth);
    // High quality selects bilinear sampling and low quality selects nearest.
    settings.quality = bilinear ? PF_Quality_HI : PF_Quality_LO;
    return settings;
}

// The kernel alone on one thread, without the host: every row of the 4K output through the row
// function ("Source" alpha) on the render's map and picture, in the baseline form and in the AVX2 form.
template <typename Pixel, bool Bilinear, bool Wide>
void projectionKernel(benchmark::State &state, Depth depth) {
    // The AVX2 form is reported as an error and not run on processors without AVX2.
    if (Wide && !msv_cpu::hasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    // Always uses the one-worker scene. If the previous benchmark used the pool, this rebuilds the
    // host.
    ProjectionScene &s = projectionScene(Workers::One, hostDepth(depth));
    const host::Image &picture = depth == Depth::Bits8 ? s.picture8 : s.picture16;
    throwcast::ProjectionInfo info{};
    // The info is filled as the render would fill it: the picture's first row and stride as the
    // source, the render's warp, no downsampling, and input and output both at frame size.
    info.srcData = picture.row<std::byte>(0);
    info.srcStride = picture.rowbytes();
    info.srcWidth = picture.width();
    info.srcHeight = picture.height();
    std::copy(std::begin(s.warp), std::end(s.warp), info.warp);
    info.downsampleX = info.downsampleY = 1.0;
    info.outHeight = kFrameHeight;
    info.outWidth = info.inWidth = kFrameWidth;
    info.inHeight = kFrameHeight;
    host::Image output = host::Image::make(kFrameWidth, kFrameHeight, hostDepth(depth));
    for (auto _ : state) {
        for (A_long y = 0; y < kFrameHeight; ++y)
            throwcast::kernels::ProjectRowIn<Pixel, Bilinear, true, Wide>(&info, 0, y, nullptr, output.row<Pixel>(y));
        // Keeps the kernel's writes to output from being optimised away.
        benchmark::DoNotOptimize(output.row<Pixel>(0));
        benchmark::ClobberMemory();
    }
    state.counters[kMpixCounter] = benchmark::Counter(kFrameMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

template <typename Pixel>
void registerProjectionKernels(Depth depth) {
    // Each kernel benchmark is named ThrowcastKernel/<depth>/<method>/<form>.
    auto add = [&](const char *method, const char *form, void (*fn)(benchmark::State &, Depth)) {
        benchmark::RegisterBenchmark(("ThrowcastKernel/" + depthName(depth) + "/" + method + "/" + form).c_str(), fn,
                                     depth)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("Nearest", "Baseline", projectionKernel<Pixel, false, false>);
    add("Nearest", "AVX2", projectionKernel<Pixel, false, true>);
    add("Bilinear", "Baseline", projectionKernel<Pixel, true, false>);
    add("Bilinear", "AVX2", projectionKernel<Pixel, true, true>);
}

void projection(benchmark::State &state, Depth depth, bool bilinear, Workers workers) {
    ProjectionScene &s = projectionScene(workers, hostDepth(depth));
    // The whole host render is timed, unlike projectionKernel, which calls the row kernel
    // directly.
    timeRenders(state, *s.host, *s.effect, projectionSettings(depth, bilinear), kFrameMegapixels);
}

#ifdef MSV_BENCH_OPENCV
// The same map as OpenCV's inverse map: output pixel (k, y) reads the picture at
// ((a k/W + b y/H + c), (d k/W + e y/H + f)) / (g k/W + h y/H + i).
void openCv(benchmark::State &state, Depth depth, bool bilinear, Workers workers) {
    ProjectionScene &s = projectionScene(workers, hostDepth(depth));
    const double *w = s.warp;
    const double W = kFrameWidth, H = kFrameHeight;
    // The warp stores one coefficient column after another, so it is transposed into rows here.
    // The divisions by W and H fold the k/W and y/H scaling into the matrix, which lets OpenCV
    // feed it pixel coordinates directly.
    const cv::Matx33d map(w[0] / W, w[3] / H, w[6], w[1] / W, w[4] / H, w[7], w[2] / W, w[5] / H, w[8]);
    const host::Image &picture = depth == Depth::Bits8 ? s.picture8 : s.picture16;
    const int type = depth == Depth::Bits8 ? CV_8UC4 : CV_16UC4;
    // The Mat wraps the picture's memory without a copy, with rowbytes as its step. The const_cast
    // is needed only because cv::Mat takes a non-const pointer.
    const cv::Mat src(picture.height(), picture.width(), type,
                      const_cast<void *>(static_cast<const void *>(picture.row<std::byte>(0))),
                      static_cast<std::size_t>(picture.rowbytes()));
    cv::Mat dst(kFrameHeight, kFrameWidth, type);
    // One worker pins OpenCV to a single thread; -1 restores its default thread count.
    cv::setNumThreads(workers == Workers::One ? 1 : -1);
    // WARP_INVERSE_MAP makes OpenCV read the matrix as the map from output to source, the same
    // direction the render uses.
    const int flags = (bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST) | cv::WARP_INVERSE_MAP;
    for (auto _ : state) {
        // Pixels that map outside the picture become transparent black.
        cv::warpPerspective(src, dst, map, dst.size(), flags, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters[kMpixCounter] = benchmark::Counter(kFrameMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}
#endif

}  // namespace

std::string projectionName(Depth depth, bool bilinear, Workers workers) {
    return "Throwcast/" + depthName(depth) + "/" + (bilinear ? "Bilinear" : "Nearest") + "/" + workersName(workers);
}

std::string openCvName(Depth depth, bool bilinear, Workers workers) {
    return "OpenCV/" + depthName(depth) + "/" + (bilinear ? "Linear" : "Nearest") + "/" + workersName(workers);
}

void registerProjectionBenchmarks(Workers workers) {
    // The kernel-only benchmarks ignore the worker choice, so they are registered once, on the
    // one-worker call.
    if (workers == Workers::One) {
        registerProjectionKernels<PF_Pixel>(Depth::Bits8);
        registerProjectionKernels<PF_Pixel16>(Depth::Bits16);
    }
    for (Depth depth : {Depth::Bits8, Depth::Bits16})
        for (bool bilinear : {false, true}) {
            benchmark::RegisterBenchmark(projectionName(depth, bilinear, workers).c_str(), projection, depth, bilinear,
                                         workers)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#ifdef MSV_BENCH_OPENCV
            benchmark::RegisterBenchmark(openCvName(depth, bilinear, workers).c_str(), openCv, depth, bilinear, workers)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#endif
        }
}

// Dropping the cached scene frees its host, so another bench's host can answer the suite calls.
void releaseProjectionScene() { gProjection.reset(); }

}  // namespace msv::bench
