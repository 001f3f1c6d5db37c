/*
 * Creates the output folder with any missing parents and checks that it is a writable folder. It
 * remembers which levels it made, so they can be removed while still empty if the object is
 * destroyed without keep(). For as long as it is not kept, those folders are also held in
 * RemovedOnInterruption entries.
 */
#include "OutputFolder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace msv::cli {

namespace fs = std::filesystem;

OutputFolder::OutputFolder(const fs::path &folder) : folder_(folder.empty() ? fs::path(".") : folder) {
    std::error_code ec;
    // Walks up from the absolute path while each level is missing, collecting them deepest first;
    // the break stops at the root, whose parent is itself.
    for (fs::path p = fs::absolute(folder_, ec); !ec && !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        made_.push_back(p);
        if (p == p.parent_path()) break;
    }
    {
        // Made and registered as one step: an interruption between the two would leave them.
        const SignalsHeld held;
        fs::create_directories(folder_, ec);
        for (const fs::path &p : made_) onInterruption_.emplace_back(p, RemovedOnInterruption::Kind::Folder);
    }
    if (ec) {
        removeMade();
        throw std::runtime_error(folder_.string() + ": cannot create the output folder: " + ec.message());
    }
    if (!fs::is_directory(folder_, ec)) {
        removeMade();
        throw std::runtime_error(folder_.string() + ": exists and is not a folder");
    }
    // errno is copied into reason before removeMade runs, since its filesystem calls may change
    // errno.
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) {
        const std::string reason = std::strerror(errno);
        removeMade();
        throw std::runtime_error(folder_.string() + ": cannot write in the output folder: " + reason);
    }
}

OutputFolder::~OutputFolder() {
    if (!kept_) removeMade();
}

void OutputFolder::keep() {
    kept_ = true;
    onInterruption_.clear();
}

void OutputFolder::removeMade() {
    std::error_code ec;
    // Deepest first, so a made parent is empty once its made child is gone; a folder that gained
    // any entry stays.
    for (const fs::path &p : made_)
        if (fs::is_empty(p, ec) && !ec) fs::remove(p, ec);
    onInterruption_.clear();
}

}  // namespace msv::cli
