// msv_plugin_check: loads each deliverable through the host's loader, as the host would, and drives
// it. An effect: About, global and parameter set-up, then a small render for every combination of its
// popup and checkbox choices at each depth it declares (8, 16, 32 bits) in both qualities, its layer
// seen from the front and from behind, any layer parameter given a second layer: that reaches every
// kernel family. A general plug-in: its start-up (after the effects, as the host loads them), a menu
// update without and with an active composition, its apply command, and its death hook. It writes
// what it saw as text (messages, parameter names, menus, each output pixel's bytes in hex), so that
// the Linux build and the Windows build under Wine can be compared line by line.
//
//   msv_plugin_check <plugin-folder> <report-file>        check every deliverable of kDeliverables
//   msv_plugin_check --refuse <file>...                    each file must be refused; prints why
#include "CameraArb.h"
#include "ThrowcastParams.h"
#include "msv_host/msv_host.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace msv::host;

enum class Kind { effect, general };

// What an effect needs set beyond its choices and layer parameters before it renders.
using Prepare = void (*)(EffectInstance &instance, const Layer &camera);

// The projection effect projects only through a chosen camera: the composition's one (ordinal 0).
void chooseProjectionCamera(EffectInstance &instance, const Layer &camera) {
    const PF_Handle record = instance.stream(throwcast::kParamCamera).value().arbH;
    **reinterpret_cast<throwcast::CameraArb **>(record) = {throwcast::kCameraArbVersion, 0, camera.id(), 0};
}

struct Deliverable {
    const char *file;  // without its extension
    Kind kind;
    Prepare prepare = nullptr;
};

// The deliverables the check drives; the effects load first, as the host loads them.
// clang-format off
const Deliverable kDeliverables[] = {
    {"MSV_Zaridirode", Kind::effect},
    {"MSV_Depth", Kind::effect},
    {"MSV_Throwcast", Kind::effect, chooseProjectionCamera},
    {"MSV_Reversa", Kind::effect},
    {"MSV_Depth_Helper", Kind::general},
    {"MSV_Zaridirode_Helper", Kind::general},
};
// clang-format on

