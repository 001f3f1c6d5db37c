/*
 * Loads a folder's plug-ins into the host and describes them. loadPlugins sorts the .so files and
 * reads each one's PIPL to tell general plug-ins from effects. It loads effects first and general
 * plug-ins second, collecting a reason for every file it skips. effectInfo turns an installed
 * effect's parameter definitions into ParamInfo entries with their valid ranges.
 * printPluginDetails and printGeneralPlugins write the loaded set, its About texts and its menu
 * commands to a stream.
 */
#include "PluginCatalogue.h"

#include "msv_pipl/Reader.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace msv::cli {

namespace {

const char *typeName(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_FIX_SLIDER: return "fixed slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "colour";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float slider";
    case PF_Param_ARBITRARY_DATA: return "arbitrary data";
    case PF_Param_GROUP_START: return "group start";
    case PF_Param_GROUP_END: return "group end";
    case PF_Param_BUTTON: return "button";
    default: return "other";
    }
}

// Always eight hex digits, as in 0x00000400; shortHex below prints only the digits needed.
std::string hex(A_u_long v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

std::string shortHex(A_long v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

std::string number(double v) {
    std::ostringstream s;
    s << std::setprecision(9) << v;
    return s.str();
}

// Single-precision fields shown with the digits a float holds, so 0.1f reads 0.1.
std::string number(float v) {
    std::ostringstream s;
    s << std::setprecision(7) << v;
    return s.str();
}

// PF_Fixed is 16.16 fixed point, so dividing by 65536 gives the value: 0x00018000 reads 1.5.
std::string fixed(PF_Fixed v) { return number(v / 65536.0); }

std::string pixel(const PF_Pixel &p) {
    std::ostringstream s;
    s << '[' << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ']';
    return s.str();
}

// The name in quotes; a parameter without one says so, and a checkbox shows the text beside its box,
// which is what a scene calls it.
// Appended piece by piece: GCC 12 misreads `"\"" + std::string` as an overlapping copy.
std::string shownName(const PF_ParamDef &def) {
    std::string text;
    if (def.name[0] != '\0') return text.append(1, '"').append(def.name).append(1, '"');
    if (def.param_type == PF_Param_CHECKBOX && def.u.bd.nameptr && *def.u.bd.nameptr)
        return text.append("(no name; \"").append(def.u.bd.nameptr).append("\" beside its box, its name in a scene)");
    return "(no name)";
}

const char *menuName(AEGP_MenuID menu) {
    switch (menu) {
    case AEGP_Menu_FILE: return "File";
    case AEGP_Menu_EDIT: return "Edit";
    case AEGP_Menu_COMPOSITION: return "Composition";
    case AEGP_Menu_LAYER: return "Layer";
    case AEGP_Menu_EFFECT: return "Effect";
    case AEGP_Menu_WINDOW: return "Window";
    default: return "another";
    }
}

std::string describeParam(const PF_ParamDef &def) {
    std::ostringstream s;
    s << typeName(def.param_type);
    const PF_ParamDefUnion &u = def.u;
    switch (def.param_type) {
    case PF_Param_POPUP:
        // The popup's item string is printed as stored; a null pointer prints as empty.
        s << ", items \"" << (u.pd.u.namesptr ? u.pd.u.namesptr : "") << "\", default " << u.pd.dephault;
        break;
    case PF_Param_COLOR: s << ", default " << pixel(u.cd.dephault); break;
    case PF_Param_FLOAT_SLIDER:
        s << ", valid " << number(u.fs_d.valid_min) << " to " << number(u.fs_d.valid_max) << ", slider "
          << number(u.fs_d.slider_min) << " to " << number(u.fs_d.slider_max) << ", default " << number(u.fs_d.dephault)
          << ", precision " << u.fs_d.precision;
        break;
    case PF_Param_FIX_SLIDER:
        s << ", valid " << fixed(u.fd.valid_min) << " to " << fixed(u.fd.valid_max) << ", slider "
          << fixed(u.fd.slider_min) << " to " << fixed(u.fd.slider_max) << ", default " << fixed(u.fd.dephault);
        break;
    case PF_Param_SLIDER:
        s << ", valid " << u.sd.valid_min << " to " << u.sd.valid_max << ", default " << u.sd.dephault;
        break;
    case PF_Param_CHECKBOX: s << ", default " << (u.bd.dephault ? "on" : "off"); break;
    // Angles are PF_Fixed degrees and go through the same division.
    case PF_Param_ANGLE: s << ", default " << fixed(u.ad.dephault) << "°"; break;
    default: break;
    }
    // Flag words appear only when non-zero.
    if (def.ui_flags) s << ", UI flags " << shortHex(def.ui_flags);
    if (def.flags) s << ", flags " << shortHex(def.flags);
    return s.str();
}

}  // namespace

LoadedPlugins loadPlugins(host::Host &host, const std::filesystem::path &dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw PluginError("plug-in folder " + dir.string() + " does not exist or is not a folder");
    std::vector<std::filesystem::path> files;
    // An error while iterating ends the loop and is reported below; a failed type check only skips
    // that entry.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && it->path().extension() == ".so") files.push_back(it->path());
    }
    if (ec) throw PluginError("cannot read the plug-in folder " + dir.string() + ": " + ec.message());
    // Sorted so that plug-ins load, and are listed, in the same order on every run, whatever order
    // the folder yields.
    std::sort(files.begin(), files.end());

    LoadedPlugins loaded;
    std::vector<std::filesystem::path> general;
    for (const auto &file : files) {
        const auto pipl = msv::pipl::readPipl(file);
        // A file whose PIPL cannot be read is still tried as an effect, so that loadEffect gives
        // the reason it fails.
        if (pipl && pipl->kind == msv::pipl::kGeneralPluginKind) {
            general.push_back(file);
            continue;
        }
        try {
            loaded.effects.push_back(&host.loadEffect(file));
        } catch (const host::HostError &e) {
            // A failing effect is recorded and the rest still load.
            loaded.skipped.push_back(file.filename().string() + ": " + e.what());
        }
    }
    // After the effects, so that a general plug-in finds them installed as it starts.
    for (const auto &file : general) {
        try {
            host::GeneralPlugin &plugin = host.loadGeneralPlugin(file);
            // Start-up reports are kept even when the start fails.
            loaded.reports.insert(loaded.reports.end(), plugin.startReports().begin(), plugin.startReports().end());
            if (plugin.startResult() != A_Err_NONE)
                loaded.skipped.push_back(file.filename().string() + ": its start-up failed with error " +
                                         std::to_string(plugin.startResult()));
            else
                loaded.general.push_back(&plugin);
        } catch (const host::HostError &e) {
            loaded.skipped.push_back(file.filename().string() + ": " + e.what());
        }
    }
    return loaded;
}

