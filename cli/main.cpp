// mistvale: loads the effect plug-ins, reads a scene (or builds the demo), renders one frame and
// writes the pictures.
#include "DemoScene.h"
#include "Options.h"
#include "PluginCatalogue.h"
#include "PngIo.h"
#include "RawFormat.h"
#include "SceneRenderer.h"
#include "ValuesListing.h"

#include "msv_host/Host.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace msv::cli {
namespace {

// A name that is safe as part of a file name.
std::string fileNamePart(const std::string &name)
{
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out.empty() ? "_" : out;
}

void applyOverrides(Scene &scene, const Options &o)
{
    if (o.depth) scene.render.depth = *o.depth;
    if (o.highQuality) scene.render.highQuality = *o.highQuality;
    if (o.downsample) scene.render.downsampleX = scene.render.downsampleY = *o.downsample;
}

int run(const Options &options)
{
    host::HostOptions hostOptions;
    hostOptions.workers = options.workers;
    host::Host host(hostOptions);

    const std::filesystem::path pluginDir = options.pluginDir.value_or(defaultPluginDir());
    const LoadedPlugins plugins = loadPlugins(host, pluginDir);
    if (options.printPlugins) {
        std::cout << "plug-ins in " << pluginDir.string() << ":\n";
        printPluginDetails(std::cout, host, plugins);
        return kExitOk;
    }
    std::cout << "loaded " << plugins.effects.size() << (plugins.effects.size() == 1 ? " effect" : " effects")
              << " from " << pluginDir.string();
    for (size_t i = 0; i < plugins.effects.size(); ++i)
        std::cout << (i ? ", " : ": ") << plugins.effects[i]->name();
    std::cout << "\n";
    const std::vector<EffectInfo> infos = effectInfos(plugins.effects);

    std::vector<std::pair<std::string, Scene>> jobs;
    if (options.scene) {
        jobs.emplace_back(fileNamePart(options.scene->stem().string()), loadScene(*options.scene, infos));
    } else {
        jobs.emplace_back("fog", demoScene(DemoKind::Fog, infos));
        jobs.emplace_back("depth", demoScene(DemoKind::Depth, infos));
    }

    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    if (ec)
        throw std::runtime_error(options.outDir.string() + ": cannot create the output folder: " + ec.message());

    for (auto &[name, scene] : jobs) {
        applyOverrides(scene, options);
        if (options.printValues) {
            std::cout << scene.source << ": ";
            printValues(std::cout, host, buildComposition(host, scene), scene.render.time);
            continue;
        }
        const SceneRender render = renderScene(host, scene, options.raw);
        for (const auto &note : render.notes)
            std::cerr << "mistvale: note: " << scene.source << ": " << note << "\n";
        const std::filesystem::path png = options.outDir / (name + ".png");
        writePng(png.string(), render.picture, options.pngBits);
        std::cout << "wrote " << png.string() << " (" << render.picture.width() << "×" << render.picture.height()
                  << ", rendered at " << int(scene.render.depth) << " bits, " << options.pngBits << "-bit PNG)\n";
        for (const EffectOutput &out : render.effects) {
            const std::filesystem::path raw =
                options.outDir /
                (name + "-" + std::to_string(out.layer + 1) + "-" + fileNamePart(out.layerName) + "-" +
                 std::to_string(out.effect + 1) + "-" + fileNamePart(out.effectName) + ".raw");
            writeRaw(raw.string(), out.image);
            std::cout << "wrote " << raw.string() << "\n";
        }
    }

    printExpressionFailures(std::cerr, host);
    const host::StrictReport report = host.strictReport();
    for (const auto &problem : report.problems) std::cerr << "mistvale: host: " << problem << "\n";
    return kExitOk;
}

}  // namespace
}  // namespace msv::cli

int main(int argc, char **argv)
{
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
    try {
        return run(options);
    } catch (const std::bad_alloc &) {
        std::cerr << "mistvale: out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << "mistvale: " << e.what() << "\n";
    }
    return kExitFailure;
}
