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

}  // namespace msv::host