std::string paramName(const PF_ParamDef &def) {
    // Matches shownName: an unnamed checkbox is known by the text beside its box, and any other
    // unnamed parameter gets an empty name.
    if (def.name[0] == '\0' && def.param_type == PF_Param_CHECKBOX && def.u.bd.nameptr) return def.u.bd.nameptr;
    return def.name;
}

EffectInfo effectInfo(const host::InstalledEffect &effect) {
    EffectInfo info;
    info.name = effect.name();
    const auto &defs = effect.paramDefs();
    // Starts at 1 because entry 0 is the input layer; index keeps each parameter's position among
    // the definitions.
    for (size_t i = 1; i < defs.size(); ++i) {
        const PF_ParamDef &def = defs[i];
        ParamInfo p;
        p.name = paramName(def);
        p.index = static_cast<PF_ParamIndex>(i);
        p.type = def.param_type;
        switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            p.validMin = def.u.fs_d.valid_min;
            p.validMax = def.u.fs_d.valid_max;
            break;
        case PF_Param_FIX_SLIDER:
            p.validMin = def.u.fd.valid_min / 65536.0;
            p.validMax = def.u.fd.valid_max / 65536.0;
            break;
        case PF_Param_SLIDER:
            p.validMin = def.u.sd.valid_min;
            p.validMax = def.u.sd.valid_max;
            break;
        case PF_Param_ANGLE:
            // An angle without limits turns any number of times.
            p.validMin = def.u.ad.valid_min == def.u.ad.valid_max ? -1e6 : def.u.ad.valid_min / 65536.0;
            p.validMax = def.u.ad.valid_min == def.u.ad.valid_max ? 1e6 : def.u.ad.valid_max / 65536.0;
            break;
        // Popup items come from splitPopupItems applied to the raw item string.
        case PF_Param_POPUP: p.items = splitPopupItems(def.u.pd.u.namesptr); break;
        default: break;
        }
        info.params.push_back(std::move(p));
    }
    return info;
}

std::vector<EffectInfo> effectInfos(const std::vector<host::InstalledEffect *> &effects) {
    std::vector<EffectInfo> infos;
    for (const auto *e : effects) infos.push_back(effectInfo(*e));
    return infos;
}

