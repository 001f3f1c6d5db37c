// mistvale: loads the effect plug-ins, reads a scene (or builds the demo), renders one frame and
// writes the pictures.
#include "ControlDrawings.h"
#include "DemoScene.h"
#include "Interruption.h"
#include "MemoryBudget.h"
#include "Options.h"
#include "OutputFolder.h"
#include "OutputPaths.h"
#include "PluginCatalogue.h"
#include "PngIo.h"
#include "Progress.h"
#include "ProjectWriter.h"
#include "RawFormat.h"
#include "SafeFile.h"
#include "SceneRenderer.h"
#include "ValuesListing.h"

#include "msv_host/Host.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

void applyOverrides(Scene &scene, const Options &o) {
    if (o.depth) scene.render.depth = *o.depth;
    if (o.highQuality) scene.render.highQuality = *o.highQuality;
    if (o.downsample) scene.render.downsampleX = scene.render.downsampleY = *o.downsample;
}

struct Job {
    std::string name;  // the picture's name without .png
    Scene scene;
};

std::string rawFileName(const std::string &picture, const EffectOutput &out) {
    return effectFileName(picture, out.layer, out.layerName, out.effect, out.effectName, ".raw");
}

// What effects said without failing: a choice they refused (which stays), a message beside a render.
void printNotes(const Scene &scene, const std::vector<std::string> &notes) {
    for (const auto &note : notes) std::cerr << "mistvale: note: " << scene.source << ": " << note << "\n";
}

// A RenderError from building or rendering a scene's project names its layer and effect; the
// message starts with the scene's file.
template <class Work>
auto naming(const Scene &scene, Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const RenderError &e) {
        throw RenderError(scene.source + ": " + e.what());
    }
}

// One picture per custom control, "<picture>-<layer>-<effect>-<parameter no.>.png".
void writeControls(host::Host &host, const std::vector<Job> &jobs, const fs::path &dir, std::ostream &info) {
    constexpr int kPixelsPerUnit = 4;  // a 13-unit control row becomes 56 pixels: readable
    OutputFolder folder(dir);
    size_t written = 0;
    for (const Job &job : jobs) {
        const BuiltScene built = naming(job.scene, [&] { return buildComposition(host, job.scene); });
        printNotes(job.scene, built.notes);
        for (const DrawnControl &c : drawControls(host, built, kPixelsPerUnit)) {
            const std::string where = job.scene.source + ": layer " + std::to_string(c.layer + 1) + " \"" +
                                      c.layerName + "\", effect " + std::to_string(c.effect + 1) + " \"" +
                                      c.effectName + "\", parameter " + std::to_string(c.param);
            if (c.err)
                std::cerr << "mistvale: note: " << where << ": the effect's drawing failed (error " << c.err << ")\n";
            if (c.picture.empty()) continue;
            const fs::path png =
                folder.path() / effectFileName(job.name, c.layer, c.layerName, c.effect, c.effectName,
                                               std::string("-").append(std::to_string(c.param)).append(".png"));
            writePng(png.string(), c.picture, 8);
            folder.keep();
            ++written;
            info << "wrote " << png.string() << " (" << where << ", " << c.picture.width() << "×" << c.picture.height()
                 << ")\n";
        }
    }
    if (!written) info << "no effect in the scene draws a control of its own\n";
}

// What the host's strict checks found (a plug-in that left something behind).
void printHostProblems(const host::Host &host) {
    for (const auto &problem : host.strictReport().problems) std::cerr << "mistvale: host: " << problem << "\n";
}

// Chooses a menu command as the user would; the plug-ins' reports are printed one a line. A command
// that does not exist, is disabled or fails stops the run.
void runCommand(host::Host &host, const std::string &text) {
    // The host's own Undo would do nothing, silently.
    host.updateMenus();
    const host::MenuCommand *command = host.findCommand(text);
    if (command && command->id == AEGP_Command_UNDO && !command->owner && host.project().undoHistory().empty())
        throw std::runtime_error("--command: \"" + text + "\": there is nothing to undo");
    const host::CommandOutcome out = host.chooseMenuCommand(text);
    for (const std::string &report : out.reports) std::cout << report << "\n";
    if (!out.found) {
        std::string known;
        host.updateMenus();
        for (AEGP_MenuID menu : kCommandMenus)
            for (const host::MenuCommand &c : host.menu(menu)) known += (known.empty() ? "\"" : ", \"") + c.text + "\"";
        throw std::runtime_error("--command: no menu command is called \"" + text + "\"" +
                                 (known.empty() ? std::string() : " (the menus hold " + known + ")"));
    }
    if (!out.enabled) throw std::runtime_error("--command: \"" + text + "\" cannot be chosen now (it is disabled)");
    if (out.err != A_Err_NONE)
        throw std::runtime_error("--command: \"" + text + "\" failed with error " + std::to_string(out.err));
}

