/*
 * Derives the names of the pictures and per-effect files from the options and job names, and
 * checks before the run that the output targets do not clash. Names pass through fileNamePart and
 * then shortened, so each stays within kMaxFileNameBytes. checkOutputPaths uses plannedPictures to
 * compare every picture path with the --save-project path.
 */
#include "OutputPaths.h"

#include <cctype>

namespace msv::cli {

namespace fs = std::filesystem;

std::string fileNamePart(const std::string &name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above are kept untouched, so multibyte UTF-8 survives; "a/b c" becomes
        // "a_b_c".
        const bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    // Empty, "." and ".." would name no file or a folder, so each becomes "_".
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

std::string shortened(const std::string &name, size_t bytes) {
    if (name.size() <= bytes) return name;
    // Steps back over bytes of the form 10xxxxxx, so the cut lands on a character's first byte and
    // the prefix holds only whole letters.
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

bool namesAPicture(const fs::path &out) {
    std::string ext = out.extension().string();
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

std::string effectFileName(const std::string &picture, int layer, const std::string &layerName, int effect,
                           const std::string &effectName, const std::string &ending) {
    // Layer and effect numbers are printed counting from one. Layer 0 and effect 2 of picture
    // "fog", named "Solid 1" and "Blur" with ending ".raw", give "fog-1-Solid_1-3-Blur.raw".
    const std::string head = picture + "-" + std::to_string(layer + 1) + "-";
    // Appended piece by piece: GCC 12 misreads `"-" + std::string` as an overlapping copy.
    std::string tail(1, '-');
    tail += std::to_string(effect + 1);
    tail += '-';
    tail += fileNamePart(effectName);
    tail += ending;
    // The layer name gets whatever remains of the 255 bytes after head and tail; when nothing
    // remains it keeps one byte, and the outer shortened then caps the whole name.
    const size_t room =
        kMaxFileNameBytes > head.size() + tail.size() + 1 ? kMaxFileNameBytes - head.size() - tail.size() : 1;
    return shortened(head + shortened(fileNamePart(layerName), room) + tail, kMaxFileNameBytes);
}

std::string pictureName(const Options &options, const std::string &jobName) {
    const std::string name = namesAPicture(options.outDir) ? fileNamePart(options.outDir.stem().string()) : jobName;
    // Leaves room for the ".png" the caller appends.
    return name.size() + 4 > kMaxFileNameBytes ? shortened(name, kMaxFileNameBytes - 4) : name;
}

std::vector<fs::path> plannedPictures(const Options &options) {
    if (namesAPicture(options.outDir)) return {options.outDir};
    std::vector<std::string> jobs;
    if (!options.scene)
        jobs = {"fog", "depth"};
    else if (*options.scene == "-")
        jobs = {"scene"};
    else
        jobs = {fileNamePart(options.scene->stem().string())};
    std::vector<fs::path> pictures;
    for (const std::string &job : jobs) pictures.push_back(options.outDir / (pictureName(options, job) + ".png"));
    return pictures;
}

namespace {

// Two names of one file: the same path once links and dots are followed as far as the path exists.
bool sameFile(const fs::path &a, const fs::path &b) {
    std::error_code ea, eb;
    // When both paths exist, equivalent follows links. Otherwise both are resolved as far as they
    // exist and compared as paths, so a --save-project file and a picture that are not yet written
    // still match when they name the same place.
    if (fs::exists(a, ea) && fs::exists(b, eb)) return fs::equivalent(a, b, ea) && !ea;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea),
                   cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

void checkOutputPaths(const Options &options) {
    std::error_code ec;
    // Runs that print or draw controls write no picture, so the picture checks are skipped for
    // them.
    const bool render = !options.printPlugins && !options.printValues && !options.controlsDir;
    if (render && namesAPicture(options.outDir) && fs::is_directory(options.outDir, ec))
        throw OptionError("--out: " + options.outDir.string() +
                          " is a folder; name the picture inside it, or give the folder without .png");
    if (!options.saveProject) return;
    if (fs::is_directory(*options.saveProject, ec))
        throw OptionError("--save-project: " + options.saveProject->string() + " is a folder, not a file name");
    if (!render) return;
    for (const fs::path &picture : plannedPictures(options))
        if (sameFile(picture, *options.saveProject))
            throw OptionError("--save-project: " + options.saveProject->string() +
                              " is where the picture goes (--out " + options.outDir.string() +
                              "); the project would be lost");
}

}  // namespace msv::cli
