// The host's inner state, shared by its source files: suites, tracked objects, command contexts.
#pragma once

#include "HandleTable.h"
#include "ReferenceTable.h"
#include "WorldRegistry.h"
#include "expressions/Evaluator.h"
#include "msv_host/Host.h"
#include "render/FrameCache.h"
#include "render/WorkerPool.h"
#include "render/WriteWatch.h"
#include "suites/SuiteRegistry.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace msv::host {

struct HostImpl;
struct RenderSession;
struct DrawingSession;

// A layer's pixels for a render: the rows of an image, or, where every row of the layer is alike (a
// solid, a horizontal gradient, nothing), its first row standing for all `height` rows, so that
// neither a frame of repeated rows is drawn nor a world is checked against one.
struct LayerPixels {
    std::shared_ptr<const Image> image;
    A_long height = 0;
    bool repeatsRow = false;
    // The image is a layer's own picture, which the project shares and never changes: the same image
    // is the same pixels.
    bool projectPicture = false;

    // An image's own rows; the image must outlive the pixels.
    static LayerPixels of(const Image &image);
    A_long width() const { return image ? image->width() : 0; }
    const std::byte *row(A_long y) const { return image->row<std::byte>(repeatsRow ? 0 : y); }
    // Whether two are known to be the same pixels without reading a frame of them.
    bool knownSameAs(const LayerPixels &other) const;
    // Whether a world holding them is worth keeping for a later render: only such pixels can be known
    // the same again.
    bool keepable() const { return repeatsRow || projectPicture; }
};

// Pixels the host hands a plug-in as a world, with canary bytes in each row's padding and after the
// last row so that writes past a row are caught.
struct GuardedWorld {
    Depth depth = Depth::k8;
    A_long width = 0, height = 0, rowbytes = 0;
    std::vector<std::byte> bytes;
    PF_EffectWorld world{};
    std::string role;  // "input", "output", "new world" in messages
    // While the world's pixels may only be read: their whole pages, read-only (after the bytes, so that
    // it stops before they go).
    WriteWatch watch;

    GuardedWorld() = default;
    GuardedWorld(GuardedWorld &&) noexcept = default;
    // Stops this world's watch before its bytes go.
    GuardedWorld &operator=(GuardedWorld &&other) noexcept;

    static constexpr std::size_t kTail = 64;
    static constexpr std::byte kCanary{0xA7};

    // The world record handed to the plug-in, described afresh from the bytes and the shape.
    void describe();
    // Fresh bytes, pixels cleared (worlds from PF_NewWorld).
    void allocate(A_long w, A_long h, Depth d, A_long padding, bool clear);
    // Bytes from the cache, the work spread over the pool. Without `clear` the pixels keep whatever the
    // buffer last held, for load() to replace; the canary is written either way.
    void allocate(A_long w, A_long h, Depth d, A_long padding, bool clear, FrameCache &cache, WorkerPool &pool);
    // Copies the pixels in; pixels they do not cover are cleared.
    void load(const LayerPixels &pixels, WorkerPool *pool = nullptr);
    void load(const Image &image, WorkerPool *pool = nullptr) { load(LayerPixels::of(image), pool); }
    // A copy of the pixels (padding cleared).
    Image image() const;
    // The bytes as an image without a copy (padding cleared), given back to the cache when the image is
    // done; the world is left without bytes. Unregister it first.
    Image takeImage(const std::shared_ptr<FrameCache> &cache);
    // Gives the bytes back to the cache; the world is left without bytes.
    void release(FrameCache &cache);
    bool samePixels(const LayerPixels &pixels, WorkerPool *pool = nullptr) const;
    // Makes the pixels read-only until the watch stops (the host's own writes stop it first); kept on
    // when already running.
    void watchWrites();
    // samePixels() for a world that may have been watched: rows that lie wholly in watched pages
    // nobody wrote into are the same without being read.
    bool unchanged(const LayerPixels &pixels, WorkerPool *pool = nullptr) const;
    // The first row whose padding (or the tail, reported as row == height) was written, or -1.
    A_long damagedRow() const;

private:
    void shape(A_long w, A_long h, Depth d, A_long padding);
    void guard(bool clearPixels, WorkerPool *pool);
    std::size_t rowsPerBlock() const;
    bool sameRows(const LayerPixels &pixels, A_long first, A_long last, WorkerPool *pool) const;
};

