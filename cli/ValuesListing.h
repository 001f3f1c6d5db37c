// What every effect of a built scene is handed, parameter by parameter: the values after expressions
// at a time, the way a user checks that a copy follows its master.
#pragma once

#include "SceneRenderer.h"

#include "msv_host/Host.h"

#include <ostream>

namespace msv::cli {

void printValues(std::ostream &out, host::Host &host, const BuiltScene &built, A_Time time);

// Expressions that failed since the host started, one line each ("layer ..., effect ...: error").
void printExpressionFailures(std::ostream &err, const host::Host &host);

}  // namespace msv::cli
