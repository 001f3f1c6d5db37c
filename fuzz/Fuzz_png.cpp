// Any bytes as a PNG file.
#include "PngIo.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/msv_fuzz_png_" + std::to_string(getpid()) + ".png";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        (void)msv::cli::readPng(path);
    } catch (const msv::cli::PngError &) {
    }
    return 0;
}