// What a plug-in obtained within one scope (a command, or its time outside any command) and must
// give back before the scope ends.
struct Holdings {
    std::map<std::pair<std::string, int>, int> suites;  // acquired minus released
    std::vector<StreamRefRecord *> streamRefs;
    std::vector<EffectRefRecord *> effectRefs;
};

struct CommandContext {
    HostImpl *host = nullptr;
    InstalledEffect *effect = nullptr;
    GeneralPlugin *plugin = nullptr;  // a general plug-in's entry or hook
    std::string label;                // names that call in messages
    EffectInstance *instance = nullptr;
    PF_Cmd cmd = 0;
    std::uint64_t serial = 0;
    A_Time time{0, 1};

    PF_InData in{};
    PF_OutData out{};
    PF_UtilCallbacks utils{};
    std::vector<PF_ParamDef> paramStore;
    std::vector<PF_ParamDef *> params;

    Holdings held;                      // obtained during this command
    std::map<const void *, int> locks;  // memory handles locked minus unlocked during this command
    std::vector<const PF_ParamDef *> checkedOut;
    PF_Handle sequenceAtStart = nullptr;               // in_data's sequence record as the command began
    std::vector<const PF_ParamDef *> failedCheckouts;  // check-outs that failed; their check-in is accepted
    int undoDepthAtStart = 0;
    int quietDepthAtStart = 0;
    RenderSession *render = nullptr;
    PF_ContextH eventContext = nullptr;  // a custom-UI event's window
    DrawingSession *drawing = nullptr;   // a draw event's drawing layer
};

// What the render callbacks need while one render runs.
struct RenderSession {
    const RenderSettings *settings = nullptr;
    Depth depth = Depth::k8;
    GuardedWorld input;
    GuardedWorld output;
    bool outputReady = false;
    std::map<A_long, PF_ParamIndex> checkouts;  // smart pre-render check-out id -> parameter index
    // The chosen layers' pixels of layer parameters, made on their first check-out for this render: the
    // world handed out and the pixels it was made from.
    struct LayerParamWorld {
        std::unique_ptr<GuardedWorld> world;
        LayerPixels pixels;
    };
    std::unordered_map<PF_ParamIndex, LayerParamWorld> otherLayers;
};

struct GeneralState;

struct HostImpl {
    explicit HostImpl(Host &self, HostOptions options);
    ~HostImpl();

    Host &self;
    HostOptions options;
    Project project;
    expressions::Evaluator expressions{project, {options.expressionTime}};
    // A parameter as a command hands it to a plug-in: its value after expressions at that time.
    PF_ParamDef paramAfterExpressions(Stream &stream, const A_Time &time);
    Trace trace;
    Faults faults;
    PF_ANSICallbacks math{};
    WorkerPool pool;
    // Render buffers kept for the next render; images handed out give theirs back while the host lives.
    std::shared_ptr<FrameCache> frames = std::make_shared<FrameCache>();
    // Input and layer-parameter worlds of recent renders, kept with the pixels they hold when the checks
    // after their render found them unchanged, canaries and all, and watched (read-only) from then on:
    // a render of the same pixels takes one as it is instead of loading a frame again. A few at most,
    // the oldest going first.
    struct KeptWorld {
        GuardedWorld world;
        LayerPixels pixels;
        A_long padding = 0;
    };
    static constexpr std::size_t kKeptWorlds = 3;
    std::size_t keptWorldLimit = kKeptWorlds;  // Host::limitKeptBetweenRenders may lower it
    std::deque<KeptWorld> keptWorlds;
    // Moves a kept world of these pixels into `into` (empty); false when none is kept.
    bool takeKept(const LayerPixels &pixels, A_long padding, GuardedWorld &into);
    // Keeps a world that holds these pixels unchanged, when they are worth keeping; else, or when the
    // world was written into, gives its bytes back to the cache. Unregister it first.
    void keepOrRelease(GuardedWorld &world, const LayerPixels &pixels, A_long padding, bool intact);
    // Gives the bytes of the oldest kept worlds back to the cache until at most `most` are kept.
    void dropKeptWorlds(std::size_t most);

