// mistvale_bench: the fog and depth kernels through the stand-in host, beside a frame copy and the
// straightforward reference fog in the same run, then a summary of the ratios.
#include "Agreement.h"
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "FogBeforeAfter.h"
#include "Summary.h"
#include "SummaryReporter.h"

#include <ostream>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>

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

// Removes "--flag=value" from the command line and gives the value ("" when it is not there).
std::string takeValue(int &argc, char **argv, const std::string &flag) {
    const std::string prefix = flag + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            std::string value = argv[i] + prefix.size();
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return value;
        }
    }
    return {};
}

}  // namespace

int main(int argc, char **argv) {
    using namespace msv::bench;
    // --skip_check leaves out the comparison of every kernel with the reference (for profiling).
    const bool skipCheck = takeFlag(argc, argv, "--skip_check");
    // --before_plugins=DIR: the fog's draft renders with the plug-ins of another build as well, and every
    // kernel's output compared with that build's.
    const std::string before = takeValue(argc, argv, "--before_plugins");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Grouped by worker count: only one host lives at a time, and each switch builds a new one.
    registerCopyBenchmarks();
    registerReferenceBenchmarks();
    registerFogKernelBenchmarks();
    registerHostCostBenchmarks(Workers::One);
    registerFogBenchmarks(Workers::One);
    if (!before.empty()) registerFogBeforeBenchmarks(before);
    registerDepthBenchmarks(Workers::One);
    registerHostCostBenchmarks(Workers::Pool);
    registerFogBenchmarks(Workers::Pool);
    registerDepthBenchmarks(Workers::Pool);
    registerExpressionBenchmarks();
    registerProjectionBenchmarks(Workers::One);
    registerProjectionBenchmarks(Workers::Pool);
    registerReversaBenchmarks();
    registerCommandBenchmarks();
    registerSceneLoadBenchmarks();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    releaseScene();
    releaseProjectionScene();

    std::map<std::string, Agreement> agreement;
    if (reporter.anyFogRun() && !skipCheck) agreement = checkFogAgainstReference();
    printSummary(std::cout, reporter, agreement);
    printReversaSummary(std::cout, reporter);
    compareWithBefore(std::cout, reporter);
    benchmark::Shutdown();
    return 0;
}
