/*
 * Opens a file for reading only once it is known to be a regular file. It opens without blocking,
 * checks the type with fstat on that same descriptor, then turns blocking back on and wraps the
 * descriptor in a FILE that InputFile closes. Every failure path closes the descriptor before
 * throwing InputError.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msv::cli {

namespace {

// Used only for types that are neither regular files nor folders; the caller prefixes "is ",
// giving messages such as "is a socket, not a regular file".
std::string typeName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

InputFile openRegularFile(const std::filesystem::path &path, const std::string &kind, unsigned long long &size) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer; with it, the open returns and the
    // file's type is known before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw InputError(std::string("cannot open the ") + kind + ": " + std::strerror(errno));
    // fstat on the open descriptor checks the very file that was opened, not whatever the path
    // names a moment later.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw InputError(std::string("cannot open the ") + kind + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) throw InputError("is a folder, not a " + kind);
        throw InputError("is " + typeName(st.st_mode) + ", not a regular file");
    }
    // Clears O_NONBLOCK so that later reads wait for data in the usual way.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here the FILE owns the descriptor; closing it through FileCloser also closes the
    // descriptor.
    std::FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw InputError(std::string("cannot open the ") + kind + ": " + std::strerror(error));
    }
    // The size is taken from the same fstat that confirmed the file is regular.
    size = static_cast<unsigned long long>(st.st_size);
    return InputFile(file);
}

}  // namespace msv::cli