std::string versionText(A_u_long packed) {
    // Major, minor and bug-fix numbers, stage and build, packed as the host's version macro does.
    static const char *const kStages[] = {"development", "alpha", "beta", "release"};
    // Worked: 597509 is 1<<19 | 2<<15 | 3<<11 | 3<<9 | 5 and reads "1.2.3 release build 5"; the
    // two stage bits always index within kStages.
    const unsigned major = (packed >> 19) & 0x7F;
    const unsigned minor = (packed >> 15) & 0xF;
    const unsigned bug = (packed >> 11) & 0xF;
    const unsigned stage = (packed >> 9) & 0x3;
    const unsigned build = packed & 0x1FF;
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bug) + " " + kStages[stage] +
           " build " + std::to_string(build);
}

void printPluginDetails(std::ostream &out, host::Host &host, const LoadedPlugins &plugins) {
    for (host::InstalledEffect *e : plugins.effects) {
        out << e->name() << " (" << e->file().filename().string() << ")\n";
        out << "  kind " << e->kind() << ", category \"" << e->category() << "\", match name \"" << e->matchName()
            << "\", entry point " << e->entryPoint() << "\n";
        out << "  version " << hex(e->version()) << " (" << versionText(e->version()) << "), effect API "
            << e->specVersion().major << "." << e->specVersion().minor << ", out flags " << hex(e->outFlags())
            << ", out flags 2 " << hex(e->outFlags2()) << "\n";
        // host.about runs the effect's About command; on an error, the error code is printed
        // instead of the text.
        const host::CommandResult about = host.about(*e);
        out << "  About:";
        if (about.err != PF_Err_NONE) {
            out << " (error " << about.err << ")\n";
        } else {
            // Show line feeds as such, each line indented.
            std::istringstream lines(about.message);
            std::string line;
            out << "\n";
            while (std::getline(lines, line)) out << "    | " << line << "\n";
        }
        const auto &defs = e->paramDefs();
        // numParams counts the input layer, which is printed as entry 0 without a description.
        out << "  parameters (" << e->numParams() << ", the input layer included):\n";
        for (size_t i = 0; i < defs.size(); ++i) {
            if (i == 0) {
                out << "    0  input layer\n";
                continue;
            }
            // std::left with setw(3) pads the index to three columns; std::right is restored
            // afterwards because alignment persists on the stream.
            out << "    " << std::left << std::setw(3) << i << shownName(defs[i]) << ", id " << defs[i].uu.id << ", "
                << describeParam(defs[i]) << "\n"
                << std::right;
        }
    }
    if (plugins.effects.empty()) out << "no effects loaded\n";
    printGeneralPlugins(out, host, plugins);
    // Skipped files come last, after both kinds of loaded plug-in.
    for (const auto &s : plugins.skipped) out << "skipped " << s << "\n";
}

void printGeneralPlugins(std::ostream &out, host::Host &host, const LoadedPlugins &plugins) {
    if (plugins.general.empty()) return;
    // The menus as the user opens them: every plug-in's update-menu hook has run.
    host.updateMenus();
    // Collects the commands of every menu in kCommandMenus once; each plug-in then lists only
    // those whose owner is that plug-in.
    std::vector<host::MenuCommand> commands;
    for (AEGP_MenuID menu : kCommandMenus)
        for (const host::MenuCommand &c : host.menu(menu)) commands.push_back(c);
    for (const host::GeneralPlugin *g : plugins.general) {
        out << g->name() << " (" << g->file().filename().string() << ")\n";
        // The PIPL is read again for kind, category and version; when it cannot be read, kind
        // shows "?" and the version is left out.
        const auto pipl = msv::pipl::readPipl(g->file());
        out << "  general plug-in, kind " << (pipl ? pipl->kind : std::string("?")) << ", category \""
            << (pipl ? pipl->category : std::string()) << "\", entry point " << g->entryPoint();
        if (pipl) out << ", version " << hex(pipl->version);
        out << "\n  menu commands (for --command):\n";
        bool any = false;
        for (const host::MenuCommand &c : commands) {
            if (c.owner != g) continue;
            out << "    \"" << c.text << "\" (" << menuName(c.menu) << " menu)\n";
            any = true;
        }
        if (!any) out << "    none\n";
    }
}

std::filesystem::path defaultPluginDir() {
    std::error_code ec;
    // Reads the /proc/self/exe link to find the program file; if that fails, the result is the
    // relative "plugins", resolved against the current folder.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "plugins";
    // lexically_normal folds the dots without touching the filesystem, so /a/bin/../plugins
    // becomes /a/plugins.
    return (exe.parent_path() / ".." / "plugins").lexically_normal();
}

}  // namespace msv::cli
