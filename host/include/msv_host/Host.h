// The stand-in host: loads effect plug-ins through their property lists, keeps the project, sends
// commands, renders, and records what the plug-ins did.
//
// Conventions where the real host leaves room:
// - Values do not change over time and layers are neither offset nor stretched in time: layer time is
//   composition time, and a parameter checked out at any time holds its current value.
// - Enabled expressions on effect parameters are evaluated wherever a plug-in gets values after
//   expressions (command parameter arrays, check-outs, stream values with the pre-expression flag off).
//   toWorld is the layer-to-world matrix; toComp of a 3D layer is the point seen through the active
//   camera: x and y projected onto the composition at the zoom distance, z the depth along the camera's
//   axis less the zoom (so with the default camera a point at z 0 keeps its x, y and z). Layer transform
//   streams keep their own values.
// - Matrices are row-vector (translation in row 3); rotations apply x, then y, then z, rotation before
//   orientation (see Layer::toWorld). Without a camera layer the camera sits at (w/2, h/2, -zoom) looking
//   down +z, zoom = comp width × 50 / 36.
// - A downsampled size is the full size × num / den, truncated; layer content is sampled nearest-
//   neighbour at source pixel i × den / num.
// - Smart render: the output world has the pre-render's result rectangle as its size and origin; with
//   an empty result no SMART_RENDER is sent. Plain render: FRAME_SETUP, RENDER, FRAME_SETDOWN; the
//   output has the size FRAME_SETUP leaves in out_data (preset to the input's size).
// - Worlds handed to a plug-in start transparent black; their row padding and a tail after the last row
//   hold a canary, so a write past a row is reported. A plug-in that changes its input is reported.
// - New memory handles hold the byte 0xA5 unless cleared on request. Disposing a locked handle is
//   allowed; unlocking an unlocked one, any use after disposal and a second disposal are reported, and
//   handles are looked up in the host's table before anything is done with them.
// - Edits through the suites are undoable only inside an undo group; nested groups belong to the
//   outermost one. Dynamic-flag changes marked not undoable are not recorded.
// - Iterate: rows go to the worker pool in blocks; with a one-pixel-wide area the kernel is called once
//   per row with that column's pixels, otherwise once per pixel. Without a source (or past the source's
//   edge) the kernel gets the destination pixel as input. The error of the lowest failing row is returned,
//   the same for any number of workers.
#pragma once

#include "msv_host/Image.h"
#include "msv_host/Instruments.h"
#include "msv_host/Project.h"

#include "host_api.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HostOptions {
    int workers = 0;  // iterate workers; 0: one per hardware thread
    PF_SpecVersion apiVersion{13, 28};
    bool strict = true;  // collect strict problems; false leaves the report empty
};

struct CommandResult {
    PF_Err err = PF_Err_NONE;
    std::string message;  // out_data.return_msg
    PF_OutData out{};
};

struct RenderSettings {
    A_Time time{0, 1};
    PF_RationalScale downsampleX{1, 1};
    PF_RationalScale downsampleY{1, 1};
    PF_Quality quality = PF_Quality_HI;
    Depth depth = Depth::k8;
    PF_Point preEffectSourceOrigin{0, 0};
    A_long rowPadding = 0;  // extra bytes at the end of every row of the input and output worlds
    std::optional<Image> input;        // else the layer's own content rendered at this depth and downsample
    std::optional<PF_LRect> request;   // smart-render output request; default: the whole downsampled layer
    bool forcePlainRender = false;     // send RENDER (11) even to a smart-render effect
    bool withholdInputPixels = false;  // checkout_layer_pixels succeeds but hands out no image
    std::optional<PF_LRect> inputResultRect;     // what checkout_layer reports; default: the input's frame
    std::optional<PF_LRect> inputMaxResultRect;  // likewise
    std::optional<PF_SpecVersion> apiVersion;    // in_data.version for this render
    std::optional<PF_Point> plainOutputSize;     // RENDER (11): output width (h) and height (v); default the
                                                 // size FRAME_SETUP leaves in out_data (the input's unless changed)
};

struct RenderResult {
    PF_Err err = PF_Err_NONE;
    Image output;  // the output world's pixels (with its padding) after the render
    std::string message;
    PF_OutData out{};
    bool smart = false;                // sent through SMART_PRE_RENDER and SMART_RENDER
    PF_LRect resultRect{};             // from the smart pre-render, when used
    PF_LRect maxResultRect{};
};

// An effect the host has loaded, as its property list describes it.
class InstalledEffect {
public:
    const std::filesystem::path &file() const { return file_; }
    const std::string &kind() const { return kind_; }
    const std::string &name() const { return name_; }
    const std::string &category() const { return category_; }
    const std::string &matchName() const { return matchName_; }
    const std::string &entryPoint() const { return entryPoint_; }
    A_u_long version() const { return version_; }
    PF_OutFlags outFlags() const { return outFlags_; }
    PF_OutFlags2 outFlags2() const { return outFlags2_; }
    PF_SpecVersion specVersion() const { return specVersion_; }
    AEGP_InstalledEffectKey key() const { return key_; }

    PF_EffectEntryFunc entry() const { return entry_; }
    void *library() const { return library_; }
    PF_Handle globalData() const { return globalData_; }
    bool globalSetupDone() const { return setUp_; }
    // Definitions collected at parameter set-up; [0] is the input layer.
    const std::vector<PF_ParamDef> &paramDefs() const { return defs_; }
    A_long numParams() const { return numParams_; }  // out_data.num_params of parameter set-up
    // Custom controls registered at parameter set-up: the parameter added last before the
    // registration, and what was registered.
    struct CustomUi {
        PF_ParamIndex afterParam;
        PF_CustomUIInfo info;
    };
    const std::vector<CustomUi> &customUis() const { return customUis_; }

