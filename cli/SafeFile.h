// Files written whole or not at all: the bytes go to a temporary file in the target's folder, which
// is renamed over the target only once everything is written, so a failed write (a full disk, say)
// never leaves a truncated file nor destroys the good one it was to replace. A symbolic link is
// written through: the file it leads to is replaced whole and the link stays. A device, a FIFO or a
// socket (/dev/stdout, a pipe) has no file to replace and is written directly. The temporary file is
// removed when SIGINT or SIGTERM ends the program (see Interruption.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace msv::cli {

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `write` writes the whole content to the open file and returns an empty string, or what failed
// ("write failed"). Throws FileError "path: what failed: the system's reason" (the reason once, where
// there is one); the temporary file is then gone.
void writeWhole(const std::filesystem::path &path, const std::function<std::string(std::FILE *)> &write);

}  // namespace msv::cli
