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

// What a PNG file's header says, read after its chunks have been checked, without decoding.
struct PngHeader {
    int width = 0;
    int height = 0;
    host::Depth depth = host::Depth::k8;  // of the decoded picture: 16 bits for 16-bit files, else 8
    bool interlaced = false;
};

// Checks the file (a regular file, the signature, chunks that tile it up to IEND, a size within the
// limits, picture data that can hold the pixels) and reads its header. Throws PngError with the reason.
PngHeader readPngHeader(const std::string &path);
// The most memory decoding such a file takes at once: the picture, and beside it one row of the
// file (all of them when it is interlaced) and the decoder's own.
unsigned long long decodePeakBytes(const PngHeader &header);

// Reads any PNG (palette, grey, with or without alpha, 1 to 16 bits) into an 8-bit image when
// the file has 8 or fewer bits per channel, else a 16-bit one, after the checks of readPngHeader.
// Throws PngError with the reason (libpng's, once decoding has begun).
host::Image readPng(const std::string &path);

}  // namespace msv::cli
