// "AEGP Utility Suite": error reports, quiet errors, undo groups and plug-in registration.
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- Utility -------------------------------------------------------------------------------------

A_Err AEGP_ReportInfo(HostImpl &h, AEGP_PluginID, const A_char *info) {
    // A null info is reported as an empty string, so every call adds one report; the plug-in id
    // argument is not used.
    h.project.addReport(info ? info : "");
    return A_Err_NONE;
}

// Each start raises the shared h.quietDepth by one and stores the new depth in state->a with b
// cleared; two nested starts leave the depth at 2 and the inner state's a at 2.
A_Err AEGP_StartQuietErrors(HostImpl &h, AEGP_ErrReportState *state) {
    if (missing(h, state, "AEGP_StartQuietErrors")) return A_Err_PARAMETER;
    state->a = ++h.quietDepth;
    state->b = 0;
    return A_Err_NONE;
}

A_Err AEGP_EndQuietErrors(HostImpl &h, A_Boolean, AEGP_ErrReportState *state) {
    if (missing(h, state, "AEGP_EndQuietErrors")) return A_Err_PARAMETER;
    // Ends pair with starts by count alone: the depth is checked before it is decremented so it
    // cannot wrap below zero, and neither the state's fields nor the report flag are read.
    if (h.quietDepth == 0) {
        h.problem("AEGP_EndQuietErrors without AEGP_StartQuietErrors");
        return A_Err_PARAMETER;
    }
    --h.quietDepth;
    return A_Err_NONE;
}

A_Err AEGP_StartUndoGroup(HostImpl &h, const A_char *name) {
    h.project.beginUndoGroup(name);
    return A_Err_NONE;
}

A_Err AEGP_EndUndoGroup(HostImpl &h) {
    // endUndoGroup answers false when no group is open; that case is recorded as a problem and
    // returned as A_Err_PARAMETER.
    if (!h.project.endUndoGroup()) {
        h.problem("AEGP_EndUndoGroup without an open undo group");
        return A_Err_PARAMETER;
    }
    return A_Err_NONE;
}

// Ids come from pre-incrementing h.lastPluginId, so each registration gets an id one above the
// previous one, whatever name or refcon is passed.
A_Err AEGP_RegisterWithAEGP(HostImpl &h, AEGP_GlobalRefcon, const A_char *, AEGP_PluginID *id) {
    if (missing(h, id, "AEGP_RegisterWithAEGP")) return A_Err_PARAMETER;
    *id = ++h.lastPluginId;
    return A_Err_NONE;
}

}  // namespace impl

// Stamps the six slots of one table; the version goes into each Thunk instantiation so every
// traced call names it.
#define MSV_UTILITY_SLOTS(t, v)                               \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_ReportInfo);       \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_StartQuietErrors); \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_EndQuietErrors);   \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_StartUndoGroup);   \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_EndUndoGroup);     \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_RegisterWithAEGP)

void fillUtilitySuites(SuiteTables &t) {
    // Versions 3 and 11 share one layout and the same impl functions; only the version number in
    // the traces differs.
    MSV_UTILITY_SLOTS(t.UtilitySuite3, 3);
    MSV_UTILITY_SLOTS(t.UtilitySuite11, 11);
}

}  // namespace msv::host
