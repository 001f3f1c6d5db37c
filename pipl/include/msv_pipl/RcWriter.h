// Writes a property list as a Windows resource script: type "PIPL", id 16000, US English,
// the bytes as little-endian 16-bit words. Each deliverable gets a small build-time tool
// compiled from its own description (see msv_add_plugin), which calls runRcTool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace msv::pipl {

// The .rc text for one list. Throws std::invalid_argument for an empty or odd-sized list
// (a well-formed list is always 10 bytes plus a multiple of 4).
std::string formatRc(std::span<const uint8_t> bytes, std::string_view deliverable);

// main() of a deliverable's tool: `<tool> <output.rc>`. Returns the process exit code.
int runRcTool(int argc, char **argv, std::span<const uint8_t> bytes, std::string_view deliverable);

}  // namespace msv::pipl
