// Where a run writes: the names of its pictures and raw files, and the checks on them that can be
// made before anything is loaded or rendered.
#pragma once

#include "Options.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace msv::cli {

// The longest file name the usual file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// A name that is safe as part of a file name: letters of any script stay as they are (UTF-8 bytes
// pass through), separators, spaces and control characters become underscores.
std::string fileNamePart(const std::string &name);
// At most `bytes` bytes of a name, cut before a UTF-8 continuation byte so no letter is split.
std::string shortened(const std::string &name, size_t bytes);
// True when --out names the picture itself (it ends in .png, in any case).
bool namesAPicture(const std::filesystem::path &out);
// A file's name after an effect's output: picture, layer and effect, each numbered, then `ending`;
// the layer's name is shortened when the whole would be too long for a file name.
std::string effectFileName(const std::string &picture, int layer, const std::string &layerName, int effect,
                           const std::string &effectName, const std::string &ending);

// The name of the picture a job writes, without .png: "fog" and "depth" for the demo, "scene" for
// standard input, else the scene file's own name; --out FILE.png gives its own.
std::string pictureName(const Options &options, const std::string &jobName);
// The pictures a run of these options writes, by their paths.
std::vector<std::filesystem::path> plannedPictures(const Options &options);

// What can be found wrong with where the run writes before anything is loaded: a picture named
// where a folder is, a project to be saved where a picture goes. Throws OptionError.
void checkOutputPaths(const Options &options);

}  // namespace msv::cli
