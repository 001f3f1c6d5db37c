// mistvale_bench: the fog and depth kernels through the stand-in host, beside a frame copy and the
// straightforward reference fog in the same run, then a summary of the ratios.
#include "Agreement.h"
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "Summary.h"
#include "SummaryReporter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <climits>
#include <cstring>
#include <iostream>

namespace {

// Removes our own flag from the command line, so that the benchmark library does not refuse it.
bool takeFlag(int &argc, char **argv, const char *flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) {
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace msv::bench;
    // The stand-in host allocates fresh worlds for every render; on their own, frames of 4K are
    // mapped anew each time and every render pays the page faults, which on this virtual machine
    // cost more than the kernels. The real host keeps its worlds in a cache; here freed frames stay
    // in the heap for the next render instead. --fresh_pages keeps the allocator's defaults.
    const bool freshPages = takeFlag(argc, argv, "--fresh_pages");
    // --skip_check leaves out the comparison of every kernel with the reference (for profiling).
    const bool skipCheck = takeFlag(argc, argv, "--skip_check");
    if (!freshPages) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Grouped by worker count: only one host lives at a time, and each switch builds a new one.
    registerCopyBenchmarks();
    registerReferenceBenchmarks();
    registerHostCostBenchmarks();
    registerFogBenchmarks(Workers::One);
    registerDepthBenchmarks(Workers::One);
    registerFogBenchmarks(Workers::Pool);
    registerDepthBenchmarks(Workers::Pool);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    releaseScene();

    std::map<std::string, Agreement> agreement;
    if (reporter.anyFogRun() && !skipCheck) agreement = checkFogAgainstReference();
    printSummary(std::cout, reporter, agreement);
    benchmark::Shutdown();
    return 0;
}
