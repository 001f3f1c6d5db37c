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
#include <new>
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

// Limits keep a hostile header from asking for an absurd buffer.
constexpr png_uint_32 kMaxPngSide = 16384;
constexpr unsigned long long kMaxPngPixels = 1ull << 26;
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t(8) << 20;
// Deflate turns one byte into at most 1032: a file whose picture data is smaller than its pixels
// over this cannot hold them, whatever its header claims.
constexpr unsigned long long kMaxDeflateRatio = 1032;
// What libpng and zlib hold beside the rows while they decode: the inflate window, a few rows of
// their own, the structures.
constexpr unsigned long long kDecoderBytes = 512ull << 10;

unsigned long bigEndian32(const unsigned char *p) {
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

// What the walk over the chunks finds.
struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int channels = 0;
    bool interlaced = false;
    unsigned long long pictureDataBytes = 0;  // in IDAT chunks
};

std::string chunkName(const unsigned char *type) { return std::string(reinterpret_cast<const char *>(type), 4); }

bool isChunkType(const unsigned char *type) {
    return std::all_of(type, type + 4,
                       [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Walks the chunks after the signature from their headers alone and checks that they tile the file
// up to IEND, so that a damaged or truncated file is named as such here and a chunk claiming more
// than the file holds never gets libpng to allocate what it claims. Reads the header from IHDR.
Layout walkChunks(std::FILE *file, unsigned long long size) {
    Layout layout;
    unsigned long long at = 8;
    std::string previous;  // the chunk before, and where it started, for messages
    unsigned long long previousAt = 0, previousLength = 0;
    const std::string end = "the file ends at byte " + std::to_string(size);
    for (bool first = true;; first = false) {
        if (at + 8 > size) {
            if (first) throw PngError(end + ", before its first chunk: it is cut short");
            if (at == size) throw PngError(end + " without an IEND chunk: it is cut short");
            throw PngError(end + ", inside the header of the chunk after " + previous + ": it is cut short");
        }
        unsigned char header[8];
        if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
            throw PngError(std::string("cannot read: ") + std::strerror(errno));
        const unsigned long length = bigEndian32(header);
        const unsigned char *type = header + 4;
        if (!isChunkType(type)) {
            if (first) throw PngError("no chunk starts after the signature: the file is damaged");
            throw PngError("no chunk starts at byte " + std::to_string(at) + ", where the " + previous +
                           " chunk at byte " + std::to_string(previousAt) + " ends (it claims " +
                           std::to_string(previousLength) + " bytes): that length is wrong, or the file is damaged");
        }
        const std::string name = chunkName(type);
        // Length, type, data and checksum.
        if (length > 0x7FFFFFFFul || at + 12 + length > size)
            throw PngError(end + ", inside the " + name + " chunk at byte " + std::to_string(at) + " (which needs 12" +
                           (length ? " + " + std::to_string(length) : std::string()) + " bytes): it is cut short" +
                           (length ? ", or that chunk's length is wrong" : ""));
        if (first != (name == "IHDR"))
            throw PngError(first ? "its first chunk is " + name + ", not IHDR: the file is damaged"
                                 : "a second IHDR chunk at byte " + std::to_string(at) + ": the file is damaged");
        if (first) {
            unsigned char ihdr[13];
            if (length != 13 || std::fread(ihdr, 1, 13, file) != 13)
                throw PngError("its IHDR chunk holds " + std::to_string(length) +
                               " bytes, not 13: the file is damaged");
            layout.width = png_uint_32(bigEndian32(ihdr));
            layout.height = png_uint_32(bigEndian32(ihdr + 4));
            layout.bitDepth = ihdr[8];
            layout.interlaced = ihdr[12] != 0;
            switch (ihdr[9]) {
            case 0:
            case 3: layout.channels = 1; break;
            case 2: layout.channels = 3; break;
            case 4: layout.channels = 2; break;
            case 6: layout.channels = 4; break;
            default:
                throw PngError("its IHDR chunk names colour type " + std::to_string(ihdr[9]) + ", which PNG has not");
            }
            if (layout.bitDepth != 1 && layout.bitDepth != 2 && layout.bitDepth != 4 && layout.bitDepth != 8 &&
                layout.bitDepth != 16)
                throw PngError("its IHDR chunk names " + std::to_string(layout.bitDepth) +
                               " bits a channel, which PNG has not");
        }
        if (name == "IDAT") layout.pictureDataBytes += length;
        if (name == "IEND") break;
        previous = name;
        previousAt = at;
        previousLength = length;
        at += 12 + length;
    }
    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxPngSide || layout.height > kMaxPngSide ||
        static_cast<unsigned long long>(layout.width) * layout.height > kMaxPngPixels)
        throw PngError(std::to_string(layout.width) + " × " + std::to_string(layout.height) +
                       " pixels is too large (at most " + std::to_string(kMaxPngSide) + " a side and " +
                       std::to_string(kMaxPngPixels) + " in all)");
    const unsigned long long pixelBytes = static_cast<unsigned long long>(layout.width) * layout.height *
                                          unsigned(layout.channels) * unsigned(layout.bitDepth) / 8;
    if (layout.pictureDataBytes * kMaxDeflateRatio < pixelBytes)
        throw PngError("its picture data is " + std::to_string(layout.pictureDataBytes) + " bytes, too few for " +
                       std::to_string(layout.width) + " × " + std::to_string(layout.height) +
                       " pixels even at the best compression: the file is cut short or damaged");
    return layout;
}

// Opens a PNG file and checks its signature and chunks.
InputFile openPng(const std::string &path, Layout &layout) {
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
    layout = walkChunks(file.get(), size);
    std::rewind(file.get());
    return file;
}

PngHeader headerOf(const Layout &layout) {
    PngHeader h;
    h.width = int(layout.width);
    h.height = int(layout.height);
    h.depth = layout.bitDepth == 16 ? host::Depth::k16 : host::Depth::k8;
    h.interlaced = layout.interlaced;
    return h;
}

// One decoded row (RGBA, 8 bits or 16 in host order) into the image's row y.
void storeRow(const unsigned char *in, host::Image &image, int y) {
    const bool eight = image.depth() == host::Depth::k8;
    for (int x = 0; x < image.width(); ++x) {
        float c[4];
        for (int i = 0; i < 4; ++i) {
            if (eight) {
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

// Everything the decoder fills lives outside the function that calls setjmp, so the jump
// skips no destructor.
struct Decoded {
    host::Image image;
    std::vector<unsigned char> rows;  // one row, or all of them for an interlaced file
    std::vector<png_bytep> rowPointers;
};

bool decode(FILE *file, const PngHeader &header, Decoded &out, PngStatus &status) {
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
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (width != png_uint_32(header.width) || height != png_uint_32(header.height) ||
        rowBytes != static_cast<size_t>(width) * 4 * (header.depth == host::Depth::k16 ? 2 : 1)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(status.message, sizeof status.message, "unexpected row layout");
        return false;
    }
    try {
        out.image = host::Image::make(A_long(width), A_long(height), header.depth);
        // Row by row into the picture; an interlaced file fills its rows over several passes, so it
        // needs all of them at once.
        out.rows.resize(passes > 1 ? rowBytes * height : rowBytes);
        if (passes > 1) {
            out.rowPointers.resize(height);
            for (png_uint_32 y = 0; y < height; ++y) out.rowPointers[y] = out.rows.data() + rowBytes * y;
        }
    } catch (const std::bad_alloc &) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(status.message, sizeof status.message, "out of memory");
        return false;
    }
    if (passes > 1) {
        png_read_image(png, out.rowPointers.data());
        for (png_uint_32 y = 0; y < height; ++y) storeRow(out.rowPointers[y], out.image, int(y));
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, out.rows.data(), nullptr);
            storeRow(out.rows.data(), out.image, int(y));
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// One row of the image as the file stores it: straight RGBA, 8 bits or 16 (host order, swapped by
// libpng), each channel clamped to 0..1 and rounded.
void fileRow(const host::Image &image, int y, int bits, unsigned char *out) {
    const float max = bits == 8 ? 255.0f : 65535.0f;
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

// Row by row: the file's form of the picture is never held whole beside it.
bool encode(FILE *file, const host::Image &image, int bits, unsigned char *row, PngStatus &status) {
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
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), bits, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bits == 16) png_set_swap(png);
    for (int y = 0; y < image.height(); ++y) {
        fileRow(image, y, bits, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void writePng(const std::string &path, const host::Image &image, int bits) {
    if (bits != 8 && bits != 16) throw PngError("PNG bits must be 8 or 16, not " + std::to_string(bits));
    if (image.empty()) throw PngError(path + ": cannot write an empty image");
    std::vector<unsigned char> row(static_cast<size_t>(image.width()) * 4 * static_cast<size_t>(bits / 8));
    try {
        writeWhole(path, [&](FILE *file) -> std::string {
            PngStatus status;
            if (!encode(file, image, bits, row.data(), status))
                return std::string("cannot write PNG: ") + status.message;
            return {};
        });
    } catch (const FileError &e) {
        throw PngError(e.what());
    }
}

PngHeader readPngHeader(const std::string &path) {
    Layout layout;
    openPng(path, layout);
    return headerOf(layout);
}

unsigned long long decodePeakBytes(const PngHeader &header) {
    const unsigned long long rowBytes =
        static_cast<unsigned long long>(header.width) * 4 * (header.depth == host::Depth::k16 ? 2 : 1);
    const unsigned long long picture =
        static_cast<unsigned long long>(header.width) * unsigned(header.height) * host::pixelSize(header.depth);
    return picture + (header.interlaced ? rowBytes * unsigned(header.height) : rowBytes) + kDecoderBytes;
}

host::Image readPng(const std::string &path) {
    Layout layout;
    const InputFile file = openPng(path, layout);
    Decoded decoded;
    PngStatus status;
    if (!decode(file.get(), headerOf(layout), decoded, status))
        throw PngError(std::string("cannot decode PNG: ") + status.message);
    return std::move(decoded.image);
}

}  // namespace msv::cli
