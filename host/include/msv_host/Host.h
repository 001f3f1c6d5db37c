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
//   output has the size and origin FRAME_SETUP leaves in out_data (preset to the input's size and 0, 0);
//   with an empty size no RENDER is sent and the result holds no pixels.
// - Layer parameters hold a layer id (0: none). In a parameter array the layer record has no pixels and
//   its first pointer is null unless the id names a layer of the composition; a check-out during a render
//   gives that layer's content at the render's depth and downsample (not its masks or effects).
//   Checking in a parameter whose check-out failed is accepted.
// - Sequence data: SEQUENCE_SETUP when an effect is applied, SEQUENCE_RESETUP when an instance is
//   duplicated or loaded from a saved project (with a copy of the record), SEQUENCE_SETDOWN when it is
//   removed. A record that a re-setup replaced is disposed by the host.
// - Worlds handed to a plug-in start transparent black; their row padding and a tail after the last row
//   hold a canary, so a write past a row is reported. A plug-in that changes its input is reported. A
//   layer's pixels reach the plug-in as the host's own copy; the copy of a layer whose pixels are known
//   to stay the same (a picture, a solid, a horizontal gradient) serves later renders of them, its pages
//   read-only (Linux), so that a write into it is noticed as it happens instead of by comparing it.
// - New memory handles hold the byte 0xA5 unless cleared on request. Disposing a locked handle is
//   allowed; unlocking an unlocked one, any use after disposal and a second disposal are reported, and
//   handles are looked up in the host's table before anything is done with them. A handle that a
//   command (or a general plug-in's entry or hook) locked and left locked is reported when it ends,
//   but for the record a general plug-in hands the host locked as its global refcon.
// - Edits through the suites are undoable only inside an undo group; nested groups belong to the
//   outermost one. Dynamic-flag changes marked not undoable are not recorded.
// - Iterate: rows go to the worker pool in runs that shrink towards the end; with a one-pixel-wide
//   area the kernel is called once per row with that column's pixels, otherwise once per pixel.
//   Without a source (or past the source's edge) the kernel gets the destination pixel as input. The
//   error of the lowest failing row is returned, the same for any number of workers.
#pragma once

#include "msv_host/Controls.h"
#include "msv_host/Image.h"
#include "msv_host/Instruments.h"
#include "msv_host/Project.h"

#include "host_api.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace msv::host {

