#include "PngIo.h"
#include "InputFile.h"
#include "SafeFile.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace msv::cli {

namespace {

// libpng reports errors by longjmp; the message lands here first.
struct PngStatus {
    char message[256] = {};
};

void onPngError(png_structp png, png_const_charp message) {
    auto *status = static_cast<PngStatus *>(png_get_error_ptr(png));
    std::snprintf(status->message, sizeof status->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Everything the decoder fills lives outside the function that calls setjmp, so the jump
// skips no destructor.
struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bits = 8;
    std::vector<unsigned char> rgba;
    std::vector<png_bytep> rows;
};

// Limits keep a hostile header from asking for an absurd buffer.
constexpr png_uint_32 kMaxPngSide = 16384;
constexpr unsigned long long kMaxPngPixels = 1ull << 26;
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t(8) << 20;

bool decode(FILE *file, Decoded &out, PngStatus &status) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &status, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(status.message, sizeof status.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(status.message, sizeof status.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    // A chunk may not ask for more than the largest picture we accept, whatever its header claims,
    // and ancillary chunks (text, ICC profiles) get far less: they never reach the picture.
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png, 1000);
    png_init_io(png, file);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA)) {
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    if (depth == 16) png_set_swap(png);  // host byte order (little-endian) for 16-bit samples
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    if (static_cast<unsigned long long>(out.width) * out.height > kMaxPngPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(status.message, sizeof status.message, "%u × %u pixels is too large", out.width, out.height);
        return false;
    }
    out.bits = depth == 16 ? 16 : 8;
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<size_t>(out.width) * 4 * (out.bits / 8)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(status.message, sizeof status.message, "unexpected row layout");
        return false;
    }
    out.rgba.resize(rowBytes * out.height);
    out.rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) out.rows[y] = out.rgba.data() + rowBytes * y;
    png_read_image(png, out.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool encode(FILE *file, png_uint_32 width, png_uint_32 height, int bits, png_bytep *rows, PngStatus &status) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &status, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(status.message, sizeof status.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(status.message, sizeof status.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bits == 16) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Walks the chunk headers after the signature. A chunk that claims more bytes than the file holds
// would make libpng allocate what it claims (up to 2 GiB) before finding the file short, so such a
// file is refused here, from its length fields alone. Returns the reason, or nothing.
std::string checkChunkLengths(FILE *file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return {};
    const long size = std::ftell(file);
    long at = 8;
    while (size >= 0 && at + 8 <= size) {
        unsigned char header[8];
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8) return {};
        const unsigned long length =
            (unsigned long)header[0] << 24 | (unsigned long)header[1] << 16 | (unsigned long)header[2] << 8 | header[3];
        char type[5] = {};
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = header[4 + i];
            type[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? char(c) : '?';
        }
        // Length, type, data and checksum.
        if (length > 0x7FFFFFFFul ||
            static_cast<unsigned long long>(at) + 12 + length > static_cast<unsigned long long>(size))
            return std::string("the ") + type + " chunk claims " + std::to_string(length) +
                   " bytes, more than the file holds";
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + static_cast<long>(length);
    }
    return {};
}

}  // namespace

void writePng(const std::string &path, const host::Image &image, int bits) {
    if (bits != 8 && bits != 16) throw PngError("PNG bits must be 8 or 16, not " + std::to_string(bits));
    if (image.empty()) throw PngError(path + ": cannot write an empty image");

    const size_t channelBytes = static_cast<size_t>(bits / 8);
    const size_t rowBytes = static_cast<size_t>(image.width()) * 4 * channelBytes;
    std::vector<unsigned char> data(rowBytes * image.height());
    std::vector<png_bytep> rows(image.height());
    const float max = bits == 8 ? 255.0f : 65535.0f;
    for (int y = 0; y < image.height(); ++y) {
        unsigned char *out = data.data() + rowBytes * y;
        rows[y] = out;
        for (int x = 0; x < image.width(); ++x) {
            const Argb p = pixelAt(image, x, y);
            const float rgba[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < 4; ++c) {
                const float v = rgba[c] > 0.0f ? std::min(rgba[c], 1.0f) : 0.0f;
                const auto q = static_cast<unsigned>(std::nearbyint(v * max));
                if (bits == 8) {
                    out[4 * x + c] = static_cast<unsigned char>(q);
                } else {
                    const auto s = static_cast<uint16_t>(q);
                    std::memcpy(out + 2 * (4 * x + c), &s, 2);
                }
            }
        }
    }

    try {
        writeWhole(path, [&](FILE *file) -> std::string {
            PngStatus status;
            if (!encode(file, image.width(), image.height(), bits, rows.data(), status))
                return std::string("cannot write PNG: ") + status.message;
            return {};
        });
    } catch (const FileError &e) {
        throw PngError(e.what());
    }
}

host::Image readPng(const std::string &path) {
    unsigned long long size = 0;
    InputFile file;
    try {
        file = openRegularFile(path, "PNG file", size);
    } catch (const InputError &e) {
        throw PngError(e.what());
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        throw PngError("not a PNG file");
    if (const std::string bad = checkChunkLengths(file.get()); !bad.empty()) throw PngError(bad);
    std::rewind(file.get());

    Decoded decoded;
    PngStatus status;
    if (!decode(file.get(), decoded, status)) throw PngError(std::string("cannot decode PNG: ") + status.message);

    const host::Depth depth = decoded.bits == 16 ? host::Depth::k16 : host::Depth::k8;
    host::Image image =
        host::Image::make(static_cast<A_long>(decoded.width), static_cast<A_long>(decoded.height), depth);
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char *in = decoded.rows[y];
        for (int x = 0; x < image.width(); ++x) {
            float c[4];
            for (int i = 0; i < 4; ++i) {
                if (depth == host::Depth::k8) {
                    c[i] = in[4 * x + i] / 255.0f;
                } else {
                    uint16_t s;
                    std::memcpy(&s, in + 2 * (4 * x + i), 2);
                    c[i] = s / 65535.0f;
                }
            }
            setPixel(image, x, y, {c[3], c[0], c[1], c[2]});
        }
    }
    return image;
}

}  // namespace msv::cli
