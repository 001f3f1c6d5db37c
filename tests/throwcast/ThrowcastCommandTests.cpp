// The projection effect's frame, parameters, layer checks with their expressions, and the camera
// record's callbacks, driven through the stand-in host with the real plug-in.
#include "CameraArb.h"
#include "HostTest.h"
#include "ThrowcastInfo.h"
#include "ThrowcastParams.h"
#include "msv_pipl/Builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HostTest;
using msv::test::pluginPath;
using namespace throwcast;

// The record a value handle holds: a host handle's first word points at its bytes.
CameraArb recordOf(PF_Handle h) { return **reinterpret_cast<CameraArb **>(h); }
void setRecord(PF_Handle h, const CameraArb &r) { **reinterpret_cast<CameraArb **>(h) = r; }

class ThrowcastCommands : public HostTest {
protected:
    InstalledEffect &load() { return host.loadEffect(pluginPath("MSV_Throwcast")); }

    Composition &comp() {
        if (!comp_) comp_ = &host.project().addComposition();
        return *comp_;
    }
    // The effect on a 3D solid (added first, so it ends at the bottom of the stack).
    EffectInstance &applied(bool is3D = true, LayerKind kind = LayerKind::Solid) {
        InstalledEffect &effect = load();
        LayerSpec spec;
        spec.name = "Plane";
        spec.kind = kind;
        spec.width = spec.height = 100;
        spec.is3D = is3D;
        Layer &layer = comp().addLayer(spec);
        return host.applyEffect(layer, effect);
    }
    void choose(EffectInstance &instance, const Layer *layer) {
        AEGP_StreamVal v{};
        v.layer_id = layer ? layer->id() : 0;
        instance.stream(kParamLayer).setValue(v);
    }
    Layer &footage(const std::string &name, bool is3D = false) {
        LayerSpec spec;
        spec.name = name;
        spec.width = spec.height = 10;
        spec.is3D = is3D;
        return comp().addLayer(spec);
    }

    Composition *comp_ = nullptr;
};

// ---- Shell ----------------------------------------------------------------------------

TEST(ThrowcastPropertyList, TheTwelvePropertiesIn290Bytes) {
    constexpr auto kBytes = msv::pipl::makePipl<kPipl>();
    static_assert(kBytes.size() == 290, "property list size");
    const std::vector<uint8_t> list(kBytes.begin(), kBytes.end());
    auto le32 = [&](std::size_t at) {
        return uint32_t(list[at]) | uint32_t(list[at + 1]) << 8 | uint32_t(list[at + 2]) << 16 |
               uint32_t(list[at + 3]) << 24;
    };
    auto key = [&](std::size_t at) { return std::string(list.begin() + at + 4, list.begin() + at + 8); };
    // Header: 1, 0, twelve properties. Then each property's offset, reversed key and data length, as
    // laid out for names of 9 ("Throwcast", padded to 12) and 14 characters ("MiVa Throwcast", 16).
    EXPECT_EQ(le32(6), 12u);
    struct Row {
        std::size_t at;
        const char *reversedKey;
        uint32_t length;
    };
    for (const Row &r : {Row{10, "dnik", 4}, Row{30, "eman", 12}, Row{58, "gtac", 12}, Row{86, "4668", 16},
                         Row{118, "RVPe", 4}, Row{138, "RVSe", 4}, Row{158, "REVe", 4}, Row{178, "FNIe", 2},
                         Row{198, "OLGe", 4}, Row{218, "2LGe", 4}, Row{238, "ANMe", 16}, Row{270, "LFea", 4}}) {
        SCOPED_TRACE(r.reversedKey);
        EXPECT_EQ(key(r.at), r.reversedKey);
        EXPECT_EQ(le32(r.at + 12), r.length);
    }
    EXPECT_EQ(list[46], 9);  // Pascal length of "Throwcast"
    EXPECT_EQ(std::string(list.begin() + 47, list.begin() + 56), "Throwcast");
    EXPECT_EQ(list[254], 14);
    EXPECT_EQ(std::string(list.begin() + 255, list.begin() + 269), "MiVa Throwcast");
    EXPECT_EQ(le32(154), 13u);  // eSVR 13.0
    EXPECT_EQ(le32(174), 0x0012BE03u);
    EXPECT_EQ(le32(214), 0x06008045u);
    EXPECT_EQ(le32(234), 0x00001402u);
    EXPECT_EQ(le32(286), 0u);
}

TEST_F(ThrowcastCommands, LoadsAndReportsWhatItsListSays) {
    InstalledEffect &effect = load();
    EXPECT_EQ(effect.name(), "Throwcast");
    EXPECT_EQ(effect.matchName(), "MiVa Throwcast");
    EXPECT_EQ(effect.category(), "Mistvale");
    EXPECT_EQ(effect.version(), 0x0012BE03u);
    EXPECT_EQ(effect.outFlags(), 0x06008045);
    EXPECT_EQ(effect.outFlags2(), 0x00001402);
    // The host reports a global set-up whose version or flags differ from the list; none here.
    EXPECT_EQ(host.about(effect).message,
              "Throwcast 2.5.7\n\nAn After Effects plugin that allows you to map a portion of a 2D layer onto a 3D "
              "layer.\n\n");
}

