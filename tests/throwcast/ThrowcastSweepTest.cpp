// Every command the host can send the projection effect, with every host call failing in turn, every
// suite withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "CameraArb.h"
#include "Sweep.h"
#include "ThrowcastParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

using msv::host::Depth;
using msv::host::EffectInstance;
using msv::host::Host;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;
using msv::test::sweepRender;
using namespace throwcast;

// The camera record's flattened form: version, flattened 1, three reserved bytes, the camera's layer id
// big-endian, the camera ordinal 0.
std::vector<std::uint8_t> flatRecord(A_long version, A_long layerId) {
    const auto id = static_cast<std::uint32_t>(layerId);
    return {static_cast<std::uint8_t>(version),
            0,
            0,
            0,
            1,
            0,
            0,
            0,
            static_cast<std::uint8_t>(id >> 24),
            static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0,
            0,
            0,
            0};
}

A_long cameraId(Host &host) { return host.project().compositions().at(0)->findLayer("Camera")->id(); }

// One arbitrary-data callback on the camera parameter, with the extra record filled as the host does.
PF_ArbParamsExtra arbExtra(EffectInstance &instance, PF_ArbParamsWhich which) {
    PF_ArbParamsExtra extra{};
    extra.which_function = which;
    extra.id = static_cast<A_short>(instance.stream(kParamCamera).def().uu.id);
    return extra;
}

void *refcon(EffectInstance &instance) { return instance.stream(kParamCamera).def().u.arb_d.refconPV; }

// A record the effect made is the caller's: it goes back through the dispose callback.
void disposeRecord(Host &host, EffectInstance &instance, PF_ArbitraryH record) {
    if (!record) return;
    PF_ArbParamsExtra extra = arbExtra(instance, PF_Arbitrary_DISPOSE_FUNC);
    extra.u.dispose_func_params.refconPV = refcon(instance);
    extra.u.dispose_func_params.arbH = record;
    host.arbitraryCallback(instance, extra);
}

A_Err newRecord(Host &host, EffectInstance &instance) {
    PF_ArbitraryH made = nullptr;
    PF_ArbParamsExtra extra = arbExtra(instance, PF_Arbitrary_NEW_FUNC);
    extra.u.new_func_params.refconPV = refcon(instance);
    extra.u.new_func_params.arbPH = &made;
    const A_Err err = host.arbitraryCallback(instance, extra).err;
    disposeRecord(host, instance, made);
    return err;
}

A_Err copyRecord(Host &host, EffectInstance &instance) {
    PF_ArbitraryH made = nullptr;
    PF_ArbParamsExtra extra = arbExtra(instance, PF_Arbitrary_COPY_FUNC);
    extra.u.copy_func_params.refconPV = refcon(instance);
    extra.u.copy_func_params.src_arbH = instance.stream(kParamCamera).value().arbH;
    extra.u.copy_func_params.dst_arbPH = &made;
    const A_Err err = host.arbitraryCallback(instance, extra).err;
    disposeRecord(host, instance, made);
    return err;
}

// Where the projection effect's design answers otherwise than "the injected error wins".
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    const bool kCallFails = injection.kind == Injection::Kind::kCallFails;
    // Converting an old record's camera ordinal reports no host error: the ordinal becomes -1.
    if (command.name == "copy old record" && kCallFails && injection.call.suite.rfind("AEGP", 0) == 0) return 0;
    // Hiding a parameter ignores its stream's disposal (through "AEGP Stream Suite" 7).
    if (msv::test::hidingDisposal(command, injection, 7)) return 0;
    // The effect layer's 3D query starts from "not 3D": when it fails, the layer is refused as 2D.
    if (command.name == "user changed 2" && msv::test::failsCall(injection, "AEGP_IsLayer3D") && injection.nth == 2) {
        return PF_Err_INVALID_INDEX;  // 513, with the message
    }
    const bool render = command.name.find("render") != std::string::npos;
    // A layer whose object type cannot be read counts as no camera in the camera walk, and one whose id
    // cannot be read as id 0 in the projection layer's search.
    if (render && (msv::test::failsCall(injection, "AEGP_GetLayerObjectType") ||
                   msv::test::failsCall(injection, "AEGP_GetLayerID"))) {
        return 0;
    }
    // Without the pixel format (no "PF World Suite": a message; a failed query: ignored) the render
    // goes on, telling a float output by the smart render's bit depth.
    if (render && (msv::test::refusesSuite(injection, "PF World Suite") ||
                   msv::test::failsCall(injection, "PF_GetPixelFormat"))) {
        return 0;
    }
    // The control's events acquire their suites one by one without the suite handler: a suite that
    // cannot be had ends the event with the missing-suite error (516), and so does one that cannot be
    // released, but for the camera walk's suite handler, whose releases are not looked at. The walk's
    // own suites come through that handler: one it cannot have throws, and the entry point answers 512.
    const bool event = command.name == "draw event" || command.name == "click event";
    const bool walkSuite = msv::test::refusesSuite(injection, "AEGP PF Interface Suite") ||
                           msv::test::refusesSuite(injection, "AEGP Layer Suite");
    if (event && !walkSuite &&
        (injection.kind == Injection::Kind::kSuiteWithheld || msv::test::failsCall(injection, "AcquireSuite"))) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (event && msv::test::failsCall(injection, "ReleaseSuite") &&
        (command.name == "draw event" || injection.call.args.find("PF AE App Suite") != std::string::npos)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The camera menu lists a camera whose id cannot be read under id 0.
    if (command.name == "click event" && msv::test::failsCall(injection, "AEGP_GetLayerID")) return 0;
    // The smart render checks its parameters in again without looking at the results.
    if (msv::test::failsCall(injection, "checkin_param")) return 0;
    return std::nullopt;
}

