// Before its figures are trusted, each fog kernel is compared with the reference fog on the same
// frame: a kernel that disagrees widely would be timing something else.
#pragma once

#include "BenchRegistry.h"

#include <map>
#include <string>

namespace msv::bench {

struct Agreement {
    double maxDifference = 0.0;  // in channel units at 8 and 16 bits, in 0..1 units for float
    double meanDifference = 0.0;
    double hostMathPerPixel = 0.0;  // host math callbacks per output pixel, the fixed calls taken away
    std::string problem;            // why no comparison could be made
};

// Key: depth, law and form, e.g. "8bit/Exp/HQ".
std::string kernelKey(Depth depth, FogLaw law, Form form);

// Renders every kernel once with the pool and compares every 8th row with the reference. Counts
// the host's math callbacks on the way: a 4K render against a 64 x 64 one gives the calls per pixel
// apart from the fixed ones (the gamma tables).
std::map<std::string, Agreement> checkFogAgainstReference();

}  // namespace msv::bench
