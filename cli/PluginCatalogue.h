// Finding the effect plug-ins in a folder, loading them through the host's loader (property list
// first), and describing them: for the scene reader's checks and for --print-plugins.
#pragma once

#include "Scene.h"

#include "msv_host/Host.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::cli {

struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LoadedPlugins {
    std::vector<host::InstalledEffect *> effects;  // in file-name order
    std::vector<host::GeneralPlugin *> general;    // general plug-ins that started, in file-name order
    std::vector<std::string> skipped;              // "file: reason" for files the host would not load
    std::vector<std::string> reports;              // what the general plug-ins reported as they started
};

// The menus that can hold commands, in the host's order.
inline constexpr AEGP_MenuID kCommandMenus[] = {AEGP_Menu_FILE,  AEGP_Menu_EDIT,   AEGP_Menu_COMPOSITION,
                                                AEGP_Menu_LAYER, AEGP_Menu_EFFECT, AEGP_Menu_WINDOW};

// Loads every shared library in the folder that the host accepts as an effect, then the general
// plug-ins (which add menu commands). Throws PluginError when the folder cannot be read.
LoadedPlugins loadPlugins(host::Host &host, const std::filesystem::path &dir);

// The name a scene gives a parameter: its own, or for a checkbox without one the text beside the box.
std::string paramName(const PF_ParamDef &def);

// What the scene reader checks parameter values against.
EffectInfo effectInfo(const host::InstalledEffect &effect);
std::vector<EffectInfo> effectInfos(const std::vector<host::InstalledEffect *> &effects);

// "2.5.7 release build 3" from a packed effect version.
std::string versionText(A_u_long packed);
// Property list fields, About text and parameters of every loaded effect, then the general plug-ins.
void printPluginDetails(std::ostream &out, host::Host &host, const LoadedPlugins &plugins);
// Every general plug-in that started: its property list and the menu commands it added, by the texts
// --command takes.
void printGeneralPlugins(std::ostream &out, host::Host &host, const LoadedPlugins &plugins);

// The default plug-in folder: ../plugins beside the running program.
std::filesystem::path defaultPluginDir();

}  // namespace msv::cli
