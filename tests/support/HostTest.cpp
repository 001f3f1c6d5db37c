#include "HostTest.h"

namespace msv::test {

std::filesystem::path pluginPath(std::string_view name) {
    return std::filesystem::path(MSV_PLUGIN_DIR) / (std::string(name) + ".so");
}

void expectCleanStrictReport(const msv::host::Host &host) {
    const auto report = host.strictReport();
    EXPECT_TRUE(report.clean()) << "strict problems:\n" << report.text();
}

void HostTestBase::TearDown() {
    host.unloadAll();
    expectCleanStrictReport(host);
}

}  // namespace msv::test