    // Strict problems.
    mutable std::mutex problemMutex;
    std::vector<std::string> problems;
    void problem(std::string text);

    std::vector<std::unique_ptr<InstalledEffect>> effects;
    AEGP_InstalledEffectKey lastKey = 0;
    AEGP_PluginID lastPluginId = 0;
    int quietDepth = 0;
    std::uint64_t lastSerial = 0;

    HandleTable handles{*this};

    // Stream and effect references.
    ReferenceTable<StreamRefRecord> streamRefs{*this, {"stream reference", "a", "stream", "AEGP_DisposeStream"}};
    ReferenceTable<EffectRefRecord> effectRefs{*this,
                                               {"effect reference", "an", "effect reference", "AEGP_DisposeEffect"}};
    // A new reference, held by the running command (or by the time outside commands).
    AEGP_StreamRefH newStreamRef(Stream &stream);
    AEGP_EffectRefH newEffectRef(EffectInstance &instance);

    WorldRegistry worlds;

    // General plug-ins, menus and commands.
    std::unique_ptr<GeneralState> general;

    SuiteRegistry suites;
    // Obtained outside any command; checked when the last plug-in is unloaded.
    Holdings outside;
    Holdings &holdings();  // the running command's, else `outside`
    void refreshMathSuite();

    // Commands.
    std::vector<CommandContext *> contexts;  // innermost last
    // Contexts of ended commands are kept a while, so that a stale effect_ref is not soon a live one again.
    std::deque<std::unique_ptr<CommandContext>> retired;
    void retire(std::unique_ptr<CommandContext> ctx);
    CommandContext *current() const { return contexts.empty() ? nullptr : contexts.back(); }
    CommandContext *context(PF_ProgPtr ref, const char *caller);
    InstalledEffect *currentEffect() const {
        auto *c = current();
        return c ? c->effect : nullptr;
    }

    struct CommandSetup {
        A_Time time{0, 1};
        PF_Quality quality = PF_Quality_HI;
        PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
        PF_Point origin{0, 0};
        std::optional<PF_SpecVersion> apiVersion;
        bool noParams = false;            // smart commands get no parameter array
        std::optional<PF_Point> outSize;  // out_data width and height as the command starts
        PF_EffectWorld *inputWorld = nullptr;
        PF_EffectWorld *output = nullptr;
        RenderSession *render = nullptr;
        PF_ContextH eventContext = nullptr;
        DrawingSession *drawing = nullptr;
    };
    CommandResult run(InstalledEffect &effect, PF_Cmd cmd, EffectInstance *instance, void *extra,
                      const CommandSetup &setup);
    void buildInputRecord(CommandContext &ctx, const CommandSetup &setup);
    void buildParamArray(CommandContext &ctx, const CommandSetup &setup);
    PF_Err call(CommandContext &ctx, void *extra, const CommandSetup &setup);
    void followUp(CommandContext &ctx, PF_Err err, const CommandSetup &setup);
    void endOfCommandChecks(CommandContext &ctx);
    // Reports what `held` still holds, as `who`'s, and forgets it.
    void checkHoldings(const std::string &who, Holdings &held);
    std::string who(const CommandContext *ctx) const;

