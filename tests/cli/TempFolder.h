// A scratch folder of a test's own, gone afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace msv::cli {

// A scratch folder named from the given name and the process id, so differently named folders
// never collide, and neither do runs in separate processes.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string &name)
        : path(std::filesystem::temp_directory_path() / ("msv_" + name + "_" + std::to_string(::getpid()))) {
        // Clears a folder left behind under the same name and process id before recreating it
        // empty.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    // Copying is deleted because each copy's destructor would remove the shared folder.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    // A missing file yields an empty string, since the failed stream gives an empty range.
    std::string read(const std::string &name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    long count() const {
        // Counts only the folder's direct entries, not those in subfolders.
        return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
    }
};

}  // namespace msv::cli