TEST_F(ThrowcastCommands, ThirteenParametersAndTheCameraControl) {
    InstalledEffect &effect = load();
    struct Expected {
        const char *name;
        PF_ParamType type;
        A_long id;
        PF_ParamUIFlags ui;
        PF_ParamFlags flags;
    };
    const Expected expected[] = {
        {"Projection Camera", PF_Param_ARBITRARY_DATA, 0, 0x82, 0},
        {"Projection Layer", PF_Param_LAYER, 1, 0, 0x40},
        {"Alpha Handling", PF_Param_POPUP, 36, 0, 0},
        {"Projection Layer Transform", PF_Param_GROUP_START, 2, 0, 0},
        {"Position X", PF_Param_FLOAT_SLIDER, 6, 0x200, 0},
        {"Position Y", PF_Param_FLOAT_SLIDER, 7, 0x200, 0},
        {"Position Z", PF_Param_FLOAT_SLIDER, 8, 0x200, 0},
        {"", PF_Param_GROUP_END, 18, 0x200, 0},
        {"Transform", PF_Param_GROUP_START, 19, 0, 0},
        {"Position X", PF_Param_FLOAT_SLIDER, 23, 0x200, 0},
        {"Position Y", PF_Param_FLOAT_SLIDER, 24, 0x200, 0},
        {"Position Z", PF_Param_FLOAT_SLIDER, 25, 0x200, 0},
        {"", PF_Param_GROUP_END, 35, 0, 0},
    };
    EXPECT_EQ(effect.numParams(), 14);
    const auto &defs = effect.paramDefs();
    ASSERT_EQ(defs.size(), 14u);
    for (int j = 1; j <= 13; ++j) {
        const Expected &e = expected[j - 1];
        SCOPED_TRACE(j);
        EXPECT_STREQ(defs[j].name, e.name);
        EXPECT_EQ(defs[j].param_type, e.type);
        EXPECT_EQ(defs[j].uu.id, e.id);
        EXPECT_EQ(defs[j].ui_flags, e.ui);
        EXPECT_EQ(defs[j].flags, e.flags);
    }
    EXPECT_EQ(defs[1].ui_width, 200);
    EXPECT_EQ(defs[1].ui_height, 13);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(defs[1].u.arb_d.refconPV), 0x54774373u);  // 'T' 'w' 'C' 's'
    EXPECT_EQ(defs[1].u.arb_d.value, nullptr);
    ASSERT_NE(defs[1].u.arb_d.dephault, nullptr);
    const CameraArb dephault = recordOf(defs[1].u.arb_d.dephault);
    EXPECT_EQ(dephault.version, 2);
    EXPECT_EQ(dephault.flattened, 0);
    EXPECT_EQ(dephault.cameraLayerID, 0);
    EXPECT_EQ(dephault.cameraIndex, -1);

    EXPECT_STREQ(defs[3].u.pd.u.namesptr, "Normal|Source");
    EXPECT_EQ(defs[3].u.pd.num_choices, 2);
    EXPECT_EQ(defs[3].u.pd.value, 1);
    EXPECT_EQ(defs[3].u.pd.dephault, 1);
    for (int j : {5, 6, 7, 10, 11, 12}) {
        const PF_FloatSliderDef &fs = defs[j].u.fs_d;
        SCOPED_TRACE(j);
        EXPECT_EQ(fs.valid_min, -FLT_MAX);
        EXPECT_EQ(fs.valid_max, FLT_MAX);
        EXPECT_EQ(fs.slider_min, -4096.0f);
        EXPECT_EQ(fs.slider_max, 4096.0f);
        EXPECT_EQ(fs.value, 0.0);
        EXPECT_EQ(fs.dephault, 0.0f);
        EXPECT_EQ(fs.precision, 1);
        EXPECT_EQ(fs.curve_tolerance, 0.05f);
    }

    // The control registered right after parameter 1, for the effect controls window only.
    ASSERT_EQ(effect.customUis().size(), 1u);
    EXPECT_EQ(effect.customUis()[0].afterParam, 1);
    EXPECT_EQ(effect.customUis()[0].info.events, PF_CustomEFlag_EFFECT);
}

TEST_F(ThrowcastCommands, ParameterSetupFailuresLeaveNoRecordBehind) {
    struct Case {
        const char *what;
        int failingAdd;  // the nth add_param fails; 0 none
        bool failRegistration;
        int handles;  // handles the host still grants; -1 no limit
        PF_Err expected;
    };
    for (const Case &c : {Case{"no handle for the record", 0, false, 0, PF_Err_OUT_OF_MEMORY},
                          Case{"parameter 1 refused", 1, false, -1, PF_Err_INVALID_INDEX},
                          Case{"registration refused", 0, true, -1, PF_Err_INVALID_INDEX},
                          Case{"parameter 5 refused", 5, false, -1, PF_Err_INVALID_INDEX}}) {
        SCOPED_TRACE(c.what);
        InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Throwcast"));
        ASSERT_EQ(host.globalSetup(effect).err, PF_Err_NONE);
        if (c.failingAdd) host.faults().failNth("add_param", c.failingAdd, PF_Err_INVALID_INDEX);
        if (c.failRegistration) host.faults().failAll("register_ui", PF_Err_INVALID_INDEX);
        if (c.handles >= 0) host.faults().limitHandles(static_cast<std::size_t>(c.handles));
        EXPECT_EQ(host.paramsSetup(effect).err, c.expected);
        host.faults().clear();
        host.unloadEffect(effect);
        // A record neither handed over nor disposed would be reported here as a leaked handle.
        msv::test::expectCleanStrictReport(host);
    }
}

