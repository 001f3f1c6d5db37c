// One function table per suite and version, each filled with its own traced wrappers.
#pragma once

#include "HostImpl.h"
#include "suite_list.h"

namespace msv::host {

struct SuiteTables {
#define MSV_SUITE_TABLE(Type, Name, Version, Id) Type Id{};
    MSV_SUITE_LIST(MSV_SUITE_TABLE)
#undef MSV_SUITE_TABLE
};

// Each suite family fills its own tables (one source file per family).
void fillUtilitySuites(SuiteTables &t);
void fillProjectSuites(SuiteTables &t);
void fillEffectSuites(SuiteTables &t);
void fillStreamSuites(SuiteTables &t);
void fillMemorySuite(SuiteTables &t);
void fillEffectSideSuites(SuiteTables &t);
void fillControlSuites(SuiteTables &t);
// The suites general plug-ins edit the project through (layer, composition and selection edits,
// commands and hook registration).
void fillGeneralSuites(SuiteTables &t);

inline void fillSuiteTables(SuiteTables &t) {
    fillUtilitySuites(t);
    fillProjectSuites(t);
    fillEffectSuites(t);
    fillStreamSuites(t);
    fillMemorySuite(t);
    fillEffectSideSuites(t);
    fillControlSuites(t);
    fillGeneralSuites(t);
}

// The callbacks of PF_InData and the basic suite (Callbacks.cpp).
void fillCallbacks(HostImpl &host);
// The host's own math and string functions for utils->ansi and "PF ANSI Suite" 1.
PF_ANSICallbacks defaultMath();

}  // namespace msv::host
