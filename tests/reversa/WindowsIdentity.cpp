// The Windows build's identity, read from the same header as the Linux build's. The header chooses by
// _WIN32; here it is parsed once more with that macro set, inside a namespace of its own so that its
// values cannot meet the Linux ones. Everything the header includes is included first, unchanged.
#include "host_api.h"
#include "msv_pipl/Builder.h"
#include "msv_pipl/Description.h"

#include <cstdint>
#include <vector>

namespace windows_build {
#define _WIN32 1
#include "ReversaInfo.h"
#undef _WIN32
}  // namespace windows_build

namespace reversa_test {

std::vector<uint8_t> windowsPropertyList() {
    constexpr auto bytes = msv::pipl::makePipl<windows_build::reversa::kPipl>();
    return {bytes.begin(), bytes.end()};
}

A_u_long windowsVersion() { return windows_build::reversa::kVersion; }
A_long windowsPatch() { return windows_build::reversa::kPatchVersion; }

}  // namespace reversa_test
