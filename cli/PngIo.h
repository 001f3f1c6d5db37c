// PNG files in and out, through libpng. Pixels are straight RGBA in the file and alpha-first
// in the host's images.
#pragma once

#include "PixelValues.h"

#include <stdexcept>
#include <string>

namespace msv::cli {

struct PngError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the image as an 8- or 16-bit RGBA PNG (16-bit channels span 0..65535). Throws PngError.
void writePng(const std::string &path, const host::Image &image, int bits);

// Reads any PNG (palette, grey, with or without alpha, 1 to 16 bits) into an 8-bit image when
// the file has 8 or fewer bits per channel, else a 16-bit one. Throws PngError with libpng's reason.
host::Image readPng(const std::string &path);

}  // namespace msv::cli