// The extension of a plug-in file on the platform the host runs on.
#if defined(_WIN32)
inline constexpr char kPluginExtension[] = ".aex";
#else
inline constexpr char kPluginExtension[] = ".so";
#endif

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HostOptions {
    int workers = 0;  // iterate workers; 0: one per core this process may run on (its CPU affinity)
    PF_SpecVersion apiVersion{13, 28};
    bool strict = true;  // collect strict problems; false leaves the report empty
    // The application version a general plug-in's entry is given.
    A_long appMajorVersion = 16;
    A_long appMinorVersion = 0;
    // How long one expression may run (what the expressions it reads spend is theirs) before it fails;
    // read when the host is made.
    std::chrono::milliseconds expressionTime{250};
    // Effects that a plug-in applies get their controls built (UPDATE_PARAMS_UI) once its call is over,
    // as the user's do. Off, a plug-in's command makes no calls but its own: for a fault sweep of it.
    bool buildAppliedControls = true;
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
    A_long rowPadding = 0;                       // extra bytes at the end of every row of the input and output worlds
    std::optional<Image> input;                  // else the layer's own content rendered at this depth and downsample
    std::optional<PF_LRect> request;             // smart-render output request; default: the whole downsampled layer
    bool forcePlainRender = false;               // send RENDER (11) even to a smart-render effect
    bool withholdInputPixels = false;            // checkout_layer_pixels succeeds but hands out no image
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
    bool smart = false;           // sent through SMART_PRE_RENDER and SMART_RENDER
    PF_Point outputOrigin{0, 0};  // plain render: the origin FRAME_SETUP gave the output
    PF_LRect resultRect{};        // from the smart pre-render, when used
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

// An expression that failed: the stream took its own value instead. Reported once per stream,
// expression text and reason (again when the reason changes); the expression stays stored and enabled.
struct ExpressionFailure {
    std::string layer;
    std::string effect;
    std::string parameter;
    std::string expression;
    std::string error;
    std::string text() const;  // layer "L", effect "E", parameter "P": error
};

// A general plug-in ("AEgx"): its entry ran once at load; from then on the host reaches it through the
// hooks it registered, handing each its global refcon.
class GeneralPlugin {
public:
    const std::filesystem::path &file() const { return file_; }
    const std::string &name() const { return name_; }
    const std::string &entryPoint() const { return entryPoint_; }
    AEGP_PluginID pluginId() const { return pluginId_; }
    A_Err startResult() const { return startResult_; }  // what the entry returned
    // What it reported through the utility suite while its entry ran (a failed start-up's text).
    const std::vector<std::string> &startReports() const { return startReports_; }
    A_Err lastResult() const { return lastResult_; }  // what its latest entry or hook call returned
    AEGP_GlobalRefcon refcon() const { return refcon_; }
    bool dead() const { return dead_; }  // the death hook ran (or the plug-in was unloaded)
    int hookCount() const;               // hooks registered, of every kind

    // Internal.
    GeneralPlugin() = default;

private:
    friend struct HostImpl;
    friend struct GeneralState;
    std::filesystem::path file_;
    std::string name_, entryPoint_;
    AEGP_PluginID pluginId_ = 0;
    A_Err startResult_ = A_Err_NONE;
    std::vector<std::string> startReports_;
    A_Err lastResult_ = A_Err_NONE;
    AEGP_GlobalRefcon refcon_ = nullptr;
    bool dead_ = false;
    void *library_ = nullptr;
    std::map<std::pair<std::string, int>, int> heldSuites_;  // acquired minus released over its lifetime
    struct CommandHookReg {
        AEGP_HookPriority priority;
        AEGP_Command command;
        AEGP_CommandHook hook;
        AEGP_CommandRefcon refcon;
    };
    std::vector<CommandHookReg> commandHooks_;
    std::vector<std::pair<AEGP_UpdateMenuHook, AEGP_UpdateMenuRefcon>> menuHooks_;
    std::vector<std::pair<AEGP_DeathHook, AEGP_DeathRefcon>> deathHooks_;
    std::vector<std::pair<AEGP_IdleHook, AEGP_IdleRefcon>> idleHooks_;
};

// One command of the host's menus: the host's own or one a plug-in inserted.
struct MenuCommand {
    AEGP_Command id = 0;
    std::string text;
    AEGP_MenuID menu = AEGP_Menu_NONE;
    bool enabled = true;
    GeneralPlugin *owner = nullptr;  // null for the host's own commands
};

// What choosing a command did.
struct CommandOutcome {
    bool found = false;                // a command of that id or text exists
    bool enabled = false;              // it was enabled when chosen
    bool handled = false;              // a hook (or the host) handled it
    A_Err err = A_Err_NONE;            // the handling hook's result
    std::vector<std::string> reports;  // texts reported through the utility suite meanwhile
};

struct HostImpl;
class Host;

// While one lives, the project is taken to stay as it is: an expression that failed at a time is not
// run again at that time, and whatever reads it takes the fallback that the failure gave, so a frame
// pays for a failing expression once and not once per reader. The host holds one over each render;
// hold one over all the renders of a frame. Holds nest.
class ExpressionHold {
public:
    explicit ExpressionHold(Host &host);
    ~ExpressionHold();
    ExpressionHold(const ExpressionHold &) = delete;
    ExpressionHold &operator=(const ExpressionHold &) = delete;

private:
    Host &host_;
};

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

    // A general plug-in: property list (kind "AEgx"), library, then its entry with the basic suite, the
    // application version of the options, a new plug-in id and the refcon slot. A failed start-up
    // leaves it loaded. Throws HostError when the file cannot be loaded at all.
    GeneralPlugin &loadGeneralPlugin(const std::filesystem::path &file);
    // Every plug-in file of a folder: effects first (set up), then the general plug-ins. Files that
    // cannot be loaded are skipped with a message each.
    std::vector<std::string> loadPlugins(const std::filesystem::path &folder);
    std::vector<GeneralPlugin *> generalPlugins() const;
    // Calls every death hook once, checks what each plug-in still held, and closes the libraries.
    void quit();

    // Menus: the host calls every update-menu hook before it shows them.
    void updateMenus();
    std::vector<MenuCommand> menu(AEGP_MenuID menu) const;
    const MenuCommand *findCommand(std::string_view text) const;
    const MenuCommand *findCommand(AEGP_Command id) const;
    // Runs a command as if chosen: command hooks before the host, the host's own, hooks after; stops
    // at the first that handles it. A plug-in's command is one undo step of the host.
    CommandOutcome runCommand(AEGP_Command id);
    // Updates the menus, then chooses the enabled command with that menu text.
    CommandOutcome chooseMenuCommand(std::string_view text);
    // The host's own commands run so far (undo, and those it only records), in order.
    const std::vector<AEGP_Command> &hostCommandsRun() const;
    // One idle tick: every idle hook; returns the smallest sleep the hooks asked for (or -1: none).
    A_long idle();
    // The next `count` unique command ids the Command suite hands out are 0.
    void handOutZeroCommandIds(int count);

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
    // Applies an effect as a saved project brings it back: streams at their defaults, then
    // SEQUENCE_RESETUP with a copy of a saved sequence record in place of SEQUENCE_SETUP.
    EffectInstance &applyEffectWithSequenceData(Layer &layer, InstalledEffect &effect,
                                                const std::vector<std::uint8_t> &record);
    void removeEffect(EffectInstance &instance);
    // A copy of the bytes of an instance's sequence record, or none when it has none.
    std::optional<std::vector<std::uint8_t>> sequenceRecord(const EffectInstance &instance);
    // A copy of an instance on a layer (by default its own): parameter values, expressions and flags, and
    // arbitrary data through the
    // effect's copy callback, and a byte copy of its sequence record handed to SEQUENCE_RESETUP.
    EffectInstance &duplicateEffect(EffectInstance &instance, Layer *onto = nullptr);
    // A copy of a composition ("<name> 2") with its layers and their effects, each effect copied as
    // duplicateEffect does; parents and layer parameters name the copy's layers.
    Composition &duplicateComposition(Composition &comp);
    // The project as text (JSON): compositions, layers, effects by match name with their parameter values,
    // expressions and flags, and every sequence record as hexadecimal bytes. Picture content is not kept.
    std::string saveProject();
    // Adds a saved project's compositions to this project; effects are found among the loaded ones by
    // match name (those missing are listed, when asked, and skipped), and each gets SEQUENCE_RESETUP with
    // its saved record. Throws HostError on text it cannot read.
    std::vector<Composition *> loadProject(const std::string &text, std::vector<std::string> *missingEffects = nullptr);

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

    // A custom-UI event for one of the instance's parameters (command 15). After a click that set
    // "value changed" the host keeps the value, sends a draw event with the same frame and renders.
    EventResult sendEvent(EffectInstance &instance, const ControlEvent &event);
    InterfaceLook &interfaceLook();
    // A stream's value as a plug-in gets it "after expressions" at a time (layer time = composition
    // time here). Failed expressions fall back to the stream's own value and land in expressionFailures()
    // (once per stream, expression and reason).
    AEGP_StreamVal valueAfterExpressions(Stream &stream, A_Time time = {0, 1});
    const std::vector<ExpressionFailure> &expressionFailures() const;

    Trace &trace();
    Faults &faults();
    // The math callbacks handed to plug-ins (utils->ansi and "PF ANSI Suite" 1); replace a pointer to
    // substitute a function from the next command on; resetMath() restores the host's own.
    PF_ANSICallbacks &math();
    void resetMath();
    HostOptions &options();

    // Bounds what the host keeps from one render to serve the next faster: frame buffers (in bytes;
    // 768 MiB unless lowered) and input worlds of unchanged pixels (3 unless lowered), for a caller that
    // holds its memory to a limit. What is kept beyond the new bounds goes at once.
    void limitKeptBetweenRenders(std::size_t frameBufferBytes, std::size_t inputWorlds);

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
