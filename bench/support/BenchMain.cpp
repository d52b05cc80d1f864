// The main function of every benchmark program: runs the rows as Google Benchmark's own main would, then
// prints the declared speed ratios and memory differences.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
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

struct MemoryPair {
    std::string engine;
    std::string baseline;
    std::string counter;
    double maxExtraBytes;
};

std::vector<MemoryPair>& MemoryPairs() {
    static std::vector<MemoryPair> pairs;
    return pairs;
}

// Console output as usual, and each row's real time per iteration and counters kept by name. With
// repetitions a row's median stands for it, not whichever repetition came last.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string row = run.run_name.str();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) {
                mHasMedian.insert(row);
            } else if (run.run_type != Run::RT_Iteration || mHasMedian.count(row) != 0) {
                continue;
            }
            mTimes[row] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) mCounters[row + "|" + name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& Times() const { return mTimes; }
    const std::map<std::string, double>& Counters() const { return mCounters; }

private:
    std::map<std::string, double> mTimes;
    std::map<std::string, double> mCounters;  // by "row|counter"
    std::set<std::string> mHasMedian;
};

void PrintMemoryPairs(const RecordingReporter& reporter) {
    bool printedHeader = false;
    for (const MemoryPair& pair : MemoryPairs()) {
        const auto engine = reporter.Counters().find(pair.engine + "|" + pair.counter);
        const auto baseline = reporter.Counters().find(pair.baseline + "|" + pair.counter);
        if (engine == reporter.Counters().end() || baseline == reporter.Counters().end()) continue;
        if (!printedHeader) {
            std::printf("\nMemory differences (engine - baseline)\n");
            printedHeader = true;
        }
        constexpr double kMiB = 1024.0 * 1024.0;
        const double extra = engine->second - baseline->second;
        std::printf("  %-55s vs %-45s %s %+8.2f MiB (%.2f vs %.2f MiB)  goal <= %+.2f MiB  %s\n",
                    pair.engine.c_str(), pair.baseline.c_str(), pair.counter.c_str(), extra / kMiB,
                    engine->second / kMiB, baseline->second / kMiB, pair.maxExtraBytes / kMiB,
                    extra <= pair.maxExtraBytes ? "met" : "NOT MET");
    }
}

}  // namespace

int BenchRatio::Register(const char* engineRow, const char* baselineRow, double goal) {
    Pairs().push_back({engineRow, baselineRow, goal});
    return 0;
}

int BenchRatio::RegisterMemory(const char* engineRow, const char* baselineRow, const char* counter,
                               double maxExtraBytes) {
    MemoryPairs().push_back({engineRow, baselineRow, counter, maxExtraBytes});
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
            std::printf("\nSpeed ratios (baseline time / engine time, medians when repeated; 1.00 = as fast as "
                        "the baseline)\n");
            printedHeader = true;
        }
        const double ratio = baseline->second / engine->second;
        std::printf("  %-55s vs %-45s %8.3fx  goal >= %.2fx  %s\n", pair.engine.c_str(),
                    pair.baseline.c_str(), ratio, pair.goal, ratio >= pair.goal ? "met" : "NOT MET");
    }
    PrintMemoryPairs(reporter);
    return 0;
}
