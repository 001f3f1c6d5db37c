#include "SafeFile.h"
#include "Interruption.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msv::cli {

namespace {

namespace fs = std::filesystem;

// A failure's text with the system's reason, once: "write failed: No space left on device".
std::string withReason(const std::string &failure, int error) {
    if (!error) return failure;
    const std::string reason = std::strerror(error);
    if (failure.find(reason) != std::string::npos) return failure;
    return failure + ": " + reason;
}

// The file a path names after its symbolic links, each read relative to its own folder, so that the
// new file replaces the link's target and the link stays. A path that is no link names itself.
fs::path throughLinks(const fs::path &path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;  // a loop: the rename below reports it
}

// Runs `write` on the open file, then flushes it, syncs it to the disk when asked, and closes it; the
// first failure wins. Returns what failed, with the system's reason, or nothing.
std::optional<std::string> writeAndClose(std::FILE *file, const std::function<std::string(std::FILE *)> &write,
                                         bool sync) {
    errno = 0;
    std::string failure = write(file);
    int error = failure.empty() ? 0 : errno;
    if (failure.empty() && std::fflush(file) != 0) {
        error = errno;
        failure = "write failed";
    }
    if (sync && failure.empty() && ::fsync(::fileno(file)) != 0) {
        error = errno;
        failure = "write failed";
    }
    if (std::fclose(file) != 0 && failure.empty()) {
        error = errno;
        failure = "write failed";
    }
    if (failure.empty()) return std::nullopt;
    return withReason(failure, error);
}

// A device, a FIFO or a socket takes the bytes as they come: there is no file to replace whole (and
// replacing /dev/stdout by a regular file would be wrong).
std::optional<std::string> writeDirectly(const fs::path &path, const std::function<std::string(std::FILE *)> &write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return withReason("cannot write", errno);
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        return withReason("cannot write", error);
    }
    return writeAndClose(file, write, false);
}

}  // namespace

void writeWhole(const fs::path &path, const std::function<std::string(std::FILE *)> &write) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (const auto failure = writeDirectly(path, write)) throw FileError(path.string() + ": " + *failure);
        return;
    }
    const fs::path target = throughLinks(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A short hidden name: the target's own name may already be as long as a name can be.
    std::string temp = (folder / ".mistvale-XXXXXX").string();
    std::optional<RemovedOnInterruption> cleanUp;
    int fd;
    {
        const SignalsHeld held;
        fd = ::mkstemp(temp.data());
        if (fd >= 0) cleanUp.emplace(temp, RemovedOnInterruption::Kind::File);
    }
    if (fd < 0) throw FileError(path.string() + ": " + withReason("cannot write here", errno));
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw FileError(path.string() + ": " + withReason("cannot write", error));
    }
    std::optional<std::string> failed = writeAndClose(file, write, true);
    // mkstemp makes the file readable by its owner only; a picture gets the usual permissions.
    if (!failed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::chmod(temp.c_str(), 0666 & ~mask) != 0) failed = withReason("cannot set permissions", errno);
    }
    if (!failed) {
        const SignalsHeld held;
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            failed = withReason("cannot replace the file", errno);
        else
            cleanUp.reset();
    }
    if (failed) {
        ::unlink(temp.c_str());
        throw FileError(path.string() + ": " + *failed);
    }
}

}  // namespace msv::cli
