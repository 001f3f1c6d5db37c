// msv_plugin_check: loads each deliverable through the host's loader, as the host would, and drives
// it: About, global and parameter set-up, then a small render for every combination of its popup
// choices at each depth it declares (8, 16, 32 bits) in both qualities, which reaches every kernel family. It writes what
// it saw as text (messages, parameter names, each output pixel's bytes in hex), so that the Linux
// build and the Windows build under Wine can be compared line by line.
//
//   msv_plugin_check <plugin-folder> <report-file>        check every deliverable of kDeliverables
//   msv_plugin_check --refuse <file>...                    each file must be refused; prints why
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

// The deliverables the check drives, by file name without its extension.
const char *const kDeliverables[] = {
    "MSV_Zaridirode",
    "MSV_Depth",
    "MSV_Throwcast",
};

#if defined(_WIN32)
constexpr char kExtension[] = ".aex";
#else
constexpr char kExtension[] = ".so";
#endif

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

// A tilted plane with a gradient, so that the camera distance and the colour vary across the output.
Layer &addPlane(Composition &comp) {
    LayerSpec spec;
    spec.name = "Plane";
    spec.is3D = true;
    spec.content = LayerContent::horizontalGradient(A_Color{1, 1, 0.5, 0.25}, A_Color{0.5, 0.1, 0.9, 0.6});
    Transform t;
    t.anchor = {960, 540, 0};
    t.position = {960, 540, 400};
    t.rotation = {20, 65, 0};
    spec.transform = t;
    return comp.addLayer(spec);
}

struct Popup {
    PF_ParamIndex index;
    int choices;
};

void writeRender(std::ostream &out, const std::string &label, const RenderResult &r) {
    const Image &img = r.output;
    out << label << ": err " << r.err << ", " << img.width() << " x " << img.height() << "\n";
    if (!r.message.empty()) out << label << ": message " << r.message << "\n";
    if (r.err != PF_Err_NONE || img.empty()) return;
    const std::size_t rowBytes = std::size_t(img.width()) * pixelSize(img.depth());
    for (A_long y = 0; y < img.height(); ++y) {
        out << label << " row " << y << ": " << hex(img.bytes() + std::size_t(y) * img.rowbytes(), rowBytes)
            << "\n";
    }
}

void checkEffect(Host &host, InstalledEffect &effect, std::ostream &out) {
    const std::string who = effect.file().stem().string();
    out << who << ": name " << effect.name() << ", match name " << effect.matchName() << ", category "
        << effect.category() << ", version " << effect.version() << ", out flags " << effect.outFlags() << " "
        << effect.outFlags2() << "\n";
    const CommandResult about = host.about(effect);
    out << who << ": about err " << about.err << ": " << about.message << "\n";
    out << who << ": " << effect.numParams() << " parameters:";
    std::vector<Popup> popups;
    for (std::size_t i = 1; i < effect.paramDefs().size(); ++i) {
        const PF_ParamDef &def = effect.paramDefs()[i];
        out << " [" << def.name << " type " << def.param_type << "]";
        if (def.param_type == PF_Param_POPUP) popups.push_back({PF_ParamIndex(i), def.u.pd.num_choices});
    }
    out << "\n";

    Composition &comp = host.project().addComposition(CompSpec{});
    comp.addCamera("Camera", A_FloatPoint3{960, 540, -1500});
    Layer &layer = addPlane(comp);
    EffectInstance &instance = host.applyEffect(layer, effect);

    // Every combination of popup choices, counted like an odometer.
    std::vector<int> choice(popups.size(), 1);
    for (;;) {
        std::string combo;
        for (std::size_t k = 0; k < popups.size(); ++k) {
            instance.stream(popups[k].index).setNumber(choice[k]);
            combo += " p" + std::to_string(popups[k].index) + "=" + std::to_string(choice[k]);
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
        while (k < popups.size() && choice[k] == popups[k].choices) choice[k++] = 1;
        if (k == popups.size()) break;
        ++choice[k];
    }
    host.removeEffect(instance);
}

int checkAll(const std::string &folder, const std::string &reportPath) {
    std::ofstream out(reportPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << reportPath << ": cannot write the report\n";
        return 1;
    }
    int failures = 0;
    for (const char *name : kDeliverables) {
        const std::string file = folder + "/" + name + kExtension;
        try {
            Host host(HostOptions{.workers = 2});
            InstalledEffect &effect = host.loadEffect(file);
            checkEffect(host, effect, out);
            host.unloadAll();
            for (const std::string &problem : host.strictReport().problems) {
                std::cerr << name << ": strict: " << problem << "\n";
                ++failures;
            }
        } catch (const std::exception &e) {
            std::cerr << name << ": " << e.what() << "\n";
            out << name << ": failed: " << e.what() << "\n";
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