    // Loading.
    InstalledEffect &load(const std::filesystem::path &file);
    void unload(InstalledEffect &effect);
    InstalledEffect *findEffect(AEGP_InstalledEffectKey key) const;
    static std::vector<PF_ParamDef> &defsOf(InstalledEffect &e) { return e.defs_; }
    static std::vector<std::vector<std::string>> &defTextsOf(InstalledEffect &e) { return e.defTexts_; }

    EffectInstance &apply(Layer &layer, InstalledEffect &effect);
    // Effects that a plug-in applied through the suites get their controls built (UPDATE_PARAMS_UI,
    // when they ask for it) once the plug-in's outermost call is over, with the values it left: the
    // host treats an effect the same whoever added it.
    std::vector<EffectInstance *> appliedDuringCall;
    void buildAppliedControls();
    // A new instance with streams at their defaults and no sequence command sent yet.
    EffectInstance &attach(Layer &layer, InstalledEffect &effect);
    void remove(EffectInstance &instance);
    static std::vector<InstalledEffect::CustomUi> &customUisOf(InstalledEffect &e) { return e.customUis_; }

    // Arbitrary-data values (ArbitraryData.cpp): created with each instance (new, or copy from
    // another instance), disposed with it; the parameter definitions' defaults at unload.
    CommandResult arbitrary(InstalledEffect &effect, EffectInstance *instance, PF_ArbParamsExtra &extra);
    void createArbitraryValues(EffectInstance &instance, EffectInstance *copyFrom);
    void disposeArbitraryValues(EffectInstance &instance);
    void disposeArbitraryDefaults(InstalledEffect &effect);

    // Layer parameters (LayerParams.cpp): during a render, a layer parameter checked out or handed
    // in the parameter array carries the chosen layer's own pixels; none when no layer is chosen.
    void fillLayerParam(CommandContext &ctx, PF_ParamIndex index, PF_ParamDef &param);
    void releaseLayerParams(RenderSession &session);

    // Custom controls (drawing/Events.cpp).
    InterfaceLook look;
    EventResult event(EffectInstance &instance, const ControlEvent &event, bool followChange);

    // Project edits that an undo group records, so that undo puts everything back (project/ProjectEdits.cpp).
    void recordRemoval(EffectInstance &applied);  // undo removes an effect just applied
    void deleteUndoably(EffectInstance &instance);
    void deleteUndoably(Layer &layer);
    void recordRemoval(Layer &added);
    void recordRemoval(Composition &added);
    // A copy of a composition in the project, named "<name> 2": layers, effects with their streams,
    // arbitrary data and sequence records, selection (project/ProjectCopies.cpp).
    Composition &duplicate(Composition &source);

    // Rendering.
    RenderResult render(EffectInstance &instance, const RenderSettings &settings, bool preRenderOnly);
    Image layerInput(const Layer &layer, const RenderSettings &settings);
    // The same pixels without a copy where the layer's picture already is them (its own size, the
    // render's depth, full resolution), and only the first row where all rows are alike; the render
    // only reads them.
    LayerPixels layerPixels(const Layer &layer, const RenderSettings &settings);
    PF_Err iterate(PF_InData *in, PF_EffectWorld *src, const PF_Rect *area, void *refcon, void *fn, PF_EffectWorld *dst,
                   Depth depth);
};

// The host whose suites answer a plug-in's call: the one running a call on this thread (a command, or
// a kernel on a worker for that command), else the newest alive.
HostImpl *activeHost();
void pushActiveHost(HostImpl *host);
void popActiveHost(HostImpl *host);

// Makes `host` answer every call made on this thread while the scope lives; scopes nest.
class ActiveHostScope {
public:
    explicit ActiveHostScope(HostImpl *host);
    ~ActiveHostScope();
    ActiveHostScope(const ActiveHostScope &) = delete;
    ActiveHostScope &operator=(const ActiveHostScope &) = delete;

private:
    HostImpl *previous_;
};

const char *commandName(PF_Cmd cmd);

}  // namespace msv::host
