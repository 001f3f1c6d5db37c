// A test fixture with a host of its own. When the test ends the host unloads every effect it loaded
// (GLOBAL_SETDOWN, then the library), and the test fails if the strict report holds any problem.
// A test that provokes problems on purpose reads them and calls host.clearStrictReport().
#pragma once

#include "msv_host/msv_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace msv::test {

// The built plug-in of that name in the plug-in folder, e.g. pluginPath("MSV_Zaridirode").
std::filesystem::path pluginPath(std::string_view name);

// A layer transform with the anchor at the layer's top-left corner, placed at (x, y, z).
msv::host::Transform placedAt(double x, double y, double z);

// An 8 × 8 white 3D solid named "Plane" at the origin: the layer the projection tests throw onto.
msv::host::LayerSpec whitePlane();

// Fails the current test with the problems of a strict report, if any.
void expectCleanStrictReport(const msv::host::Host &host);

class HostTestBase : public ::testing::Test {
protected:
    explicit HostTestBase(msv::host::HostOptions options) : host(options) {}
    void TearDown() override;

    msv::host::Host host;
};

class HostTest : public HostTestBase {
protected:
    HostTest() : HostTestBase({}) {}
};

}  // namespace msv::test
