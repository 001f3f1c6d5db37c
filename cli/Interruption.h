// What a run leaves behind when Ctrl-C (SIGINT) or SIGTERM ends it: nothing half made. While they
// are registered, a temporary file being written is removed, and so are the output folders the run
// created while they are still empty; then the process ends by the same signal, as it would have.
#pragma once

#include <filesystem>

#include <signal.h>

namespace msv::cli {

// Installs the handlers for SIGINT and SIGTERM, once; a signal that was ignored when the program
// started (a background job's SIGINT) stays ignored.
void cleanUpOnInterruption();

// Registers a path for removal on interruption for as long as it lives (or until release()).
class RemovedOnInterruption {
public:
    enum class Kind { File, Folder };  // a folder goes only while it is empty
    RemovedOnInterruption(const std::filesystem::path &path, Kind kind);
    ~RemovedOnInterruption();
    RemovedOnInterruption(RemovedOnInterruption &&other) noexcept;
    RemovedOnInterruption &operator=(RemovedOnInterruption &&) = delete;
    RemovedOnInterruption(const RemovedOnInterruption &) = delete;
    RemovedOnInterruption &operator=(const RemovedOnInterruption &) = delete;

    void release();

private:
    int slot_ = -1;  // -1: nothing registered (no free slot, or released)
};

// Holds SIGINT and SIGTERM back while it lives, so that a step and its registration happen as one
// (a temporary file made and registered, or renamed and released).
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved_;  // the thread's signal mask before
};

}  // namespace msv::cli
