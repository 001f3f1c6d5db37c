// The suites by name and version, the basic suite that hands them out, and the callback records
// that every command's PF_InData points at.
#pragma once

#include "host_api.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace msv::host {

struct SuiteTables;

class SuiteRegistry {
public:
    SuiteRegistry();
    ~SuiteRegistry();
    SuiteRegistry(const SuiteRegistry &) = delete;
    SuiteRegistry &operator=(const SuiteRegistry &) = delete;

    // The suite's function table; null for a name or version the host does not know.
    const void *find(const char *name, int version) const;

    std::unique_ptr<SuiteTables> tables;
    SPBasicSuite basic{};
    PF_InteractCallbacks inter{};
    PF_UtilCallbacks utils{};
    PF_PreRenderCallbacks preRender{};
    PF_SmartRenderCallbacks smartRender{};

private:
    std::map<std::pair<std::string, int>, const void *> byName_;
};

}  // namespace msv::host
