/*
 * Turns the program's argument list into an Options value and supplies its help and version texts.
 * parseOptions walks the arguments once, left to right. It splits "--flag=value", refuses a
 * repeated long flag, and hands numbers to wholeNumber, bit depths to parseBitDepth and memory
 * sizes to memoryAmount. Every problem surfaces as an OptionError naming the flag. memoryAmount
 * can also be called on its own: it reports failure as 0 instead of throwing, so its caller
 * chooses the message.
 */
#include "Options.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <set>

namespace msv::cli {

namespace {

// Parses the whole of text as a base-ten int within lo to hi inclusive. std::from_chars takes no
// leading space or plus sign, and the ptr check refuses trailing text, so "4x" and " 4" both fail;
// a number beyond int's range fails through ec. For --workers 300 the range check throws
// "--workers: 300 is not in 0 to 256".
int wholeNumber(const std::string &flag, const std::string &text, int lo, int hi) {
    if (text.empty()) throw OptionError(flag + ": needs a value");
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) throw OptionError(flag + ": expected a whole number, not \"" + text + "\"");
    if (value < lo || value > hi)
        throw OptionError(flag + ": " + text + " is not in " + std::to_string(lo) + " to " + std::to_string(hi));
    return value;
}

}  // namespace

// Reads leading digits, then an optional dot with at least one digit, then an optional unit: one
// letter of KMGT, with or without "iB", in any case. Each step from K scales by 2^10, and no unit
// means MiB. Every failure returns 0, and so does zero itself. Worked: "1.5G" gives whole 1,
// fraction "5" and shift 30, so 2^30 + (5·2^30)/10 = 1610612736 bytes; "300" gives 300·2^20 =
// 314572800.
unsigned long long memoryAmount(const std::string &text, bool *withoutUnit) {
    // Digits, perhaps a fraction, then the unit.
    size_t at = 0;
    unsigned long long whole = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        // Stops before whole * 10 + 9 could wrap past 64 bits, so a very long run of digits gives
        // 0 rather than a wrapped value.
        if (whole > (~0ull - 9) / 10) return 0;
        whole = whole * 10 + unsigned(text[at++] - '0');
    }
    // No digit at all, as in ".5G" or "G", is not an amount.
    if (at == 0) return 0;
    std::string fraction;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) fraction += text[at];
        // A dot with no digit after it, as in "2.G", is refused.
        if (fraction.empty()) return 0;
    }
    std::string unit = text.substr(at);
    for (char &c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Folds "KIB", "MIB" and the like to their single letter, so "64KiB" and "64K" read alike; any
    // other three-letter unit stays three letters and fails below.
    if (unit.size() == 3 && unit.compare(1, 2, "IB") == 0) unit.resize(1);
    const std::string units = "KMGT";
    const auto place = unit.empty() ? std::string::npos : units.find(unit);
    // Only a single letter found in "KMGT" passes; "KB", "B" or "X" return 0. The size test is
    // needed because find would also match a longer unit such as "KM" at position 0.
    if (!unit.empty() && (unit.size() != 1 || place == std::string::npos)) return 0;
    // Written only once the text has proved well formed, so after an earlier failure the caller's
    // flag keeps its old value.
    if (withoutUnit) *withoutUnit = unit.empty();
    // K is place 0 and shifts by 10, M by 20, G by 30 and T by 40; a bare number takes M's shift.
    const int shift = unit.empty() ? 20 : 10 * int(place + 1);
    // Refuses a whole part that the shift would push past 64 bits, such as 2^25 with T.
    if (whole > (~0ull >> shift)) return 0;
    // The fraction as digits over a power of ten, exactly (digits past the 18th cannot add a byte).
    unsigned __int128 digits = 0, tenths = 1;
    // At most 18 digits go in, so digits stays below 10^18 and digits << 40 still fits in 128
    // bits; the division below floors, which gives the rounding down.
    for (size_t i = 0; i < fraction.size() && i < 18; ++i) {
        digits = digits * 10 + unsigned(fraction[i] - '0');
        tenths *= 10;
    }
    // Worked: "0.75K" gives digits 75, tenths 100 and shift 10, so 0 + (75·1024)/100 = 768 bytes.
    const unsigned __int128 bytes = (static_cast<unsigned __int128>(whole) << shift) + (digits << shift) / tenths;
    // A fraction can carry a whole part near the limit past 64 bits; that is also reported as 0.
    return bytes > ~0ull ? 0 : static_cast<unsigned long long>(bytes);
}

