// Where the pictures go: the folder is made (with its missing parents) and checked before any render
// starts. If the run then fails, or is interrupted, the folders it made are taken away again while
// they are still empty.
#pragma once

#include "Interruption.h"

#include <filesystem>
#include <vector>

namespace msv::cli {

class OutputFolder {
public:
    // Throws std::runtime_error naming the folder and the reason.
    explicit OutputFolder(const std::filesystem::path &folder);
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;
    ~OutputFolder();

    // Something was written there: the folders stay, whatever happens next.
    void keep();
    const std::filesystem::path &path() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> made_;  // deepest first
    std::vector<RemovedOnInterruption> onInterruption_;
    bool kept_ = false;

    void removeMade();
};

}  // namespace msv::cli