std::string hex(const std::byte *bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned b = unsigned(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A tilted plane with a gradient, so that the camera distance and the colour vary across the output;
// turned by half a turn, the camera sees its back.
Layer &addPlane(Composition &comp, bool fromBehind) {
    LayerSpec spec;
    spec.name = "Plane";
    spec.is3D = true;
    spec.content = LayerContent::horizontalGradient(A_Color{1, 1, 0.5, 0.25}, A_Color{0.5, 0.1, 0.9, 0.6});
    Transform t;
    t.anchor = {960, 540, 0};
    t.position = {960, 540, 400};
    t.rotation = {20, fromBehind ? 245.0 : 65.0, 0};
    spec.transform = t;
    return comp.addLayer(spec);
}

// A 2D picture for the parameters that choose a layer.
Layer &addPicture(Composition &comp) {
    LayerSpec spec;
    spec.name = "Picture";
    spec.width = 640;
    spec.height = 360;
    spec.content = LayerContent::verticalGradient(A_Color{1, 0.2, 0.8, 0.1}, A_Color{0.7, 0.9, 0.3, 1});
    return comp.addLayer(spec);
}

// A parameter whose every value the check renders: a popup (1..choices) or a checkbox (0..1).
struct Choice {
    PF_ParamIndex index;
    int first, last;
};

void writeRender(std::ostream &out, const std::string &label, const RenderResult &r) {
    const Image &img = r.output;
    out << label << ": err " << r.err << ", " << img.width() << " x " << img.height() << "\n";
    if (!r.message.empty()) out << label << ": message " << r.message << "\n";
    if (r.err != PF_Err_NONE || img.empty()) return;
    const std::size_t rowBytes = std::size_t(img.width()) * pixelSize(img.depth());
    for (A_long y = 0; y < img.height(); ++y) {
        out << label << " row " << y << ": " << hex(img.bytes() + std::size_t(y) * img.rowbytes(), rowBytes) << "\n";
    }
}

void checkEffect(Host &host, InstalledEffect &effect, Prepare prepare, std::ostream &out) {
    const std::string who = effect.file().stem().string();
    out << who << ": name " << effect.name() << ", match name " << effect.matchName() << ", category "
        << effect.category() << ", version " << effect.version() << ", out flags " << effect.outFlags() << " "
        << effect.outFlags2() << "\n";
    const CommandResult about = host.about(effect);
    out << who << ": about err " << about.err << ": " << about.message << "\n";
    out << who << ": " << effect.numParams() << " parameters:";
    std::vector<Choice> choices;
    std::vector<PF_ParamIndex> layerParams;
    for (std::size_t i = 1; i < effect.paramDefs().size(); ++i) {
        const PF_ParamDef &def = effect.paramDefs()[i];
        out << " [" << def.name << " type " << def.param_type << "]";
        if (def.param_type == PF_Param_POPUP) choices.push_back({PF_ParamIndex(i), 1, def.u.pd.num_choices});
        if (def.param_type == PF_Param_CHECKBOX) choices.push_back({PF_ParamIndex(i), 0, 1});
        if (def.param_type == PF_Param_LAYER) layerParams.push_back(PF_ParamIndex(i));
    }
    out << "\n";

    for (bool fromBehind : {false, true}) {
        Composition &comp = host.project().addComposition(CompSpec{});
        const Layer &camera = comp.addCamera("Camera", A_FloatPoint3{960, 540, -1500});
        Layer &picture = addPicture(comp);
        Layer &layer = addPlane(comp, fromBehind);
        EffectInstance &instance = host.applyEffect(layer, effect);
        for (PF_ParamIndex index : layerParams) {
            AEGP_StreamVal chosen{};
            chosen.layer_id = picture.id();
            instance.stream(index).setValue(chosen);
        }
        if (prepare) prepare(instance, camera);

        // Every combination of choices, counted like an odometer.
        std::vector<int> value;
        for (const Choice &c : choices) value.push_back(c.first);
        for (;;) {
            std::string combo = fromBehind ? " behind" : " front";
            for (std::size_t k = 0; k < choices.size(); ++k) {
                instance.stream(choices[k].index).setNumber(value[k]);
                combo += " p" + std::to_string(choices[k].index) + "=" + std::to_string(value[k]);
            }
            for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
                // The host sends only the depths an effect declares.
                if (depth == Depth::k16 && !(effect.outFlags() & PF_OutFlag_DEEP_COLOR_AWARE)) continue;
                if (depth == Depth::k32 && !(effect.outFlags2() & PF_OutFlag2_FLOAT_COLOR_AWARE)) continue;
                for (PF_Quality quality : {PF_Quality_HI, PF_Quality_LO}) {
                    RenderSettings settings;
                    settings.depth = depth;
                    settings.quality = quality;
                    settings.downsampleX = {1, 48};
                    settings.downsampleY = {1, 48};
                    const std::string label = who + combo + " depth " + std::to_string(int(depth)) +
                                              (quality == PF_Quality_HI ? " high" : " draft");
                    writeRender(out, label, host.render(instance, settings));
                }
            }
            std::size_t k = 0;
            while (k < choices.size() && value[k] == choices[k].last) value[k] = choices[k].first, ++k;
            if (k == choices.size()) break;
            ++value[k];
        }
        host.removeEffect(instance);
    }
}

void writeMenu(Host &host, const GeneralPlugin &plugin, const std::string &label, std::ostream &out) {
    host.updateMenus();
    out << label << ":";
    for (const MenuCommand &c : host.menu(AEGP_Menu_COMPOSITION)) {
        if (c.owner == &plugin) out << " [\"" << c.text << "\" " << (c.enabled ? "enabled" : "disabled") << "]";
    }
    out << "\n";
}

// Start-up, the menus it keeps up to date, its first command on a small composition, and its death.
void checkGeneral(Host &host, GeneralPlugin &plugin, std::ostream &out) {
    const std::string who = plugin.file().stem().string();
    out << who << ": name " << plugin.name() << ", entry " << plugin.entryPoint() << ", start-up err "
        << plugin.startResult() << ", " << plugin.hookCount() << " hooks\n";
    writeMenu(host, plugin, who + ": menu without a composition", out);

    Composition &comp = host.project().addComposition(CompSpec{});
    addPlane(comp, false);
    host.project().setActiveItem(&comp.item());
    writeMenu(host, plugin, who + ": menu with a composition", out);

    std::vector<MenuCommand> commands;
    for (const MenuCommand &c : host.menu(AEGP_Menu_COMPOSITION)) {
        if (c.owner == &plugin) commands.push_back(c);
    }
    if (!commands.empty()) {
        const CommandOutcome done = host.chooseMenuCommand(commands.front().text);
        out << who << ": \"" << commands.front().text << "\": handled " << done.handled << ", err " << done.err << ", "
            << comp.layerCount() << " layers";
        for (const std::string &r : done.reports) out << ", report " << r;
        out << "\n";
    }
    host.quit();
    out << who << ": death hook ran " << plugin.dead() << "\n";
}

int checkAll(const std::string &folder, const std::string &reportPath) {
    std::ofstream out(reportPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << reportPath << ": cannot write the report\n";
        return 1;
    }
    const auto path = [&](const Deliverable &d) { return folder + "/" + d.file + kPluginExtension; };
    int failures = 0;
    for (const Deliverable &d : kDeliverables) {
        try {
            Host host(HostOptions{.workers = 2});
            if (d.kind == Kind::effect) {
                checkEffect(host, host.loadEffect(path(d)), d.prepare, out);
            } else {
                for (const Deliverable &e : kDeliverables) {
                    if (e.kind == Kind::effect) host.loadEffect(path(e));
                }
                checkGeneral(host, host.loadGeneralPlugin(path(d)), out);
            }
            host.unloadAll();
            for (const std::string &problem : host.strictReport().problems) {
                std::cerr << d.file << ": strict: " << problem << "\n";
                ++failures;
            }
        } catch (const std::exception &e) {
            std::cerr << d.file << ": " << e.what() << "\n";
            out << d.file << ": failed: " << e.what() << "\n";
            ++failures;
        }
    }
    out.close();
    if (!out) {
        std::cerr << reportPath << ": cannot write the report\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

int refuseAll(int argc, char **argv) {
    int wronglyLoaded = 0;
    for (int i = 2; i < argc; ++i) {
        try {
            Host host;
            host.loadEffectWithoutSetup(argv[i]);
            std::cerr << argv[i] << ": loaded, but should have been refused\n";
            ++wronglyLoaded;
        } catch (const HostError &e) {
            std::cout << "refused: " << e.what() << "\n";
        }
    }
    return wronglyLoaded == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::string(argv[1]) == "--refuse") return refuseAll(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: msv_plugin_check <plugin-folder> <report-file>\n"
                     "       msv_plugin_check --refuse <file>...\n";
        return 2;
    }
    try {
        return checkAll(argv[1], argv[2]);
    } catch (const std::exception &e) {
        std::cerr << "msv_plugin_check: " << e.what() << "\n";
        return 1;
    }
}