TEST_F(ThrowcastCommands, EventsReachTheControlOnlyForParameterOne) {
    EffectInstance &instance = applied();
    host.trace().enable();
    for (PF_ParamIndex index : {0, 2, 13}) {
        PF_EventExtra event{};
        event.e_type = PF_Event_DRAW;
        event.effect_win.index = index;
        EXPECT_EQ(host.sendCommand(instance.installed(), PF_Cmd_EVENT, &instance, &event).err, PF_Err_NONE);
    }
    EXPECT_TRUE(host.trace().entries().empty());
}

// ---- User changed parameter -----------------------------------------------------------

TEST_F(ThrowcastCommands, ChoosingALayerWritesBothGroupsOfExpressions) {
    EffectInstance &instance = applied();
    Layer &photo = footage("Photo");  // 2D: a picture may be projected from a 2D layer
    choose(instance, &photo);
    const CommandResult r = host.userChangedParam(instance, kParamLayer);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "");
    for (int j = 0; j < 3; ++j) {
        const Stream &own = instance.stream(kParamPositionX + j);
        const Stream &other = instance.stream(kParamLayerPositionX + j);
        EXPECT_TRUE(other.expressionEnabled());
        EXPECT_EQ(other.expression(),
                  "try {thisComp.layer(\"Photo\").toWorld([0,0,0])[" + std::to_string(j) + "]} catch(err) {value;}");
        EXPECT_TRUE(own.expressionEnabled());
        EXPECT_EQ(own.expression(), "try { toWorld([0,0,0])[ " + std::to_string(j) + " ] } catch(err) {value;}");
    }
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(ThrowcastCommands, LayerNamesAreEscapedIntoTheExpression) {
    struct Case {
        const char *name;
        const char *inExpression;
    };
    // Backslash and double quote escaped; a control character as \u00XX; an empty layer name
    // falls back to the source name.
    for (const Case &c : {Case{"My \"Photo\"", "My \\\"Photo\\\""}, Case{"C:\\pics\\a", "C:\\\\pics\\\\a"},
                          Case{"tab\there", "tab\\u0009here"}, Case{"\")+evil(\"", "\\\")+evil(\\\""}}) {
        SCOPED_TRACE(c.name);
        Host local;
        InstalledEffect &effect = local.loadEffect(pluginPath("MSV_Throwcast"));
        Composition &comp = local.project().addComposition();
        LayerSpec plane;
        plane.name = "Plane";
        plane.is3D = true;
        EffectInstance &instance = local.applyEffect(comp.addLayer(plane), effect);
        LayerSpec photo;
        photo.name = c.name;
        Layer &layer = comp.addLayer(photo);
        AEGP_StreamVal v{};
        v.layer_id = layer.id();
        instance.stream(kParamLayer).setValue(v);
        EXPECT_EQ(local.userChangedParam(instance, kParamLayer).err, PF_Err_NONE);
        EXPECT_EQ(
            instance.stream(kParamLayerPositionY).expression(),
            std::string("try {thisComp.layer(\"") + c.inExpression + "\").toWorld([0,0,0])[1]} catch(err) {value;}");
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastCommands, EmptyLayerNameUsesTheSourceName) {
    EffectInstance &instance = applied();
    LayerSpec spec;
    spec.name = "";
    spec.sourceName = "clip.png";
    Layer &layer = comp().addLayer(spec);
    choose(instance, &layer);
    EXPECT_EQ(host.userChangedParam(instance, kParamLayer).err, PF_Err_NONE);
    EXPECT_EQ(instance.stream(kParamLayerPositionX).expression(),
              "try {thisComp.layer(\"clip.png\").toWorld([0,0,0])[0]} catch(err) {value;}");
}

TEST_F(ThrowcastCommands, RefusedLayersAnswer513WithTheirMessage) {
    struct Case {
        const char *what;
        bool effectLayer3D;
        LayerKind effectKind;
        LayerKind chosenKind;
        const char *message;
        bool projectionExpressions;  // written before the refusal
    };
    const Case cases[] = {
        {"text projection layer", true, LayerKind::Solid, LayerKind::Text,
         "You have chosen to use a text layer as the projection layer. Text layers must be precomposed in order "
         "to work correctly with the Throwcast plugin.",
         false},
        {"2D effect layer", false, LayerKind::Solid, LayerKind::Footage,
         "You have chosen to apply Throwcast to a layer which is not a 3D layer. Please either apply the effect "
         "to another layer which is 3D, or switch this layer to 3D.",
         true},
        {"text effect layer", true, LayerKind::Text, LayerKind::Footage,
         "You have chosen to apply Throwcast to a text layer. Text layers must be precomposed in order to work "
         "correctly with the Throwcast plugin.",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Host local;
        InstalledEffect &effect = local.loadEffect(pluginPath("MSV_Throwcast"));
        Composition &comp = local.project().addComposition();
        LayerSpec plane;
        plane.name = "Plane";
        plane.kind = c.effectKind;
        plane.is3D = c.effectLayer3D;
        EffectInstance &instance = local.applyEffect(comp.addLayer(plane), effect);
        LayerSpec chosen;
        chosen.name = "Chosen";
        chosen.kind = c.chosenKind;
        Layer &layer = comp.addLayer(chosen);
        instance.stream(kParamLayerPositionX).setExpression("old");
        AEGP_StreamVal v{};
        v.layer_id = layer.id();
        instance.stream(kParamLayer).setValue(v);
        const CommandResult r = local.userChangedParam(instance, kParamLayer);
        EXPECT_EQ(r.err, PF_Err_INVALID_INDEX);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(instance.stream(kParamLayerPositionX).expression() != "old", c.projectionExpressions);
        EXPECT_EQ(instance.stream(kParamPositionX).expression(), "");
        EXPECT_EQ(local.project().undoDepth(), 0);
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastCommands, OnlyTheEffectLayerChecksRunWithoutAChosenLayer) {
    // The effect alone in its composition on a 2D layer: no projection-layer step, but the effect
    // layer is still refused.
    EffectInstance &instance = applied(false);
    const CommandResult r = host.userChangedParam(instance, kParamLayer);
    EXPECT_EQ(r.err, PF_Err_INVALID_INDEX);
    EXPECT_EQ(instance.stream(kParamLayerPositionX).expression(), "");
}

TEST_F(ThrowcastCommands, ExpressionsAddressTheLayerByNameSoTheUpperNamesakeWins) {
    EffectInstance &instance = applied();
    Layer &lower = footage("Photo");
    footage("Photo");  // above it
    choose(instance, &lower);
    EXPECT_EQ(host.userChangedParam(instance, kParamLayer).err, PF_Err_NONE);
    // Nothing in the text tells the two apart: it names the layer, as the host resolves names from the top.
    EXPECT_EQ(instance.stream(kParamLayerPositionZ).expression(),
              "try {thisComp.layer(\"Photo\").toWorld([0,0,0])[2]} catch(err) {value;}");
}

TEST_F(ThrowcastCommands, HostErrorsComeBackAfterTheCleanUp) {
    for (const char *failing :
         {"AEGP_GetNewStreamValue", "AEGP_IsLayer3D", "AEGP_SetExpression", "AEGP_GetLayerName"}) {
        SCOPED_TRACE(failing);
        Host local;
        InstalledEffect &effect = local.loadEffect(pluginPath("MSV_Throwcast"));
        Composition &comp = local.project().addComposition();
        LayerSpec plane;
        plane.name = "Plane";
        plane.is3D = true;
        EffectInstance &instance = local.applyEffect(comp.addLayer(plane), effect);
        LayerSpec photo;
        photo.name = "Photo";
        Layer &layer = comp.addLayer(photo);
        AEGP_StreamVal v{};
        v.layer_id = layer.id();
        instance.stream(kParamLayer).setValue(v);
        local.faults().failNth(failing, 1, A_Err_GENERIC);
        const CommandResult r = local.userChangedParam(instance, kParamLayer);
        local.faults().clear();
        EXPECT_EQ(r.err, A_Err_GENERIC);
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(local.project().undoDepth(), 0);
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);  // streams, values, references all disposed
    }
}

// A host call as the trace has it, without the suite's name: "suite/version/function" and its arguments.
struct Call {
    std::string name;
    std::vector<std::string> args;
};

// The calls of the trace but for suite acquisitions and releases, in order.
std::vector<Call> hostCalls(const Trace &trace) {
    std::vector<Call> calls;
    for (const TraceEntry &e : trace.entries()) {
        if (e.function == "AcquireSuite" || e.function == "ReleaseSuite") continue;
        Call call{e.suite + "/" + std::to_string(e.version) + "/" + e.function, {}};
        for (std::size_t from = 0; !e.args.empty();) {
            const std::size_t comma = e.args.find(", ", from);
            call.args.push_back(e.args.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 2;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// The frame of a handler that edits the effect: an unnamed undo group, the plug-in id read from the
// global record (its handle locked and unlocked) and from its own handle (held to the end), and a new
// effect reference for this instance. Returns the plug-in id and the id's handle as traced.
void expectFrameOpened(const std::vector<Call> &c, std::string &pluginId, std::string &idHandle) {
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0].name, "AEGP Utility Suite/3/AEGP_StartUndoGroup");
    EXPECT_EQ(c[0].args, std::vector<std::string>{"\"\""});
    EXPECT_EQ(c[1].name, "PF_UtilCallbacks/0/host_lock_handle");
    EXPECT_EQ(c[2].name, "PF_UtilCallbacks/0/host_unlock_handle");
    EXPECT_EQ(c[2].args, c[1].args);
    EXPECT_EQ(c[3].name, "PF_UtilCallbacks/0/host_lock_handle");
    EXPECT_NE(c[3].args, c[1].args);
    EXPECT_EQ(c[4].name, "AEGP PF Interface Suite/1/AEGP_GetNewEffectForEffect");
    ASSERT_EQ(c[4].args.size(), 3u);
    idHandle = c[3].args.at(0);
    pluginId = c[4].args[0];
}

// The frame closed: the effect reference disposed ("AEGP Effect Suite" 2), the id's handle unlocked and
// the undo group closed, as the last three calls.
void expectFrameClosed(const std::vector<Call> &c, std::size_t at, const std::string &effect,
                       const std::string &idHandle) {
    ASSERT_EQ(c.size(), at + 3);
    EXPECT_EQ(c[at].name, "AEGP Effect Suite/2/AEGP_DisposeEffect");
    EXPECT_EQ(c[at].args, std::vector<std::string>{effect});
    EXPECT_EQ(c[at + 1].name, "PF_UtilCallbacks/0/host_unlock_handle");
    EXPECT_EQ(c[at + 1].args, std::vector<std::string>{idHandle});
    EXPECT_EQ(c[at + 2].name, "AEGP Utility Suite/3/AEGP_EndUndoGroup");
    EXPECT_TRUE(c[at + 2].args.empty());
}

// Around its checks the handler gets the changed parameter's stream and its value in layer time after
// expressions, and cleans up in its order: the effect reference, the stream value, the stream.
TEST_F(ThrowcastCommands, UserChangedParamHostCallsInTheirOrder) {
    EffectInstance &instance = applied();
    Layer &photo = footage("Photo");
    choose(instance, &photo);
    host.trace().enable();
    ASSERT_EQ(host.userChangedParam(instance, kParamLayer).err, PF_Err_NONE);
    host.trace().enable(false);
    const std::vector<Call> c = hostCalls(host.trace());
    std::string pluginId, idHandle;
    expectFrameOpened(c, pluginId, idHandle);
    ASSERT_GE(c.size(), 12u);
    EXPECT_EQ(c[5].name, "AEGP Stream Suite/7/AEGP_GetNewEffectStreamByIndex");
    ASSERT_EQ(c[5].args.size(), 4u);
    EXPECT_EQ(c[5].args[0], pluginId);
    const std::string effect = c[5].args[1];
    EXPECT_EQ(c[5].args[2], "2");  // the changed parameter
    EXPECT_EQ(c[6].name, "AEGP Stream Suite/7/AEGP_GetNewStreamValue");
    ASSERT_EQ(c[6].args.size(), 6u);
    EXPECT_EQ(c[6].args[0], pluginId);
    const std::string stream = c[6].args[1];
    EXPECT_EQ(c[6].args[2], "0");  // layer time
    EXPECT_EQ(c[6].args[4], "0");  // after expressions
    const std::string value = c[6].args[5];

    const std::size_t n = c.size();
    EXPECT_EQ(c[n - 5].name, "AEGP Effect Suite/2/AEGP_DisposeEffect");
    EXPECT_EQ(c[n - 4].name, "AEGP Stream Suite/7/AEGP_DisposeStreamValue");
    EXPECT_EQ(c[n - 4].args, std::vector<std::string>{value});
    EXPECT_EQ(c[n - 3].name, "AEGP Stream Suite/7/AEGP_DisposeStream");
    EXPECT_EQ(c[n - 3].args, std::vector<std::string>{stream});
    const std::vector<Call> closing = {c[n - 5], c[n - 2], c[n - 1]};
    expectFrameClosed(closing, 0, effect, idHandle);
}

// When two clean-up steps fail, the earlier one's error wins: the effect reference's before the stream
// value's, the stream value's before the stream's.
TEST_F(ThrowcastCommands, UserChangedParamCleanUpErrorsInTheirOrder) {
    EffectInstance &instance = applied();
    Layer &photo = footage("Photo");
    choose(instance, &photo);
    struct Case {
        A_Err effect, value, stream;  // 0: that disposal succeeds
        A_Err expected;
    };
    const Case cases[] = {{A_Err_STRUCT, 0, A_Err_PARAMETER, A_Err_STRUCT},
                          {A_Err_STRUCT, A_Err_ALLOC, 0, A_Err_STRUCT},
                          {0, A_Err_ALLOC, A_Err_PARAMETER, A_Err_ALLOC}};
    for (const Case &k : cases) {
        if (k.effect) host.faults().failNth("AEGP_DisposeEffect", 1, k.effect);
        if (k.value) host.faults().failNth("AEGP_DisposeStreamValue", 1, k.value);
        // Six expression streams are disposed before the changed parameter's.
        if (k.stream) host.faults().failNth("AEGP_DisposeStream", 7, k.stream);
        EXPECT_EQ(host.userChangedParam(instance, kParamLayer).err, k.expected);
        host.faults().clear();
        EXPECT_EQ(host.project().undoDepth(), 0);
    }
    // A disposal made to fail leaves its object with the host, which reports it: the injection's doing.
    host.clearStrictReport();
}

// ---- Update parameters UI -------------------------------------------------------------

TEST_F(ThrowcastCommands, UpdateHidesBothGroupsButNotTheirEnds) {
    EffectInstance &instance = applied();
    EXPECT_EQ(host.updateParamsUI(instance).err, PF_Err_NONE);
    for (PF_ParamIndex j = 1; j <= 13; ++j) {
        const bool hidden = (j >= 4 && j <= 7) || (j >= 9 && j <= 12);
        EXPECT_EQ(instance.stream(j).hidden(), hidden) << j;
    }
    // Not undoable: the history stays as it was.
    EXPECT_TRUE(host.project().undoHistory().empty() || host.project().undoHistory().back().edits == 0);
}

// The hiding of both position groups inside the same frame: for each of parameters 4 to 7 and 9 to 12 its
// stream ("AEGP Stream Suite" 7), its flags read and its hidden flag set, not undoable, and the stream
// disposed again.
TEST_F(ThrowcastCommands, UpdateParamsUIHostCallsInTheirOrder) {
    EffectInstance &instance = applied();
    host.trace().enable();
    ASSERT_EQ(host.updateParamsUI(instance).err, PF_Err_NONE);
    host.trace().enable(false);
    const std::vector<Call> c = hostCalls(host.trace());
    std::string pluginId, idHandle;
    expectFrameOpened(c, pluginId, idHandle);
    std::size_t at = 5;
    std::string effect;
    for (const char *index : {"4", "5", "6", "7", "9", "10", "11", "12"}) {
        SCOPED_TRACE(index);
        ASSERT_GE(c.size(), at + 4);
        EXPECT_EQ(c[at].name, "AEGP Stream Suite/7/AEGP_GetNewEffectStreamByIndex");
        ASSERT_EQ(c[at].args.size(), 4u);
        EXPECT_EQ(c[at].args[0], pluginId);
        if (effect.empty()) effect = c[at].args[1];
        EXPECT_EQ(c[at].args[1], effect);
        EXPECT_EQ(c[at].args[2], index);
        EXPECT_EQ(c[at + 1].name, "AEGP Dynamic Stream Suite/2/AEGP_GetDynamicStreamFlags");
        const std::string stream = c[at + 1].args.at(0);
        EXPECT_EQ(c[at + 2].name, "AEGP Dynamic Stream Suite/2/AEGP_SetDynamicStreamFlag");
        EXPECT_EQ(c[at + 2].args, (std::vector<std::string>{stream, "2", "0", "1"}));  // hidden, not undoable, on
        EXPECT_EQ(c[at + 3].name, "AEGP Stream Suite/7/AEGP_DisposeStream");
        EXPECT_EQ(c[at + 3].args, std::vector<std::string>{stream});
        at += 4;
    }
    expectFrameClosed(c, at, effect, idHandle);
}

// ---- Camera record --------------------------------------------------------------------

TEST_F(ThrowcastCommands, EachInstanceGetsItsOwnNewRecord) {
    EffectInstance &a = applied();
    EffectInstance &b = host.applyEffect(a.layer(), a.installed());
    const PF_Handle ha = a.stream(kParamCamera).value().arbH, hb = b.stream(kParamCamera).value().arbH;
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(recordOf(ha).cameraIndex, -1);
    EXPECT_EQ(recordOf(ha).version, 2);
}

TEST_F(ThrowcastCommands, FlattenGivesTheSixteenBytesAndUnflattenReadsThemBack) {
    EffectInstance &instance = applied();
    setRecord(instance.stream(kParamCamera).value().arbH, CameraArb{2, 0, 133, 0});
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(host.flattenArbitrary(instance, kParamCamera, bytes).err, PF_Err_NONE);
    // Version 2 little-endian, flattened 1, three reserved zeros, id 133 big-endian, index 0.
    const std::vector<std::uint8_t> expected = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x85, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);

    ASSERT_EQ(host.unflattenArbitrary(instance, kParamCamera, bytes).err, PF_Err_NONE);
    const CameraArb back = recordOf(instance.stream(kParamCamera).value().arbH);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.flattened, 0);
    EXPECT_EQ(back.cameraLayerID, 133);
    EXPECT_EQ(back.cameraIndex, 0);
}

TEST_F(ThrowcastCommands, LayerIdsSurviveTheRoundTrip) {
    EffectInstance &instance = applied();
    for (A_long id : {128, 133, 255, 511, 65535, 0x7FFFFFFF, 1}) {
        setRecord(instance.stream(kParamCamera).value().arbH, CameraArb{2, 0, id, 3});
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(host.flattenArbitrary(instance, kParamCamera, bytes).err, PF_Err_NONE);
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ(bytes[8], std::uint8_t(id >> 24)) << id;  // most significant byte first
        EXPECT_EQ(bytes[11], std::uint8_t(id)) << id;
        ASSERT_EQ(host.unflattenArbitrary(instance, kParamCamera, bytes).err, PF_Err_NONE);
        EXPECT_EQ(recordOf(instance.stream(kParamCamera).value().arbH).cameraLayerID, id);
    }
}

// Version, layer id and ordinal come back as they were stored, whatever their values: a record of a
// newer version keeps its camera. Bytes that cannot hold the form are refused; no bytes at all give
// the default record.
TEST_F(ThrowcastCommands, UnflattenTakesTheStoredValuesOverAsTheyStand) {
    EffectInstance &instance = applied();
    const PF_Handle kept = instance.stream(kParamCamera).value().arbH;
    setRecord(kept, CameraArb{2, 0, 9, 1});
    // Too short: refused, and the value is left as it was.
    EXPECT_EQ(host.unflattenArbitrary(instance, kParamCamera, std::vector<std::uint8_t>(15, 0)).err,
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(instance.stream(kParamCamera).value().arbH, kept);
    EXPECT_EQ(recordOf(kept).cameraIndex, 1);

    struct Case {
        std::vector<std::uint8_t> bytes;
        CameraArb expected;
    };
    const Case cases[] = {
        {{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0}, {7, 0, 5, 2}},               // a newer version
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0}, {-1, 0, 5, 2}},  // version -1
        {{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 0xFD, 0xFF, 0xFF, 0xFF}, {2, 0, 5, -3}},  // ordinal -3
        {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 7, 4, 0, 0, 0, 0xEE, 0xEE}, {1, 0, 7, 4}},   // longer: 16 read
        {{}, {2, 0, 0, -1}},                                                            // none: default
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ASSERT_EQ(host.unflattenArbitrary(instance, kParamCamera, c.bytes).err, PF_Err_NONE);
        const CameraArb r = recordOf(instance.stream(kParamCamera).value().arbH);
        EXPECT_EQ(r.version, c.expected.version);
        EXPECT_EQ(r.flattened, 0);
        EXPECT_EQ(r.cameraLayerID, c.expected.cameraLayerID);
        EXPECT_EQ(r.cameraIndex, c.expected.cameraIndex);
        if (c.bytes.empty()) continue;
        // And they flatten back to the same bytes.
        std::vector<std::uint8_t> back;
        ASSERT_EQ(host.flattenArbitrary(instance, kParamCamera, back).err, PF_Err_NONE);
        EXPECT_EQ(back, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + 16));
    }
}

