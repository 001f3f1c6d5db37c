// Whole-or-nothing writes: a failure at any point leaves the old file as it was and no other file.
#include "SafeFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

class SafeFiles : public testing::Test {
protected:
    const TempFolder folder{"safe"};
    const fs::path &dir = folder.path;
    void SetUp() override { folder.write("target", "old"); }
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
    EXPECT_EQ(folder.read("target"), "old");
    EXPECT_EQ(folder.count(), 1);
}

TEST_F(SafeFiles, ASuccessReplacesTheFileWhole) {
    writeWhole(dir / "target", [](std::FILE *f) -> std::string {
        std::fputs("new", f);
        return {};
    });
    EXPECT_EQ(folder.read("target"), "new");
    EXPECT_EQ(folder.count(), 1);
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

// A reason the writer already gave is not given twice: "No space left on device" once.
TEST_F(SafeFiles, TheSystemsReasonIsGivenOnce) {
    for (const std::string &failure : {std::string(std::strerror(ENOSPC)), std::string("write failed")}) {
        try {
            writeWhole(dir / "target", [&](std::FILE *) -> std::string {
                errno = ENOSPC;
                return failure;
            });
            FAIL();
        } catch (const FileError &e) {
            EXPECT_EQ(std::string(e.what()), (dir / "target").string() + ": " +
                                                 (failure == "write failed" ? "write failed: " : "") +
                                                 "No space left on device");
        }
    }
}

// A symbolic link is written through: its target is replaced whole, the link stays a link, also
// through a chain of relative links and to a target that does not exist yet.
TEST_F(SafeFiles, ALinkIsWrittenThroughAndStaysALink) {
    fs::create_directories(dir / "sub");
    fs::create_symlink("../target", dir / "sub" / "link");
    fs::create_symlink("sub/link", dir / "chain");
    fs::create_symlink("fresh", dir / "dangling");
    const auto put = [](const char *text) {
        return [text](std::FILE *f) -> std::string { return std::fputs(text, f) >= 0 ? "" : "write failed"; };
    };
    writeWhole(dir / "sub" / "link", put("through one"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub" / "link"));
    EXPECT_EQ(folder.read("target"), "through one");
    writeWhole(dir / "chain", put("through two"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain"));
    EXPECT_EQ(folder.read("target"), "through two");
    writeWhole(dir / "dangling", put("made"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(folder.read("fresh"), "made");
    // target, sub, chain, dangling, fresh: no temporary file anywhere.
    EXPECT_EQ(folder.count(), 5);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
}

// A FIFO (and a device, where one can be made here) has no file to replace: the bytes go to it
// directly, and it stays what it was.
TEST_F(SafeFiles, AFifoOrADeviceIsWrittenDirectly) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The reading end is open first, so the write does not wait for a reader; the few bytes fit the
    // pipe's buffer.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    writeWhole(dir / "pipe",
               [](std::FILE *f) -> std::string { return std::fputs("down the pipe", f) >= 0 ? "" : "x"; });
    char received[64] = {};
    const ssize_t n = ::read(reader, received, sizeof received - 1);
    ::close(reader);
    EXPECT_EQ(std::string(received, n > 0 ? size_t(n) : 0), "down the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(folder.count(), 2);
    // The kernel's full device (1, 7) refuses every write with ENOSPC; only root may make one.
    if (::mknod((dir / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) GTEST_SKIP() << "no device node here";
    try {
        writeWhole(dir / "full", [](std::FILE *f) -> std::string {
            std::fputs("more than it takes", f);
            return {};
        });
        FAIL() << "a full device took the bytes";
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()), (dir / "full").string() + ": write failed: No space left on device");
    }
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
    EXPECT_EQ(folder.count(), 3);
}

}  // namespace
}  // namespace msv::cli
