// The demo script and the repository around mistvale: the build's job count, and what git ignores of
// what mistvale writes when run from the repository's root.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace msv::cli {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

void writeScript(const fs::path &path, const std::string &text) {
    std::ofstream(path) << "#!/usr/bin/env bash\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

// scripts/demo.sh builds with as many jobs as MSV_JOBS says, as scripts/test.sh does. The script runs
// from a copy beside a set-up that does nothing, with a cmake on the path that notes its arguments
// and a mistvale that does nothing.
TEST(Scripts, TheDemoBuildsWithTheJobCountOfTheTestScript) {
    const TempFolder folder("demo_jobs");
    const fs::path &dir = folder.path;
    fs::create_directories(dir / "scripts");
    fs::create_directories(dir / "tools");
    fs::create_directories(dir / "build" / "bin");
    fs::copy_file(fs::path(MSV_SOURCE_DIR) / "scripts" / "demo.sh", dir / "scripts" / "demo.sh");
    writeScript(dir / "scripts" / "setup.sh", "exit 0\n");
    writeScript(dir / "tools" / "cmake", "echo \"cmake $*\" >> '" + (dir / "calls").string() + "'\n");
    writeScript(dir / "build" / "bin" / "mistvale", "exit 0\n");
    const std::string env =
        "PATH='" + (dir / "tools").string() + ":'\"$PATH\" MSV_BUILD_DIR='" + (dir / "build").string() + "' ";
    const std::string script = "bash '" + (dir / "scripts" / "demo.sh").string() + "' --version";
    run(env + "MSV_JOBS=3 " + script);
    const std::string noted = folder.read("calls");
    EXPECT_NE(noted.find("cmake --build " + (dir / "build").string() + " -j 3 --target demo\n"), std::string::npos)
        << noted;
    // Without it, one job per core.
    fs::remove(dir / "calls");
    run(env + "env -u MSV_JOBS " + script);
    const std::string defaults = folder.read("calls");
    std::string cores = run("nproc");
    cores.pop_back();  // its line feed
    EXPECT_NE(defaults.find(" -j " + cores + " --target demo\n"), std::string::npos) << defaults;
}

// mistvale without --out writes into the folder it runs in: run from the repository's root, git
// must not offer those files for a commit. The pictures the documentation shows stay tracked.
TEST(Scripts, GitIgnoresWhatMistvaleWritesAtTheRoot) {
    const std::string git = "git -C '" + std::string(MSV_SOURCE_DIR) + "' ";
    if (run(git + "rev-parse --is-inside-work-tree") != "true\n") GTEST_SKIP() << "the source is not a git work tree";
    for (const char *file : {"fog.png", "depth.png", "example.png", "fog-1-Ember-1-Zaridirode.raw"})
        EXPECT_EQ(run(git + "check-ignore -q " + file + " && echo ignored"), "ignored\n") << file;
    EXPECT_EQ(run(git + "check-ignore -q docs/images/fog.png || echo kept"), "kept\n");
}

}  // namespace
}  // namespace msv::cli
