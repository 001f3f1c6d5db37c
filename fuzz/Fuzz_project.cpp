// Any text as a saved project, read by a host with no effects loaded (every effect is missing), then
// written out again.
#include "msv_host/msv_host.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    msv::host::HostOptions options;
    options.workers = 1;
    msv::host::Host host(options);
    std::vector<std::string> missing;
    try {
        host.loadProject(std::string(reinterpret_cast<const char *>(data), size), &missing);
    } catch (const msv::host::HostError &) {
        return 0;
    }
    (void)host.saveProject();
    return 0;
}
