#include "SafeFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace msv::cli {

void writeWhole(const std::filesystem::path &path, const std::function<std::string(std::FILE *)> &write) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A short hidden name: the target's own name may already be as long as a name can be.
    std::string temp = (folder / ".mistvale-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw FileError(path.string() + ": cannot write here: " + std::strerror(errno));
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw FileError(path.string() + ": cannot write: " + std::strerror(error));
    }
    errno = 0;
    std::string failure = write(file);
    int error = errno;
    if (failure.empty() && std::fflush(file) != 0) {
        error = errno;
        failure = "write failed";
    }
    if (failure.empty() && ::fsync(::fileno(file)) != 0) {
        error = errno;
        failure = "write failed";
    }
    if (std::fclose(file) != 0 && failure.empty()) {
        error = errno;
        failure = "write failed";
    }
    // mkstemp makes the file readable by its owner only; a picture gets the usual permissions.
    if (failure.empty()) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::chmod(temp.c_str(), 0666 & ~mask) != 0) {
            error = errno;
            failure = "cannot set permissions";
        }
    }
    if (failure.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        failure = "cannot replace the file";
    }
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        if (error) failure += std::string(": ") + std::strerror(error);
        throw FileError(path.string() + ": " + failure);
    }
}

}  // namespace msv::cli
