/*
 * Converts images to and from the raw format and writes and reads it as files. encodeRaw lays down
 * the 24-byte header (magic, version, width, height, depth and channel order) and then every
 * channel, least significant byte first. decodeRaw checks each header field and the exact length
 * before it builds an image and copies the channels into its rows. writeRaw goes through
 * writeWhole, so a failed write leaves any earlier file in place; readRaw reads the whole file
 * into memory before decoding.
 */
#include "RawFormat.h"
#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace msv::cli {

namespace {

// Little-endian whatever the machine: 0x01020304 becomes 04 03 02 01. The pointer past the four
// bytes is returned for the next field.
unsigned char *putU32(unsigned char *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<unsigned char>(v >> (8 * i));
    return out;
}

uint32_t getU32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A pixel holds four channels, so a quarter of its size is one channel's bytes.
size_t bytesPerChannel(host::Depth depth) { return host::pixelSize(depth) / 4; }

// Channel values go out least significant byte first whatever the machine's order; a row's padding
// stays behind.
unsigned char *putChannels(unsigned char *out, const host::Image &image) {
    const size_t channelBytes = bytesPerChannel(image.depth());
    // Only width * 4 channels are read from each row obtained through row(y), so any padding past
    // them is never copied.
    const size_t count = static_cast<size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = image.row<unsigned char>(y);
        for (size_t c = 0; c < count; ++c) {
            uint32_t v = 0;
            if (channelBytes == 1) {
                v = row[c];
            } else if (channelBytes == 2) {
                uint16_t s;
                // memcpy reads the 16-bit value at any alignment, in machine order; the shifts
                // below then put it out little-endian.
                std::memcpy(&s, row + 2 * c, 2);
                v = s;
            } else {
                std::memcpy(&v, row + 4 * c, 4);
            }
            for (size_t i = 0; i < channelBytes; ++i) *out++ = static_cast<unsigned char>(v >> (8 * i));
        }
    }
    return out;
}

}  // namespace

std::vector<unsigned char> encodeRaw(const host::Image &image) {
    // Sized once and written through a pointer: every byte has its place.
    std::vector<unsigned char> out(kRawHeaderBytes + static_cast<size_t>(image.width()) * image.height() * 4 *
                                                         bytesPerChannel(image.depth()));
    unsigned char *p = out.data();
    // The fields land at offsets 0, 4, 8, 12, 16 and 20, which are where decodeRaw reads them.
    std::memcpy(p, kRawMagic.data(), kRawMagic.size());
    p = putU32(p + kRawMagic.size(), kRawVersion);
    p = putU32(p, static_cast<uint32_t>(image.width()));
    p = putU32(p, static_cast<uint32_t>(image.height()));
    p = putU32(p, static_cast<uint32_t>(image.depth()));
    std::memcpy(p, kRawChannelOrder.data(), kRawChannelOrder.size());
    putChannels(p + kRawChannelOrder.size(), image);
    return out;
}

host::Image decodeRaw(const std::vector<unsigned char> &bytes) {
    // The length is checked first, so every header read below stays within the vector.
    if (bytes.size() < kRawHeaderBytes) throw RawError("raw file shorter than its header");
    if (std::memcmp(bytes.data(), kRawMagic.data(), 4) != 0) throw RawError("not a raw image (bad magic)");
    if (getU32(&bytes[4]) != kRawVersion) throw RawError("unsupported raw version");
    const uint32_t width = getU32(&bytes[8]);
    const uint32_t height = getU32(&bytes[12]);
    host::Depth depth;
    if (!parseBitDepth(static_cast<int>(getU32(&bytes[16])), depth)) throw RawError("bad bits per channel");
    if (std::memcmp(&bytes[20], kRawChannelOrder.data(), 4) != 0) throw RawError("unknown channel order");
    // The cap comes before the size product, which at most is 65536 * 65536 * 4 * 4 = 2^36 and
    // fits a 64-bit size_t.
    if (width > (1u << 16) || height > (1u << 16)) throw RawError("raw image too large");
    const size_t channelBytes = bytesPerChannel(depth);
    const size_t expected = kRawHeaderBytes + size_t(width) * height * 4 * channelBytes;
    // Both missing and trailing bytes are refused, so the channel loop never reads past the end.
    if (bytes.size() != expected) throw RawError("raw file length does not match its header");

    host::Image image = host::Image::make(static_cast<A_long>(width), static_cast<A_long>(height), depth);
    const unsigned char *in = bytes.data() + kRawHeaderBytes;
    for (uint32_t y = 0; y < height; ++y) {
        auto *row = image.row<unsigned char>(static_cast<A_long>(y));
        for (size_t c = 0; c < size_t(width) * 4; ++c, in += channelBytes) {
            uint32_t v = 0;
            // Rebuilds each channel from its little-endian bytes; the stores below then put it
            // back in the machine's own order.
            for (size_t i = 0; i < channelBytes; ++i) v |= uint32_t(in[i]) << (8 * i);
            if (channelBytes == 1) {
                row[c] = static_cast<unsigned char>(v);
            } else if (channelBytes == 2) {
                const auto s = static_cast<uint16_t>(v);
                std::memcpy(row + 2 * c, &s, 2);
            } else {
                std::memcpy(row + 4 * c, &v, 4);
            }
        }
    }
    return image;
}

void writeRaw(const std::string &path, const host::Image &image) {
    const std::vector<unsigned char> bytes = encodeRaw(image);
    try {
        writeWhole(path, [&](FILE *file) -> std::string {
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return "write failed";
            return {};
        });
    } catch (const FileError &e) {
        // FileError becomes RawError, so callers catch one type for raw files.
        throw RawError(e.what());
    }
}

host::Image readRaw(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RawError(path + ": cannot open");
    // The whole file is read; decodeRaw then checks its length against the header.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decodeRaw(bytes);
}

}  // namespace msv::cli
