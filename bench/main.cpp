// mistvale_bench: the fog and depth kernels through the stand-in host, beside a frame copy and the
// straightforward reference fog in the same run, then a summary of the ratios.
#include "Agreement.h"
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "Summary.h"
#include "SummaryReporter.h"

#include <ostream>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

namespace msv::bench {
void printReversaSummary(std::ostream &out, const SummaryReporter &reporter);
}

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
    // --skip_check leaves out the comparison of every kernel with the reference (for profiling).
    const bool skipCheck = takeFlag(argc, argv, "--skip_check");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Grouped by worker count: only one host lives at a time, and each switch builds a new one.
    registerCopyBenchmarks();
    registerReferenceBenchmarks();
    registerHostCostBenchmarks(Workers::One);
    registerFogBenchmarks(Workers::One);
    registerDepthBenchmarks(Workers::One);
    registerHostCostBenchmarks(Workers::Pool);
    registerFogBenchmarks(Workers::Pool);
    registerDepthBenchmarks(Workers::Pool);
    registerExpressionBenchmarks();
    registerProjectionBenchmarks(Workers::One);
    registerProjectionBenchmarks(Workers::Pool);
    registerReversaBenchmarks();
    registerCommandBenchmarks();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    releaseScene();
    releaseProjectionScene();

    std::map<std::string, Agreement> agreement;
    if (reporter.anyFogRun() && !skipCheck) agreement = checkFogAgainstReference();
    printSummary(std::cout, reporter, agreement);
    printReversaSummary(std::cout, reporter);
    benchmark::Shutdown();
    return 0;
}
