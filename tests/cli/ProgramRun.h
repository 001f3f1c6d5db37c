// Running the mistvale program itself from a test: its exit status and everything it printed, and
// a scratch folder of the test's own.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace msv::cli {

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// `shell` runs before the program in the same shell (limits, a pipe into it).
inline ProgramRun runMistvale(const std::string &args, const std::string &shell = "") {
    const std::string command = shell + std::string("'") + MSV_MISTVALE + "' " + args + " 2>&1";
    ProgramRun run;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A folder of its own for one test, gone afterwards.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string &name)
        : path(std::filesystem::temp_directory_path() / ("msv_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    std::string read(const std::string &name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    long count() const {
        return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
    }
};

}  // namespace msv::cli
