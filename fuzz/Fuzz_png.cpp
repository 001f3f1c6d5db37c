// Any bytes as a PNG file.
#include "PngIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The reader takes a path: one scratch file per process, made with a name nobody else holds and
// removed when the run ends.
struct Scratch {
    std::string path;
    int fd = -1;

    Scratch() {
        const char *dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/msv_fuzz_png_XXXXXX";
        fd = mkstemp(name.data());
        if (fd >= 0) path = name;
    }
    ~Scratch() {
        if (fd < 0) return;
        close(fd);
        unlink(path.c_str());
    }
    bool write(const uint8_t *data, size_t size) const {
        if (fd < 0 || ftruncate(fd, 0) != 0) return false;
        for (size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Scratch scratch;
    if (!scratch.write(data, size)) return 0;
    try {
        (void)msv::cli::readPng(scratch.path);
    } catch (const msv::cli::PngError &) {
    }
    return 0;
}
