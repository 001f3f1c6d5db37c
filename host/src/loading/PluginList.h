// The checks every plug-in file passes before its library is opened: the file exists, its property
// list reads, it is of the kind the caller loads, and it names an entry point.
#pragma once

#include "msv_pipl/Reader.h"

#include <filesystem>
#include <string>

namespace msv::host {

// Throws HostError naming the file and what is wrong; `kindName` reads as "an effect".
msv::pipl::PiplRecord readPluginList(const std::filesystem::path &file, const std::string &kind,
                                     const char *kindName);

// A plug-in's library, opened, and the address of its entry point.
struct OpenedLibrary {
    void *library = nullptr;
    void *entry = nullptr;
};
// Throws HostError naming the file when the library does not load or lacks the entry point (then
// nothing stays open).
OpenedLibrary openLibrary(const std::filesystem::path &file, const std::string &entryPoint);

}  // namespace msv::host
