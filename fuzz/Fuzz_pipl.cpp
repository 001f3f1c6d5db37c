// Any bytes as a plug-in file: the ELF section search, the PE resource search and export lookup,
// then the property list itself.
#include "msv_pipl/Reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto section = msv::pipl::findPiplSection(bytes);
    if (section) (void)msv::pipl::parsePipl(*section);
    const auto resource = msv::pipl::findPiplResource(bytes);
    if (resource) (void)msv::pipl::parsePipl(*resource);
    (void)msv::pipl::peExports(bytes, "EntryPointFunc");
    (void)msv::pipl::parsePipl(bytes);
    return 0;
}
