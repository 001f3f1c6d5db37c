// Whole-or-nothing writes: a failure at any point leaves the old file as it was and no other file.
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

class SafeFiles : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("msv_safe_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "target") << "old";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents(const fs::path &p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    long files() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
};

TEST_F(SafeFiles, AFailureHalfWayKeepsTheOldFileAndLeavesNoTemporaryOne) {
    try {
        writeWhole(dir / "target", [](std::FILE *f) -> std::string {
            std::fputs("half of the new", f);
            return "the writer gave up";
        });
        FAIL() << "a failed write was reported as done";
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()), (dir / "target").string() + ": the writer gave up");
    }
    EXPECT_EQ(contents(dir / "target"), "old");
    EXPECT_EQ(files(), 1);
}

TEST_F(SafeFiles, ASuccessReplacesTheFileWhole) {
    writeWhole(dir / "target", [](std::FILE *f) -> std::string {
        std::fputs("new", f);
        return {};
    });
    EXPECT_EQ(contents(dir / "target"), "new");
    EXPECT_EQ(files(), 1);
    // The usual permissions of a new file (0666 less the umask), not the temporary file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "target").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST_F(SafeFiles, AFolderThatIsNotThereSaysWhy) {
    try {
        writeWhole(dir / "none" / "x", [](std::FILE *) -> std::string { return {}; });
        FAIL();
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace msv::cli