    // Internal.
    InstalledEffect() = default;

private:
    friend class Host;
    friend struct HostImpl;
    std::filesystem::path file_;
    std::string kind_, name_, category_, matchName_, entryPoint_;
    A_u_long version_ = 0;
    PF_OutFlags outFlags_ = 0;
    PF_OutFlags2 outFlags2_ = 0;
    PF_SpecVersion specVersion_{0, 0};
    AEGP_InstalledEffectKey key_ = AEGP_InstalledEffectKey_NONE;
    PF_EffectEntryFunc entry_ = nullptr;
    void *library_ = nullptr;
    PF_Handle globalData_ = nullptr;
    bool setUp_ = false;
    std::vector<PF_ParamDef> defs_;
    std::vector<std::vector<std::string>> defTexts_;  // host copies of the names the definitions point to
    A_long numParams_ = 0;
    std::vector<CustomUi> customUis_;
};

// An expression that failed: the stream took its own value instead. Reported once per stream and
// expression text; the expression stays stored and enabled.
struct ExpressionFailure {
    std::string layer;
    std::string effect;
    std::string parameter;
    std::string expression;
    std::string error;
    std::string text() const;  // layer "L", effect "E", parameter "P": error
};

struct HostImpl;

class Host {
public:
    explicit Host(HostOptions options = {});
    // Sends GLOBAL_SETDOWN to every loaded effect and unloads it.
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Property list first (kind "eFKT", names, entry point under "8664"), then the library, then
    // GLOBAL_SETUP and PARAMS_SETUP. Throws HostError with a clear message.
    InstalledEffect &loadEffect(const std::filesystem::path &file);
    InstalledEffect &loadEffectWithoutSetup(const std::filesystem::path &file);
    // Sends SEQUENCE_SETDOWN to its instances and GLOBAL_SETDOWN (when set up), removes its instances,
    // closes the library; memory handles the effect still owns are strict problems.
    void unloadEffect(InstalledEffect &effect);
    void unloadAll();
    std::vector<InstalledEffect *> installedEffects() const;

    CommandResult globalSetup(InstalledEffect &effect);
    CommandResult globalSetdown(InstalledEffect &effect);
    CommandResult paramsSetup(InstalledEffect &effect);
    CommandResult about(InstalledEffect &effect);
    // Any command with the host's ordinary records; with an instance, its parameters at time 0.
    CommandResult sendCommand(InstalledEffect &effect, PF_Cmd cmd, EffectInstance *instance = nullptr,
                              void *extra = nullptr);

    Project &project();
    // Applies an effect to a layer: streams from its parameter definitions at their defaults, then
    // SEQUENCE_SETUP.
    EffectInstance &applyEffect(Layer &layer, InstalledEffect &effect);
    void removeEffect(EffectInstance &instance);
    // A copy of an instance on a layer (the same or another): values copied, arbitrary data through
    // the effect's copy callback, then SEQUENCE_SETUP.
    EffectInstance &duplicateEffect(EffectInstance &instance, Layer &layer);

    // Arbitrary-data parameters, through the effect's callbacks (command 22). Flatten asks for the
    // flat size first and hands the effect a buffer of that size; unflatten hands it the bytes as
    // they are and, on success, replaces the parameter's value (the old one is disposed).
    CommandResult flattenArbitrary(EffectInstance &instance, PF_ParamIndex index, std::vector<std::uint8_t> &bytes);
    CommandResult unflattenArbitrary(EffectInstance &instance, PF_ParamIndex index,
                                     const std::vector<std::uint8_t> &bytes);
    // The compare callback's answer for two values of the same effect's parameters.
    CommandResult compareArbitrary(EffectInstance &a, PF_ParamIndex indexA, EffectInstance &b, PF_ParamIndex indexB,
                                   PF_ArbCompareResult &result);
    // Any callback, with the extra record as the caller fills it.
    CommandResult arbitraryCallback(EffectInstance &instance, PF_ArbParamsExtra &extra);
    CommandResult updateParamsUI(EffectInstance &instance);
    CommandResult userChangedParam(EffectInstance &instance, PF_ParamIndex index);

    // The smart protocol (23 then 24) when the effect's out flags 2 say smart render and the settings do
    // not force the plain one, else RENDER (11) with the parameter array at the render time.
    RenderResult render(EffectInstance &instance, const RenderSettings &settings = {});
    // SMART_PRE_RENDER alone.
    RenderResult preRender(EffectInstance &instance, const RenderSettings &settings = {});
    // The input image the host would give the instance's effect for these settings.
    Image layerInput(const Layer &layer, const RenderSettings &settings);

    // A stream's value as a plug-in gets it "after expressions" at a time (layer time = composition
    // time here). Failed expressions fall back to the stream's own value and land in expressionFailures().
    AEGP_StreamVal valueAfterExpressions(Stream &stream, A_Time time = {0, 1});
    const std::vector<ExpressionFailure> &expressionFailures() const;

    Trace &trace();
    Faults &faults();
    // The math callbacks handed to plug-ins (utils->ansi and "PF ANSI Suite" 1); replace a pointer to
    // substitute a function from the next command on; resetMath() restores the host's own.
    PF_ANSICallbacks &math();
    void resetMath();
    HostOptions &options();

    StrictReport strictReport() const;
    void clearStrictReport();
    int workerCount() const;

    // The basic suite as plug-ins get it, for tests that acquire suites themselves.
    SPBasicSuite *basicSuite();

    HostImpl &impl() { return *impl_; }

private:
    std::unique_ptr<HostImpl> impl_;
};

}  // namespace msv::host