PF_ArbParamsExtra flattenInto(PF_Handle h, A_u_long size, void *buffer) {
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_FLATTEN_FUNC;
    extra.u.flatten_func_params.arbH = h;
    extra.u.flatten_func_params.buf_sizeLu = size;
    extra.u.flatten_func_params.flat_dataPV = buffer;
    return extra;
}

TEST_F(ThrowcastCommands, FlattenSkipsWhatItCannotReadOrWriteAndRefusesAShortBuffer) {
    EffectInstance &instance = applied();
    const PF_Handle h = instance.stream(kParamCamera).value().arbH;
    // A buffer shorter than the form: refused, and nothing written into it or past it.
    for (A_u_long size : {0u, 8u, 15u}) {
        std::vector<std::uint8_t> buffer(size + 4, 0xCC);
        PF_ArbParamsExtra extra = flattenInto(h, size, buffer.data());
        EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_BAD_CALLBACK_PARAM) << size;
        for (std::uint8_t b : buffer) EXPECT_EQ(b, 0xCC);
    }
    // No buffer, no record, or a record whose lock yields nothing: nothing written, and 0.
    PF_ArbParamsExtra noBuffer = flattenInto(h, 16, nullptr);
    EXPECT_EQ(host.arbitraryCallback(instance, noBuffer).err, PF_Err_NONE);
    std::vector<std::uint8_t> buffer(16, 0xCC);
    PF_ArbParamsExtra noRecord = flattenInto(nullptr, 16, buffer.data());
    EXPECT_EQ(host.arbitraryCallback(instance, noRecord).err, PF_Err_NONE);
    PF_ArbParamsExtra unlockable = flattenInto(h, 16, buffer.data());
    host.faults().failNth("host_lock_handle", 1, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.arbitraryCallback(instance, unlockable).err, PF_Err_NONE);
    host.faults().clear();
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xCC));
}