// MSV_VERSION is a string macro defined outside this file; the text ends in a line feed so it can
// be printed as is.
std::string versionText() { return std::string("mistvale ") + MSV_VERSION + "\n"; }

// Options fields keep their defaults unless a flag sets them. A value comes either after "=" in
// the same argument or from the next argument, which is taken whatever it looks like, so "--out
// --raw" sets the folder to "--raw". --help and --version only set fields: parsing still runs to
// the end and can throw on later arguments.
Options parseOptions(const std::vector<std::string> &args) {
    Options o;
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // Only long flags are split, at the first "=", so "--scene=a=b.json" names the file
        // "a=b.json", while "-q=1" stays whole and reaches the unknown-option branch.
        if (flag.rfind("--", 0) == 0) {
            const auto eq = flag.find('=');
            if (eq != std::string::npos) {
                inlineValue = flag.substr(eq + 1);
                flag = flag.substr(0, eq);
            }
        }
        // Called at most once per flag; it moves i onto the value it takes, so the loop's ++i then
        // lands on the next flag.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw OptionError(flag + ": needs a value");
            return args[++i];
        };
        // Switches refuse an inline value, so "--raw=yes" is an error rather than being ignored.
        auto noValue = [&] {
            if (inlineValue) throw OptionError(flag + ": takes no value");
        };
        // A second value would silently win over the first (commands are a list, in order).
        if (flag.rfind("--", 0) == 0 && flag != "--command" && !seen.insert(flag).second)
            throw OptionError(flag + ": given twice");

        // The duplicate check above keys on long spellings only, so "-q --quiet" passes while
        // "--out=a --out b" is given twice.
        if (flag == "--help" || flag == "-h") {
            noValue();
            o.help = true;
        } else if (flag == "--version") {
            noValue();
            o.version = true;
        } else if (flag == "--quiet" || flag == "-q") {
            noValue();
            o.quiet = true;
        } else if (flag == "--plugins") {
            o.pluginDir = value();
            if (o.pluginDir->empty()) throw OptionError("--plugins: needs a folder");
        } else if (flag == "--scene") {
            o.scene = value();
            if (o.scene->empty()) throw OptionError("--scene: needs a file name (or - for standard input)");
        } else if (flag == "--out") {
            o.outDir = value();
            if (o.outDir.empty()) throw OptionError("--out: needs a folder or a .png file name");
        } else if (flag == "--raw") {
            noValue();
            o.raw = true;
        } else if (flag == "--workers") {
            // 0 is allowed and means one worker per core the process may use; anything above 256
            // is refused.
            o.workers = wholeNumber(flag, value(), 0, 256);
        } else if (flag == "--depth") {
            const std::string v = value();
            host::Depth d;
            // wholeNumber gets the full int range, so any number other than 8, 16 or 32 reaches
            // the one message below instead of a range message.
            if (!parseBitDepth(wholeNumber(flag, v, INT_MIN, INT_MAX), d))
                throw OptionError("--depth: expected 8, 16 or 32, not " + v);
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
            const std::string v = value();
            // As with --depth, any int passes wholeNumber and only 8 and 16 are then accepted.
            o.pngBits = wholeNumber(flag, v, INT_MIN, INT_MAX);
            if (o.pngBits != 8 && o.pngBits != 16) throw OptionError("--png-bits: expected 8 or 16, not " + v);
        } else if (flag == "--max-memory") {
            const std::string v = value();
            o.maxMemory = memoryAmount(v, &o.maxMemoryWithoutUnit);
            // A result of zero means unreadable, so an explicit "0M" is refused too; the
            // half-of-memory default comes only from leaving the flag out.
            if (!o.maxMemory)
                throw OptionError(
                    "--max-memory: expected an amount such as 512M, 1.5G or 2T (K, M, G and T are "
                    "KiB, MiB, GiB and TiB; a number without a unit is MiB), not \"" +
                    v + "\"");
        } else if (flag == "--print-plugins") {
            noValue();
            o.printPlugins = true;
        } else if (flag == "--print-values") {
            noValue();
            o.printValues = true;
        } else if (flag == "--command") {
            // Exempt from the duplicate check: each --command appends, keeping the order given.
            o.commands.push_back(value());
            if (o.commands.back().empty()) throw OptionError("--command: needs a menu command's text");
        } else if (flag == "--save-project") {
            o.saveProject = value();
            if (o.saveProject->empty()) throw OptionError("--save-project: needs a file name");
        } else if (flag == "--composition") {
            o.composition = value();
            if (o.composition->empty()) throw OptionError("--composition: needs a composition's name");
        } else if (flag == "--draw-controls") {
            o.controlsDir = value();
            if (o.controlsDir->empty()) throw OptionError("--draw-controls: needs a folder");
        } else {
            // Also reached by stray words that are not flags and by single-dash forms other than
            // -h and -q.
            throw OptionError(flag + ": unknown option (see --help)");
        }
    }
    return o;
}

