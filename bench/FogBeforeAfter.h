// The fog effect against an earlier build of its plug-in (--before_plugins=DIR).
#pragma once

#include "BenchRegistry.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace msv::bench {

class SummaryReporter;

std::string beforeName(Depth depth, FogLaw law, Form form, Workers workers);
// The draft renders with the plug-ins in `before`, on one worker and on the pool.
void registerFogBeforeBenchmarks(const std::filesystem::path &before);
// Prints the before and after rates and renders every kernel with both builds, comparing the bytes.
void compareWithBefore(std::ostream &out, const SummaryReporter &reporter);

}  // namespace msv::bench
