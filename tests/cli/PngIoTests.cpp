#include "PngIo.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace msv::cli {
namespace {

class PngFiles : public testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("msv_png_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char *name) const { return (dir / name).string(); }
};

TEST_F(PngFiles, EightBitsRoundTripExactly) {
    host::Image image = host::Image::make(3, 2, host::Depth::k8);
    // Every channel a different value, alpha included, so a swapped channel shows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            PF_Pixel &p = image.row<PF_Pixel>(y)[x];
            p = {A_u_char(10 + x), A_u_char(50 + y), A_u_char(100 + x + y), A_u_char(200 + x)};
        }
    writePng(file("a.png"), image, 8);
    const host::Image back = readPng(file("a.png"));
    ASSERT_EQ(back.depth(), host::Depth::k8);
    ASSERT_EQ(back.width(), 3);
    ASSERT_EQ(back.height(), 2);
    EXPECT_TRUE(back.samePixels(image));
}

TEST_F(PngFiles, SixteenBitsRoundTripThroughTheFullPngRange) {
    host::Image image = host::Image::make(2, 2, host::Depth::k16);
    const A_u_short values[] = {0, 1, 16384, 32767, 32768, 12345, 7, 30000};
    for (int i = 0; i < 4; ++i) {
        PF_Pixel16 &p = image.row<PF_Pixel16>(i / 2)[i % 2];
        p = {values[i], values[7 - i], values[(i + 2) % 8], values[(i + 5) % 8]};
    }
    writePng(file("b.png"), image, 16);

    // In the file a channel is round(v × 65535 / 32768), ties to even: 32768 → 65535, 16384 → 32767.5 → 32768.
    FILE *f = std::fopen(file("b.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB_ALPHA);
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    auto big = [&](int i) { return row[2 * i] << 8 | row[2 * i + 1]; };
    // Pixel 0 is A=0, R=30000, G=16384, B=12345; the file holds R, G, B, A.
    EXPECT_EQ(big(0), 59999);  // 30000 × 65535 / 32768 = 59999.08
    EXPECT_EQ(big(1), 32768);
    EXPECT_EQ(big(3), 0);

    const host::Image back = readPng(file("b.png"));
    ASSERT_EQ(back.depth(), host::Depth::k16);
    EXPECT_TRUE(back.samePixels(image));
}

TEST_F(PngFiles, FloatImagesAreClampedIntoTheFile) {
    host::Image image = host::Image::make(1, 1, host::Depth::k32);
    setPixel(image, 0, 0, {1.5f, -0.25f, 0.5f, 1.0f});
    writePng(file("c.png"), image, 8);
    const host::Image back = readPng(file("c.png"));
    const PF_Pixel p = back.row<PF_Pixel>(0)[0];
    EXPECT_EQ(p.alpha, 255);  // 1.5 clamps to 1
    EXPECT_EQ(p.red, 0);      // below 0 clamps to 0
    EXPECT_EQ(p.green, 128);  // 0.5 × 255 = 127.5, a tie, goes to the even 128
    EXPECT_EQ(p.blue, 255);
}

// A grey 8-bit file of `rows` through libpng itself, interlaced or not.
void writeGrey(const std::string &path, png_uint_32 width, std::vector<std::vector<unsigned char>> rows,
               int interlace) {
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, png_uint_32(rows.size()), 8, PNG_COLOR_TYPE_GRAY, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto &row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST_F(PngFiles, GreyPalettedAndOpaqueFilesDecodeToArgb) {
    // A 2×1 grey 8-bit file without alpha: pixels 0 and 200.
    writeGrey(file("grey.png"), 2, {{0, 200}}, PNG_INTERLACE_NONE);
    const host::Image grey = readPng(file("grey.png"));
    ASSERT_EQ(grey.width(), 2);
    const PF_Pixel p = grey.row<PF_Pixel>(0)[1];
    EXPECT_EQ(p.alpha, 255);
    EXPECT_EQ(p.red, 200);
    EXPECT_EQ(p.green, 200);
    EXPECT_EQ(p.blue, 200);

    // The same with a two-entry palette whose second entry is half transparent.
    {
        FILE *f = std::fopen(file("palette.png").c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color palette[2] = {{1, 2, 3}, {40, 50, 60}};
        png_set_PLTE(png, info, palette, 2);
        png_byte alpha[2] = {255, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
        png_write_info(png, info);
        unsigned char row[2] = {0, 1};
        png_write_row(png, row);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    const host::Image paletted = readPng(file("palette.png"));
    const PF_Pixel q = paletted.row<PF_Pixel>(0)[1];
    EXPECT_EQ(q.alpha, 128);
    EXPECT_EQ(q.red, 40);
    EXPECT_EQ(q.green, 50);
    EXPECT_EQ(q.blue, 60);

    // An interlaced 9 × 9 grey file, pixel (x, y) = 9y + x: its seven passes land in the right places.
    std::vector<std::vector<unsigned char>> rows(9, std::vector<unsigned char>(9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) rows[size_t(y)][size_t(x)] = static_cast<unsigned char>(9 * y + x);
    writeGrey(file("interlaced.png"), 9, rows, PNG_INTERLACE_ADAM7);
    EXPECT_TRUE(readPngHeader(file("interlaced.png")).interlaced);
    const host::Image interlaced = readPng(file("interlaced.png"));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(interlaced.row<PF_Pixel>(y)[x].green, 9 * y + x) << x << ", " << y;
}

TEST_F(PngFiles, BrokenFilesAreErrorsNotCrashes) {
    host::Image image = host::Image::make(8, 8, host::Depth::k8);
    image.fill({1, 0.5f, 0.25f, 0.125f});
    writePng(file("good.png"), image, 8);
    std::ifstream in(file("good.png"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto writeBytes = [&](const char *name, const std::vector<char> &b) {
        std::ofstream out(file(name), std::ios::binary);
        out.write(b.data(), std::streamsize(b.size()));
    };
    // Cut in the middle of the image data.
    writeBytes("cut.png", std::vector<char>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
    // Header intact, image data scrambled (the chunk's checksum then fails).
    std::vector<char> scrambled = bytes;
    for (size_t i = 41; i < scrambled.size() - 12; ++i) scrambled[i] = char(scrambled[i] ^ 0x5A);
    writeBytes("scrambled.png", scrambled);
    writeBytes("text.png", {'h', 'e', 'l', 'l', 'o'});
    writeBytes("empty.png", {});

    for (const char *name : {"cut.png", "scrambled.png", "text.png", "empty.png", "missing.png"})
        EXPECT_THROW(readPng(file(name)), PngError) << name;
}

TEST_F(PngFiles, HeadersAskingForHugeImagesAreRefused) {
    host::Image image = host::Image::make(1, 1, host::Depth::k8);
    writePng(file("small.png"), image, 8);
    std::ifstream in(file("small.png"), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The IHDR chunk's data starts at byte 16 (8 signature, 4 length, 4 type): width, then height,
    // big-endian, and its checksum follows the 13 data bytes.
    auto resize = [&](uint32_t w, uint32_t h, const char *name) {
        std::vector<unsigned char> b = bytes;
        for (int i = 0; i < 4; ++i) {
            b[16 + i] = static_cast<unsigned char>(w >> (24 - 8 * i));
            b[20 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
        }
        const uLong crc = crc32(0, b.data() + 12, 17);
        for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    };
    resize(20000, 1, "wide.png");      // a side beyond 16384
    resize(10000, 10000, "huge.png");  // sides allowed, but 10^8 pixels is beyond 2^26
    resize(1, 1, "same.png");          // the patching itself keeps a good file good
    EXPECT_THROW(readPng(file("wide.png")), PngError);
    try {
        readPng(file("huge.png"));
        ADD_FAILURE() << "huge.png was read";
    } catch (const PngError &e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readPng(file("same.png")).width(), 1);
}

TEST_F(PngFiles, WritingCanFailCleanly) {
    host::Image image = host::Image::make(1, 1, host::Depth::k8);
    EXPECT_THROW(writePng((dir / "no-such-folder" / "x.png").string(), image, 8), PngError);
    EXPECT_THROW(writePng(file("x.png"), image, 12), PngError);
    EXPECT_THROW(writePng(file("x.png"), host::Image(), 8), PngError);
}

TEST_F(PngFiles, AChunkClaimingGigabytesIsRefusedAtItsHeader) {
    // 44 bytes: the signature, a valid IHDR for 1 × 1 RGBA, then a tEXt chunk whose length field claims
    // 0x7FFFFFF0 bytes (2 GiB) followed by three bytes of data. The file ends long before, so nothing
    // can be read; the claim alone must be refused, not answered with a 2 GiB buffer.
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
    };
    put32(13);
    const size_t ihdr = b.size();
    for (char c : {'I', 'H', 'D', 'R'}) b.push_back(static_cast<unsigned char>(c));
    put32(1);
    put32(1);
    for (unsigned char c : {8, 6, 0, 0, 0}) b.push_back(c);  // 8 bits, RGBA, deflate, no filter, no interlace
    put32(static_cast<uint32_t>(crc32(0, b.data() + ihdr, 17)));
    put32(0x7FFFFFF0u);
    for (char c : {'t', 'E', 'X', 't', 'a', 'b', 'c'}) b.push_back(static_cast<unsigned char>(c));
    ASSERT_EQ(b.size(), 44u);
    {
        std::ofstream out(file("claim.png"), std::ios::binary);
        out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
    try {
        readPng(file("claim.png"));
        ADD_FAILURE() << "claim.png was read";
    } catch (const PngError &e) {
        EXPECT_STREQ(e.what(),
                     "the file ends at byte 44, inside the tEXt chunk at byte 33 (which needs 12 + "
                     "2147483632 bytes): it is cut short, or that chunk's length is wrong");
    }
}

std::vector<unsigned char> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void putBigEndian(std::vector<unsigned char> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A file as mistvale writes it is the signature, IHDR at byte 8 (13 bytes of data), one IDAT at byte
// 33 and IEND. Each way of spoiling it is named for what it is, with the places in the file.
TEST_F(PngFiles, DamagedAndCutFilesAreNamedForWhatTheyAre) {
    host::Image image = host::Image::make(40, 30, host::Depth::k8);
    image.fill({1, 0.5f, 0.25f, 0.125f});
    writePng(file("good.png"), image, 16);
    const std::vector<unsigned char> good = fileBytes(file("good.png"));
    ASSERT_EQ(std::string(good.begin() + 37, good.begin() + 41), "IDAT");
    const unsigned long idat = (unsigned long)good[33] << 24 | good[34] << 16 | good[35] << 8 | good[36];
    const size_t size = good.size(), iend = 33 + 12 + idat;
    ASSERT_EQ(size, iend + 12);
    const auto longer = [&] {
        std::vector<unsigned char> b = good;
        putBigEndian(b, 33, uint32_t(idat + 1));
        return b;
    }();
    // A 1 × 1 picture whose header, checksum and all, claims 8192 × 8192 at 16 bits (512 MiB decoded).
    host::Image dot = host::Image::make(1, 1, host::Depth::k8);
    writePng(file("dot.png"), dot, 16);
    std::vector<unsigned char> claim = fileBytes(file("dot.png"));
    putBigEndian(claim, 16, 8192);
    putBigEndian(claim, 20, 8192);
    putBigEndian(claim, 29, uint32_t(crc32(0, claim.data() + 12, 17)));
    const unsigned long claimData = (unsigned long)claim[33] << 24 | claim[34] << 16 | claim[35] << 8 | claim[36];
    const struct {
        const char *name;
        std::vector<unsigned char> bytes;
        std::string expected;
    } cases[] = {
        {"IDAT one byte too long", longer,
         "no chunk starts at byte " + std::to_string(iend + 1) + ", where the IDAT chunk at byte 33 ends (it claims " +
             std::to_string(idat + 1) + " bytes): that length is wrong, or the file is damaged"},
        {"the last four bytes cut",
         {good.begin(), good.end() - 4},
         "the file ends at byte " + std::to_string(size - 4) + ", inside the IEND chunk at byte " +
             std::to_string(iend) + " (which needs 12 bytes): it is cut short"},
        {"IEND cut",
         {good.begin(), good.end() - 12},
         "the file ends at byte " + std::to_string(iend) + " without an IEND chunk: it is cut short"},
        {"cut inside the picture data",
         {good.begin(), good.begin() + 50},
         "the file ends at byte 50, inside the IDAT chunk at byte 33 (which needs 12 + " + std::to_string(idat) +
             " bytes): it is cut short, or that chunk's length is wrong"},
        {"signature alone",
         {good.begin(), good.begin() + 8},
         "the file ends at byte 8, before its first chunk: it is cut short"},
        {"a header claiming 8192 × 8192", claim,
         "its picture data is " + std::to_string(claimData) +
             " bytes, too few for 8192 × 8192 pixels even at the best compression: the file is cut short or damaged"},
    };
    for (const auto &c : cases) {
        std::ofstream(file(c.name), std::ios::binary)
            .write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
        try {
            readPngHeader(file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const PngError &e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
        }
        EXPECT_THROW(readPng(file(c.name)), PngError) << c.name;
    }
    // The good file's header, and what decoding it takes: the 16-bit picture (8 bytes a pixel), one
    // row of the file (40 × 8 bytes) and the decoder's own half MiB.
    const PngHeader header = readPngHeader(file("good.png"));
    EXPECT_EQ(header.width, 40);
    EXPECT_EQ(header.height, 30);
    EXPECT_EQ(header.depth, host::Depth::k16);
    EXPECT_FALSE(header.interlaced);
    EXPECT_EQ(decodePeakBytes(header), 40u * 30 * 8 + 40 * 8 + (512u << 10));
}

TEST_F(PngFiles, AFailedWriteLeavesTheOldFileAndNoOther) {
    host::Image good = host::Image::make(2, 2, host::Depth::k8);
    good.fill({1, 1, 0, 0});
    // A folder in the file's place is reported with the system's reason.
    std::filesystem::create_directories(dir / "taken.png");
    try {
        writePng(file("taken.png"), good, 8);
        ADD_FAILURE() << "wrote over a folder";
    } catch (const PngError &e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
    // Nothing but the folder itself is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace msv::cli