TEST_F(ThrowcastCommands, SizesInterpolateAndPrintAnswerAsTheRecordHasNoOtherForm) {
    EffectInstance &instance = applied();
    A_u_long size = 99;
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    extra.u.flat_size_func_params.flat_data_sizePLu = &size;
    EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    EXPECT_EQ(size, 16u);
    extra = {};
    extra.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
    extra.u.print_size_func_params.print_sizePLu = &size;
    EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    EXPECT_EQ(size, 0u);
    PF_ArbitraryH interpolated = nullptr;
    extra = {};
    extra.which_function = PF_Arbitrary_INTERP_FUNC;
    extra.u.interp_func_params.interpPH = &interpolated;
    EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    EXPECT_EQ(interpolated, nullptr);
    for (PF_ArbParamsWhich which : {9, 10, 42}) {
        extra = {};
        extra.which_function = which;
        EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    }
}

TEST_F(ThrowcastCommands, CompareIgnoresTheLayerIdAndAnswersNothingWithoutBothRecords) {
    EffectInstance &a = applied();
    EffectInstance &b = host.applyEffect(a.layer(), a.installed());
    struct Case {
        CameraArb x, y;
        PF_ArbCompareResult expected;
    };
    for (const Case &c : {Case{{2, 0, 5, 1}, {2, 0, 9, 1}, PF_ArbCompare_EQUAL},
                          Case{{2, 0, 5, 1}, {2, 0, 5, 2}, PF_ArbCompare_NOT_EQUAL},
                          Case{{1, 0, 5, 1}, {2, 0, 5, 1}, PF_ArbCompare_NOT_EQUAL}}) {
        setRecord(a.stream(kParamCamera).value().arbH, c.x);
        setRecord(b.stream(kParamCamera).value().arbH, c.y);
        PF_ArbCompareResult result = -1;
        EXPECT_EQ(host.compareArbitrary(a, kParamCamera, b, kParamCamera, result).err, PF_Err_NONE);
        EXPECT_EQ(result, c.expected);
    }
    // A null record, or one whose lock yields nothing (first or second): no answer is written, not
    // even against a record that is still the default.
    const PF_Handle kDefault = b.stream(kParamCamera).value().arbH;
    setRecord(kDefault, kDefaultCameraArb);
    for (int failingLock : {0, 1, 2}) {
        SCOPED_TRACE(failingLock);
        PF_ArbCompareResult result = -1;
        PF_ArbParamsExtra extra{};
        extra.which_function = PF_Arbitrary_COMPARE_FUNC;
        extra.u.compare_func_params.a_arbH = failingLock ? kDefault : nullptr;
        extra.u.compare_func_params.b_arbH = kDefault;
        extra.u.compare_func_params.compareP = &result;
        if (failingLock) host.faults().failNth("host_lock_handle", failingLock, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(host.arbitraryCallback(b, extra).err, PF_Err_NONE);
        host.faults().clear();
        EXPECT_EQ(result, -1);
    }
}

TEST_F(ThrowcastCommands, CopyConvertsOldRecordsByCameraId) {
    // From the top: a solid, a camera with id 5, a light, a camera with id 7 (ids as the host gives
    // them; read back from the layers).
    EffectInstance &source = applied();
    Layer &camera7 = comp().addCamera("B", {0, 0, -100});
    LayerSpec light;
    light.name = "Light";
    light.kind = LayerKind::Light;
    comp().addLayer(light);
    Layer &camera5 = comp().addCamera("A", {0, 0, -100});
    comp().addSolid("Top", A_Color{1, 1, 1, 1});
    struct Case {
        CameraArb record;
        A_long expectedIndex;
    };
    for (const Case &c : {Case{{1, 0, camera7.id(), 0}, 1}, Case{{0, 0, camera5.id(), 9}, 0},
                          Case{{1, 0, 999, 0}, -1},              // camera deleted
                          Case{{2, 0, camera5.id(), 4}, 4},      // current records keep their index
                          Case{{-1, 0, camera5.id(), 4}, 4}}) {  // a negative version is not old
        setRecord(source.stream(kParamCamera).value().arbH, c.record);
        EffectInstance &copy = host.duplicateEffect(source, &source.layer());
        const CameraArb r = recordOf(copy.stream(kParamCamera).value().arbH);
        EXPECT_EQ(r.version, 2);
        EXPECT_EQ(r.cameraIndex, c.expectedIndex) << c.record.version << " " << c.record.cameraLayerID;
        EXPECT_EQ(r.cameraLayerID, c.record.cameraLayerID);
        host.removeEffect(copy);
    }
}

TEST_F(ThrowcastCommands, CopyOfANullValueOrWithoutMemory) {
    EffectInstance &instance = applied();
    PF_ArbitraryH copy = nullptr;
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_COPY_FUNC;
    extra.u.copy_func_params.src_arbH = nullptr;
    extra.u.copy_func_params.dst_arbPH = &copy;
    ASSERT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(recordOf(copy).cameraIndex, -1);
    PF_ArbParamsExtra dispose{};
    dispose.which_function = PF_Arbitrary_DISPOSE_FUNC;
    dispose.u.dispose_func_params.arbH = copy;
    EXPECT_EQ(host.arbitraryCallback(instance, dispose).err, PF_Err_NONE);

    host.faults().limitHandles(0);
    copy = nullptr;
    extra.u.copy_func_params.src_arbH = instance.stream(kParamCamera).value().arbH;
    EXPECT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_OUT_OF_MEMORY);
    host.faults().clear();
}

