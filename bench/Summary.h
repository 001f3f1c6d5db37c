// The figures that matter, side by side, printed after the run: each kernel against the reference
// and the frame copy, the pool against one worker, the host's share, and the targets we hold
// the kernels to.
#pragma once

#include "Agreement.h"
#include "SummaryReporter.h"

#include <map>
#include <ostream>
#include <string>

namespace msv::bench {

inline constexpr double kDraftTarget = 8.0;  // draft kernels at 8 and 16 bits against the reference
inline constexpr double kPoolTarget = 5.0;   // the pool against one worker on high-quality kernels

void printSummary(std::ostream &out, const SummaryReporter &runs, const std::map<std::string, Agreement> &agreement);

}  // namespace msv::bench