// A 2D layer chosen as the projection layer, so that the expressions are written; no camera is chosen
// yet, so a render only copies its input.
void choosePhoto(Host &host, EffectInstance &instance) {
    msv::host::Composition &comp = *host.project().compositions().at(0);
    msv::test::chooseLayer(instance, kParamLayer, comp.addSolid("Photo", A_Color{1, 0.2, 0.6, 0.9}, 8, 6, false));
}

// The same scene with the composition's camera chosen as well: a render projects the photo, which
// lies in the plane of the effect's layer, through the camera onto that layer.
EffectSweep projectingSweep() {
    return EffectSweep("MSV_Throwcast", [](Host &host, EffectInstance &instance) {
        choosePhoto(host, instance);
        PF_Handle record = instance.stream(kParamCamera).value().arbH;
        **reinterpret_cast<CameraArb **>(record) = CameraArb{kCameraArbVersion, 0, cameraId(host), 0};
    });
}

TEST(ThrowcastSweep, EveryCommandSurvivesEveryFailure) {
    const EffectSweep throwcast("MSV_Throwcast", choosePhoto);
    // Without a camera the render copies its input; the plain render command projects as the smart
    // render does (which is swept at every depth and quality below).
    SweepCommand copying = throwcast.render("smart render 8-bit without a camera", sweepRender(Depth::k8));
    copying.reaches = "PF_UtilCallbacks/0/copy";
    SweepCommand plain = projectingSweep().render("render 8-bit", sweepRender(Depth::k8, PF_Quality_HI, true));
    plain.reaches = "PF_UtilCallbacks/0/iterate";
    // The same scene whose camera record comes from an older version of the effect, naming the camera by id.
    const EffectSweep oldRecord("MSV_Throwcast", [](Host &host, EffectInstance &instance) {
        host.unflattenArbitrary(instance, kParamCamera, flatRecord(1, cameraId(host)));
    });
    std::vector<SweepCommand> commands = throwcast.shell();
    commands.insert(
        commands.end(),
        {
            throwcast.command("event", PF_Cmd_EVENT),
            throwcast.custom("draw event",
                             [](Host &host, EffectInstance &instance) {
                                 return host.sendEvent(instance, msv::host::ControlEvent{}).err;
                             }),
            throwcast.custom("click event",
                             [](Host &host, EffectInstance &instance) {
                                 msv::host::ControlEvent click;
                                 click.type = PF_Event_DO_CLICK;
                                 click.click = {20, 6};
                                 return host.sendEvent(instance, click).err;
                             }),
            throwcast.userChanged(kParamLayer),
            throwcast.updateParamsUI(),
            throwcast.custom("new record", newRecord),
            throwcast.custom("copy record", copyRecord),
            oldRecord.custom("copy old record", copyRecord),
            throwcast.custom("flatten record",
                             [](Host &host, EffectInstance &instance) {
                                 std::vector<std::uint8_t> bytes;
                                 return host.flattenArbitrary(instance, kParamCamera, bytes).err;
                             }),
            throwcast.custom(
                "unflatten record",
                [](Host &host, EffectInstance &instance) {
                    return host.unflattenArbitrary(instance, kParamCamera, flatRecord(2, cameraId(host))).err;
                }),
            throwcast.custom(
                "compare records",
                [](Host &host, EffectInstance &instance) {
                    PF_ArbCompareResult result = PF_ArbCompare_NOT_EQUAL;
                    return host.compareArbitrary(instance, kParamCamera, instance, kParamCamera, result).err;
                }),
            throwcast.preRender(sweepRender(Depth::k8)),
            copying,
            plain,
        });
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Throwcast", commands, exceptions));
}

// The smart render of a scene that projects, at each depth and quality, with the iterate that runs
// its kernel: the summary line of each names the depth and quality swept.
struct Projection {
    Depth depth;
    PF_Quality quality;
    const char *iterate;
};

std::string describe(const Projection &p) {
    const int bits = p.depth == Depth::k8 ? 8 : p.depth == Depth::k16 ? 16 : 32;
    return std::to_string(bits) + "-bit " + (p.quality == PF_Quality_HI ? "high quality" : "draft");
}

void PrintTo(const Projection &p, std::ostream *os) { *os << describe(p); }

class ThrowcastProjectionSweep : public ::testing::TestWithParam<Projection> {};

TEST_P(ThrowcastProjectionSweep, SmartRenderSurvivesEveryFailure) {
    const Projection &p = GetParam();
    SweepCommand render = projectingSweep().render("smart render " + describe(p), sweepRender(p.depth, p.quality));
    render.reaches = p.iterate;
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Throwcast projection, " + describe(p), {render}, exceptions));
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndQuality, ThrowcastProjectionSweep,
                         ::testing::Values(Projection{Depth::k8, PF_Quality_HI, "PF_UtilCallbacks/0/iterate"},
                                           Projection{Depth::k8, PF_Quality_LO, "PF_UtilCallbacks/0/iterate"},
                                           Projection{Depth::k16, PF_Quality_HI, "PF_UtilCallbacks/0/iterate16"},
                                           Projection{Depth::k16, PF_Quality_LO, "PF_UtilCallbacks/0/iterate16"},
                                           Projection{Depth::k32, PF_Quality_HI, "PF iterateFloat Suite/1/iterate"},
                                           Projection{Depth::k32, PF_Quality_LO, "PF iterateFloat Suite/1/iterate"}),
                         [](const ::testing::TestParamInfo<Projection> &info) {
                             std::string name = describe(info.param);
                             name.erase(
                                 std::remove_if(name.begin(), name.end(),
                                                [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                                 name.end());
                             return name;
                         });

}  // namespace
