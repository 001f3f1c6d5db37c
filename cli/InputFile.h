// Files mistvale reads (scenes and pictures) are opened only when they are regular files: a FIFO
// without a writer would block the open forever, and a device may never end.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace msv::cli {

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading and gives its size. `kind` names what it should be in messages ("scene
// file"). Throws InputError with the reason alone: "is a FIFO, not a regular file", "is a folder, not
// a scene file", "cannot open: No such file or directory".
InputFile openRegularFile(const std::filesystem::path &path, const std::string &kind, unsigned long long &size);

}  // namespace msv::cli
