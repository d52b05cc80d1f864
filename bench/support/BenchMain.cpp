// The main function of every benchmark program: runs the rows as Google Benchmark's own main would, then
// prints the declared speed ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Ratio.h"

namespace {

struct RatioPair {
    std::string engine;
    std::string baseline;
    double goal;
};

std::vector<RatioPair>& Pairs() {
    static std::vector<RatioPair> pairs;
    return pairs;
}

// Console output as usual, and each row's real time per iteration kept by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& Times() const { return mTimes; }

private:
    std::map<std::string, double> mTimes;
};

}  // namespace

int BenchRatio::Register(const char* engineRow, const char* baselineRow, double goal) {
    Pairs().push_back({engineRow, baselineRow, goal});
    return 0;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool printedHeader = false;
    for (const RatioPair& pair : Pairs()) {
        const auto engine = reporter.Times().find(pair.engine);
        const auto baseline = reporter.Times().find(pair.baseline);
        if (engine == reporter.Times().end() || baseline == reporter.Times().end() || engine->second <= 0)
            continue;
        if (!printedHeader) {
            std::printf("\nSpeed ratios (baseline time / engine time; 1.00 = as fast as the baseline)\n");
            printedHeader = true;
        }
        const double ratio = baseline->second / engine->second;
        std::printf("  %-55s vs %-45s %8.3fx  goal >= %.2fx  %s\n", pair.engine.c_str(), pair.baseline.c_str(),
                    ratio, pair.goal, ratio >= pair.goal ? "met" : "NOT MET");
    }
    return 0;
}