// Lists the long flags parseOptions accepts and -q; -h is accepted but not shown.
std::string usageText() {
    return R"(mistvale: renders a scene through the Mistvale effects and writes a PNG.

usage: mistvale [options]

  --plugins DIR        folder of effect plug-ins (default: ../plugins beside this program)
  --scene FILE         scene to render (JSON; see docs/scene-format.md), - for standard input.
                       Without it the built-in demo renders: fog.png (the fog effect) and
                       depth.png (the depth matte)
  --out DIR|FILE.png   folder for the pictures, created if missing (default: the current folder);
                       a scene file writes <scene name>.png there. A name ending in .png is the
                       picture itself (one scene only)
  --raw                also write each effect's output exactly as rendered, in the depth it was
                       rendered at, as <picture>-<layer no.>-<layer>-<effect no.>-<effect>.raw
                       (see docs/raw-format.md)
  --workers N          render threads, 0 = one per core it may run on (default 0)
  --depth 8|16|32      bits per channel of the render, over the scene's own
  --quality high|draft render quality, over the scene's own
  --downsample N       render at 1/N resolution, over the scene's own
  --png-bits 8|16      bits per channel of the PNG files (default 8)
  --max-memory AMOUNT  refuse a scene that would need more memory than this, from reading the scene
                       to writing the last file: 512M, 1.5G, 2T (K, M, G, T: KiB, MiB, GiB, TiB;
                       a number without a unit is MiB). Default: half of this machine's memory
  --print-plugins      list the plug-ins with their property lists, About texts and parameters,
                       then stop without rendering
  --print-values       list every effect's parameter values after expressions at the render time
                       (how to check a link to a master layer), then stop without rendering
  --command "TEXT"     choose the menu command with that text on the active composition before the
                       render (repeatable, run in order; "Undo" undoes the last one); what the
                       plug-ins report is printed, one a line
  --save-project FILE  write the project, after the commands, as a scene file that loads again
  --composition NAME   the composition to render (default: the scene's active one)
  --draw-controls DIR  draw every control that an effect draws itself (a custom control), as the
                       host draws it in the effect controls window, four pixels per unit: one PNG
                       per control of each effect, <picture>-<layer no.>-<layer>-<effect no.>-
                       <effect>-<parameter no.>.png in DIR; then stop without rendering
  --quiet, -q          no progress line and no lines about what was loaded and written; warnings,
                       errors and what the plug-ins report are still printed. Progress (layers
                       rendered of all, time so far, time left) shows only when standard error is
                       a terminal
  --version            the program's version
  --help               this text

exit status: 0 done, 1 a bad scene, a missing plug-in or a failed render or write, 2 a bad command line
)";
}

}  // namespace msv::cli
