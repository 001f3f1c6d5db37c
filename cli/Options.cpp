#include "Options.h"

#include <charconv>

namespace msv::cli {

namespace {

int wholeNumber(const std::string &flag, const std::string &text, int lo, int hi)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        throw OptionError(flag + ": expected a whole number, not \"" + text + "\"");
    if (value < lo || value > hi)
        throw OptionError(flag + ": " + text + " is not in " + std::to_string(lo) + " to " + std::to_string(hi));
    return value;
}

}  // namespace

Options parseOptions(const std::vector<std::string> &args)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        if (flag.rfind("--", 0) == 0) {
            const auto eq = flag.find('=');
            if (eq != std::string::npos) {
                inlineValue = flag.substr(eq + 1);
                flag = flag.substr(0, eq);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw OptionError(flag + ": needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (inlineValue) throw OptionError(flag + ": takes no value");
        };

        if (flag == "--help" || flag == "-h") {
            noValue();
            o.help = true;
        } else if (flag == "--plugins") {
            o.pluginDir = value();
        } else if (flag == "--scene") {
            o.scene = value();
        } else if (flag == "--out") {
            o.outDir = value();
            if (o.outDir.empty()) throw OptionError("--out: needs a folder");
        } else if (flag == "--raw") {
            noValue();
            o.raw = true;
        } else if (flag == "--workers") {
            o.workers = wholeNumber(flag, value(), 0, 256);
        } else if (flag == "--depth") {
            const std::string v = value();
            BitDepth d;
            if (!parseBitDepth(wholeNumber(flag, v, 8, 32), d)) throw OptionError("--depth: expected 8, 16 or 32");
            o.depth = d;
        } else if (flag == "--quality") {
            const std::string v = value();
            if (v == "high")
                o.highQuality = true;
            else if (v == "draft")
                o.highQuality = false;
            else
                throw OptionError("--quality: expected high or draft, not \"" + v + "\"");
        } else if (flag == "--downsample") {
            o.downsample = wholeNumber(flag, value(), 1, 64);
        } else if (flag == "--png-bits") {
            o.pngBits = wholeNumber(flag, value(), 8, 16);
            if (o.pngBits != 8 && o.pngBits != 16) throw OptionError("--png-bits: expected 8 or 16");
        } else if (flag == "--print-plugins") {
            noValue();
            o.printPlugins = true;
        } else if (flag == "--print-values") {
            noValue();
            o.printValues = true;
        } else {
            throw OptionError(flag + ": unknown option (see --help)");
        }
    }
    return o;
}

std::string usageText()
{
    return R"(mistvale: renders a scene through the Mistvale effects and writes a PNG.

usage: mistvale [options]

  --plugins DIR        folder of effect plug-ins (default: ../plugins beside this program)
  --scene FILE         scene to render (JSON; see docs/scene-format.md). Without it the built-in
                       demo renders: fog.png (the fog effect) and depth.png (the depth matte)
  --out DIR            folder for the pictures, created if missing (default: the current folder);
                       a scene file writes <scene name>.png
  --raw                also write each effect's output exactly as rendered, in the depth it was
                       rendered at, as <picture>-<layer no.>-<layer>-<effect no.>-<effect>.raw
                       (see docs/raw-format.md)
  --workers N          render threads, 0 = one per hardware thread (default 0)
  --depth 8|16|32      bits per channel of the render, over the scene's own
  --quality high|draft render quality, over the scene's own
  --downsample N       render at 1/N resolution, over the scene's own
  --png-bits 8|16      bits per channel of the PNG files (default 8)
  --print-plugins      list the plug-ins with their property lists, About texts and parameters,
                       then stop without rendering
  --print-values       list every effect's parameter values after expressions at the render time
                       (how to check a link to a master layer), then stop without rendering
  --help               this text

exit status: 0 done, 1 a bad scene, a missing plug-in or a failed render or write, 2 a bad command line
)";
}

}  // namespace msv::cli
