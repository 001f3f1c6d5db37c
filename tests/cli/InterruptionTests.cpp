// Ctrl-C or SIGTERM in the middle of a run leaves nothing half made: a child process does the work,
// is ended by the signal at the point in question, and the test looks at what it left.
#include "Interruption.h"
#include "OutputFolder.h"
#include "SafeFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

class Interruption : public testing::Test {
protected:
    const TempFolder folder{"interrupted"};
    const fs::path &dir = folder.path;

    // Runs `work` in a child with SIGINT and SIGTERM at their defaults and the clean-up installed, as
    // mistvale starts; returns the child's wait status.
    static int inChild(const std::function<void()> &work) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            cleanUpOnInterruption();
            try {
                work();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    static bool endedBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// Interrupted half-way through a write: the temporary file goes, the old file stays as it was.
TEST_F(Interruption, AWriteInterruptedHalfWayLeavesTheOldFileAndNoOther) {
    folder.write("picture.png", "old");
    const int status = inChild([&] {
        writeWhole(dir / "picture.png", [](std::FILE *f) -> std::string {
            std::fputs("half of the new", f);
            std::fflush(f);
            std::raise(SIGTERM);
            return {};
        });
    });
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status;
    EXPECT_EQ(folder.read("picture.png"), "old");
    EXPECT_EQ(folder.count(), 1);
}

// Interrupted before anything was written: the folders the run made go again; folders that hold a
// finished picture stay, and so does what was there before.
TEST_F(Interruption, FoldersTheRunMadeGoWhileTheyAreEmpty) {
    const int status = inChild([&] {
        const OutputFolder out(dir / "a" / "b" / "c");
        std::raise(SIGINT);
    });
    EXPECT_TRUE(endedBy(status, SIGINT)) << status;
    EXPECT_EQ(folder.count(), 0);

    const int second = inChild([&] {
        OutputFolder done(dir / "done" / "pictures");
        std::ofstream(dir / "done" / "pictures" / "first.png") << "finished";
        done.keep();
        const OutputFolder next(dir / "done" / "next" / "deeper");
        std::raise(SIGTERM);
    });
    EXPECT_TRUE(endedBy(second, SIGTERM)) << second;
    EXPECT_TRUE(fs::exists(dir / "done" / "pictures" / "first.png"));
    EXPECT_FALSE(fs::exists(dir / "done" / "next"));
}

// A program started with SIGINT ignored (a background job) keeps ignoring it.
TEST_F(Interruption, AnIgnoredSignalStaysIgnored) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGINT, SIG_IGN);
        cleanUpOnInterruption();
        const OutputFolder out(dir / "kept");
        std::raise(SIGINT);
        ::_exit(fs::exists(dir / "kept") ? 7 : 8);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace msv::cli
