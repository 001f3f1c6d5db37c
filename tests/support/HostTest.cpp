/*
 * Helpers the host tests share: plug-in paths, a white 3D plane layer, and a fixture tear-down
 * that unloads every effect before checking the strict report.
 */
#include "HostTest.h"

namespace msv::test {

std::filesystem::path pluginPath(std::string_view name) {
    return std::filesystem::path(MSV_PLUGIN_DIR) / (std::string(name) + ".so");
}

msv::host::Transform placedAt(double x, double y, double z) {
    msv::host::Transform t;
    t.anchor = {0, 0, 0};
    t.position = {x, y, z};
    return t;
}

msv::host::LayerSpec whitePlane() {
    msv::host::LayerSpec plane;
    plane.name = "Plane";
    plane.width = plane.height = 8;
    plane.is3D = true;
    plane.content = msv::host::LayerContent::solid({1, 1, 1, 1});
    plane.transform = placedAt(0, 0, 0);
    return plane;
}

void expectCleanStrictReport(const msv::host::Host &host) {
    const auto report = host.strictReport();
    EXPECT_TRUE(report.clean()) << "strict problems:\n" << report.text();
}

// Unloading comes first, so problems found while the effects are set down reach the report checked
// next.
void HostTestBase::TearDown() {
    host.unloadAll();
    expectCleanStrictReport(host);
}

}  // namespace msv::test