std::string handleText(const void *h) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", h);
    return text;
}

PF_ArbParamsExtra copyInto(PF_Handle source, PF_ArbitraryH *copy) {
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_COPY_FUNC;
    extra.u.copy_func_params.src_arbH = source;
    extra.u.copy_func_params.dst_arbPH = copy;
    return extra;
}

// The copy locks the source and then its new record, converts an old record's ordinal while both
// are held, and unlocks the new record before the source.
TEST_F(ThrowcastCommands, CopyHoldsBothRecordsWhileItConvertsAnOldOne) {
    EffectInstance &instance = applied();
    const Layer &camera = comp().addCamera("A", {0, 0, -100});
    const PF_Handle source = instance.stream(kParamCamera).value().arbH;
    setRecord(source, CameraArb{1, 0, camera.id(), 9});
    PF_ArbitraryH copy = nullptr;
    PF_ArbParamsExtra extra = copyInto(source, &copy);
    host.trace().enable();
    ASSERT_EQ(host.arbitraryCallback(instance, extra).err, PF_Err_NONE);
    host.trace().enable(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(recordOf(copy).version, 2);
    EXPECT_EQ(recordOf(copy).cameraLayerID, camera.id());
    EXPECT_EQ(recordOf(copy).cameraIndex, 0);

    std::vector<std::string> seen;
    for (const TraceEntry &e : host.trace().entries()) {
        if (e.function == "host_lock_handle" || e.function == "host_unlock_handle") {
            const std::string which = e.args == handleText(source) ? "source"
                                      : e.args == handleText(copy) ? "copy"
                                                                   : "?";
            seen.push_back(e.function.substr(5) + " " + which);
        } else if (e.function == "AEGP_GetCompNumLayers") {
            seen.push_back("walk");
        }
    }
    const std::vector<std::string> expected = {
        "lock_handle copy",   "unlock_handle copy",  // the default record written into the new handle
        "lock_handle source", "lock_handle copy",   "walk", "unlock_handle copy", "unlock_handle source"};
    EXPECT_EQ(seen, expected);

    PF_ArbParamsExtra dispose{};
    dispose.which_function = PF_Arbitrary_DISPOSE_FUNC;
    dispose.u.dispose_func_params.arbH = copy;
    host.arbitraryCallback(instance, dispose);
}

// A suite missing while an old record is converted: the exception reaches the entry point (512), both
// records are unlocked again and the host is handed no copy, which it would not know to dispose.
TEST_F(ThrowcastCommands, ACopyThatThrowsHandsOverNothingAndLeavesNothingLocked) {
    EffectInstance &instance = applied();
    const PF_Handle source = instance.stream(kParamCamera).value().arbH;
    setRecord(source, CameraArb{0, 0, 5, 0});
    PF_ArbitraryH copy = nullptr;
    PF_ArbParamsExtra extra = copyInto(source, &copy);
    host.faults().withholdSuite(kAEGPLayerSuite, 8);
    host.trace().enable();
    EXPECT_EQ(host.arbitraryCallback(instance, extra).err, 512);
    host.trace().enable(false);
    host.faults().clear();
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(host.trace().count("host_lock_handle"), host.trace().count("host_unlock_handle"));
    EXPECT_EQ(host.trace().count("host_new_handle"), host.trace().count("host_dispose_handle"));
    EXPECT_EQ(recordOf(source).version, 0);  // the source is not touched
}

}  // namespace
