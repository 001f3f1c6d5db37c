// Running the mistvale program itself from a test: its exit status and everything it printed, and
// a scratch folder of the test's own.
#pragma once

#include "TempFolder.h"

#include <array>
#include <cstdio>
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

}  // namespace msv::cli