// The composition named on the command line, else the project's active one, else the scene's first.
host::Composition *compositionToRender(host::Host &host, const BuiltScene &built, const Options &options) {
    if (options.composition) {
        host::Composition *named = host.project().findComposition(*options.composition);
        if (!named)
            throw std::runtime_error("--composition: no composition is called \"" + *options.composition + "\"");
        return named;
    }
    const host::Item *active = host.project().activeItem();
    return active && active->comp() ? active->comp() : built.comp;
}

// "7.6 TiB": one decimal, in the largest binary unit below the amount.
std::string roughAmount(unsigned long long bytes) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024 && u < 6) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u ? "%.1f %s" : "%.0f %s", v, units[u]);
    return text;
}

int run(const Options &options) {
    // Lines about what was loaded and written; --quiet keeps them back.
    std::ostream silent(nullptr);
    std::ostream &info = options.quiet ? silent : std::cout;
    Progress progress(std::cerr, !options.quiet && Progress::onTerminal());

    host::HostOptions hostOptions;
    hostOptions.workers = options.workers;
    // The host's workers start with SIGINT and SIGTERM held, so that those always reach this thread,
    // where a step and its registration for clean-up are one (see SignalsHeld).
    std::optional<SignalsHeld> signalsHeld(std::in_place);
    host::Host host(hostOptions);
    signalsHeld.reset();

    const fs::path pluginDir = options.pluginDir.value_or(defaultPluginDir());
    const LoadedPlugins plugins = loadPlugins(host, pluginDir);
    // What the general plug-ins reported as they started, shown as any report of theirs is.
    for (const std::string &report : plugins.reports) std::cout << report << "\n";
    if (options.printPlugins) {
        std::cout << "plug-ins in " << pluginDir.string() << ":\n";
        printPluginDetails(std::cout, host, plugins);
        return kExitOk;
    }
    info << "loaded " << plugins.effects.size() << (plugins.effects.size() == 1 ? " effect" : " effects") << " from "
         << pluginDir.string();
    for (size_t i = 0; i < plugins.effects.size(); ++i) info << (i ? ", " : ": ") << plugins.effects[i]->name();
    info << "\n";
    for (const std::string &s : plugins.skipped) std::cerr << "mistvale: note: skipped plug-in " << s << "\n";
    const std::vector<EffectInfo> infos = effectInfos(plugins.effects);

    const bool toPicture = namesAPicture(options.outDir);
    // The limit holds from the first byte of the scene: its reading gets what the program does not
    // hold already, and its pictures are decoded only once what they and the render need is known.
    const unsigned long long limit = options.maxMemory ? options.maxMemory : defaultMemoryLimit();
    if (options.maxMemoryWithoutUnit && limit > machineMemory())
        std::cerr << "mistvale: note: --max-memory: a number without a unit is MiB, so this allows "
                  << roughAmount(limit) << ", more than this machine's " << roughAmount(machineMemory()) << "\n";
    const unsigned long long held = residentBytes();
    if (held >= limit)
        throw std::runtime_error("--max-memory: mistvale holds " + memoryText(held) +
                                 " with its plug-ins loaded, already more than the limit of " + memoryText(limit));
    LoadOptions load;
    load.memoryBudget = limit - held;
    load.deferPictures = true;
    std::vector<Job> jobs;
    try {
        if (!options.scene) {
            jobs.push_back({"fog", demoScene(DemoKind::Fog, infos)});
            jobs.push_back({"depth", demoScene(DemoKind::Depth, infos)});
        } else if (*options.scene == "-") {
            jobs.push_back({"scene", loadScene(std::cin, "standard input", fs::current_path(), infos, load)});
        } else {
            jobs.push_back({fileNamePart(options.scene->stem().string()), loadScene(*options.scene, infos, load)});
        }
    } catch (const SceneError &) {
        // An effect the scene names may be one of the files that would not load.
        if (!plugins.skipped.empty())
            std::cerr << "mistvale: note: " << plugins.skipped.size()
                      << (plugins.skipped.size() == 1 ? " plug-in file was" : " plug-in files were")
                      << " skipped (see above)\n";
        throw;
    }
    for (Job &job : jobs) {
        job.name = pictureName(options, job.name);
        applyOverrides(job.scene, options);
        checkMemory(job.scene, limit, residentBytes());
    }
    for (Job &job : jobs) {
        progress.start("decoding the pictures of " + job.scene.source, "picture", 0);
        decodePictures(job.scene, [&](size_t done, size_t total) { progress.advance(done, total); });
        progress.finish();
    }

    if (options.controlsDir) {
        writeControls(host, jobs, *options.controlsDir, info);
        printHostProblems(host);
        return kExitOk;
    }

    // Each job's project: the scene loaded, the commands run on it, the project saved when asked.
    std::vector<BuiltScene> built;
    std::vector<host::Composition *> shown;  // what each job's picture shows
    for (Job &job : jobs) {
        built.push_back(naming(job.scene, [&] { return buildComposition(host, job.scene); }));
        printNotes(job.scene, built.back().notes);
        for (const std::string &command : options.commands) runCommand(host, command);
        shown.push_back(compositionToRender(host, built.back(), options));
    }
    if (options.saveProject) {
        const std::string text =
            projectAsScene(host, built.back(), jobs.back().scene, fs::absolute(*options.saveProject).parent_path());
        writeWhole(*options.saveProject, [&](std::FILE *file) -> std::string {
            return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? std::string() : "write failed";
        });
        info << "wrote " << options.saveProject->string() << "\n";
    }
    if (options.printValues) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            std::cout << jobs[j].scene.source << ": ";
            printValues(std::cout, host, built[j], jobs[j].scene.render.time);
        }
        printExpressionFailures(std::cerr, host);
        return kExitOk;
    }

    OutputFolder folder(toPicture ? options.outDir.parent_path() : options.outDir);
    for (size_t j = 0; j < jobs.size(); ++j) {
        Job &job = jobs[j];
        const fs::path png = toPicture ? options.outDir : folder.path() / (job.name + ".png");
        EffectSink sink;
        if (options.raw)
            sink = [&](const EffectOutput &out) {
                const fs::path raw = folder.path() / rawFileName(job.name, out);
                writeRaw(raw.string(), out.image);
                folder.keep();
                progress.finish();
                info << "wrote " << raw.string() << "\n";
            };
        // Menu commands may have added layers and compositions since the scene was weighed.
        checkRenderMemory(*shown[j], job.scene, limit, residentBytes());
        host.limitKeptBetweenRenders(hostKeptBytes(*shown[j], job.scene.render), 0);
        size_t layersDone = 0;
        progress.start("rendering " + png.filename().string(), "layer", planFrame(*shown[j]).layerRenders);
        const SceneRender render = naming(job.scene, [&] {
            return renderComposition(host, built[j], job.scene, false, sink, shown[j],
                                     [&] { progress.advance(++layersDone); });
        });
        progress.finish();
        printNotes(job.scene, render.notes);
        writePng(png.string(), render.picture, options.pngBits);
        folder.keep();
        info << "wrote " << png.string() << " (" << render.picture.width() << "×" << render.picture.height()
             << ", rendered at " << int(job.scene.render.depth) << " bits, " << options.pngBits << "-bit PNG)\n";
    }

    printExpressionFailures(std::cerr, host);
    printHostProblems(host);
    return kExitOk;
}

}  // namespace
}  // namespace msv::cli

int main(int argc, char **argv) {
    using namespace msv::cli;
    Options options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const OptionError &e) {
        std::cerr << "mistvale: " << e.what() << "\n";
        return kExitUsage;
    }
    if (options.help) {
        std::cout << usageText();
        return kExitOk;
    }
    if (options.version) {
        std::cout << versionText();
        return kExitOk;
    }
    if (!options.scene && namesAPicture(options.outDir)) {
        std::cerr << "mistvale: --out: the demo writes two pictures (fog.png and depth.png): give a folder\n";
        return kExitUsage;
    }
    try {
        checkOutputPaths(options);
    } catch (const OptionError &e) {
        std::cerr << "mistvale: " << e.what() << "\n";
        return kExitUsage;
    }
    cleanUpOnInterruption();
    try {
        return run(options);
    } catch (const std::bad_alloc &) {
        std::cerr << "mistvale: " << (options.scene ? options.scene->string() + ": " : std::string())
                  << "out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << "mistvale: " << e.what() << "\n";
    }
    return kExitFailure;
}
