// mistvale's command line.
#pragma once

#include "PixelValues.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::cli {

struct Options {
    std::optional<std::filesystem::path> pluginDir;  // default: ../plugins beside the executable
    std::optional<std::filesystem::path> scene;      // default: the built-in demo; "-": standard input
    std::filesystem::path outDir = ".";              // a folder, or the picture's own name when it ends in .png
    bool raw = false;
    int workers = 0;  // 0: one per core the process may run on
    std::optional<host::Depth> depth;
    std::optional<bool> highQuality;
    std::optional<int> downsample;
    int pngBits = 8;
    unsigned long long maxMemory = 0;   // bytes; 0: half of the machine's memory
    bool maxMemoryWithoutUnit = false;  // given as a bare number (read as MiB)
    bool printPlugins = false;
    bool printValues = false;
    std::vector<std::string> commands;                 // menu texts, run in order before the render
    std::optional<std::filesystem::path> saveProject;  // the project after the commands, as a scene
    std::optional<std::string> composition;            // the composition to render; default the active one
    std::optional<std::filesystem::path> controlsDir;  // --draw-controls: where the controls' pictures go
    bool quiet = false;                                // no progress, no lines about what was loaded and written
    bool help = false;
    bool version = false;
};

struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; "--flag value" and "--flag=value" both work.
// Throws OptionError naming the flag.
Options parseOptions(const std::vector<std::string> &args);

std::string usageText();
// "mistvale 0.1.0" and a line feed.
std::string versionText();

// "512M", "1.5G", "2T", "64KiB", "300" (a bare number is MiB) to bytes, rounded down; 0 for anything
// else, for nothing and for more than 64 bits hold.
unsigned long long memoryAmount(const std::string &text, bool *withoutUnit = nullptr);

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a bad scene, a missing plug-in, a failed render or write
inline constexpr int kExitUsage = 2;    // a bad command line

}  // namespace msv::cli
