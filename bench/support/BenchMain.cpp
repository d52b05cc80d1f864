// The main function of the benchmark program: registers the benchmarks of the chosen files, runs the rows
// as Google Benchmark's own main would, then prints the declared speed ratios and memory differences.
//
//   vh_bench [--vh_file=<file>]... [Google Benchmark's flags]   only the benchmarks of bench/<file>.cpp
//   vh_bench --vh_list_files                                   the files, one a line
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchFileTag.h"
#include "Ratio.h"

// The library's registration, which the link renames (bench/CMakeLists.txt): every registration the sources
// make comes to the wrapper below instead, and the real one is called under the first name.
extern "C" benchmark::internal::Benchmark* __real__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(
    benchmark::internal::Benchmark* benchmark);
extern "C" benchmark::internal::Benchmark* __wrap__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(
    benchmark::internal::Benchmark* benchmark);

namespace {

struct PendingBenchmark {
    const char* file;
    benchmark::internal::Benchmark* benchmark;
};

struct Registrations {
    const char* currentFile = "";
    std::vector<PendingBenchmark> pending;
    bool handedOn = false;  // once main has chosen, registrations go straight to the library
};

Registrations& TheRegistrations() {
    static Registrations registrations;
    return registrations;
}

benchmark::internal::Benchmark* RegisterWithLibrary(benchmark::internal::Benchmark* benchmark) {
    return __real__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(benchmark);
}

// The files that registered benchmarks, in the order they did.
std::vector<std::string> BenchmarkFiles() {
    std::vector<std::string> files;
    for (const PendingBenchmark& pending : TheRegistrations().pending)
        if (files.empty() || files.back() != pending.file) files.push_back(pending.file);
    return files;
}

// Takes the --vh_file arguments out of argv; hands the benchmarks of those files (all when none is named)
// on to the library and deletes the rest. False when a named file has no benchmarks.
bool RegisterChosenFiles(int& argc, char** argv) {
    std::set<std::string> chosen;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--vh_file=", 10) == 0) {
            chosen.insert(argv[i] + 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    bool ok = true;
    for (const std::string& file : chosen) {
        const std::vector<std::string> files = BenchmarkFiles();
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            std::fprintf(stderr, "vh_bench: no benchmarks of a file named %s (--vh_list_files lists them)\n",
                         file.c_str());
            ok = false;
        }
    }
    Registrations& registrations = TheRegistrations();
    for (const PendingBenchmark& pending : registrations.pending) {
        if (chosen.empty() || chosen.count(pending.file) != 0) {
            RegisterWithLibrary(pending.benchmark);
        } else {
            delete pending.benchmark;
        }
    }
    registrations.pending.clear();
    registrations.handedOn = true;
    return ok;
}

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

struct CounterLimit {
    std::string rowPrefix;
    std::string counter;
    double maxValue;
};

std::vector<CounterLimit>& CounterLimits() {
    static std::vector<CounterLimit> limits;
    return limits;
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

bool RowContinues(const std::string& row, const std::string& prefix) {
    return row.compare(0, prefix.size(), prefix) == 0 && (row.size() == prefix.size() || row[prefix.size()] == '/');
}

void PrintCounterLimits(const RecordingReporter& reporter) {
    bool printedHeader = false;
    for (const CounterLimit& limit : CounterLimits()) {
        const std::string suffix = "|" + limit.counter;
        for (const auto& [key, value] : reporter.Counters()) {
            if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string row = key.substr(0, key.size() - suffix.size());
            if (!RowContinues(row, limit.rowPrefix)) continue;
            if (!printedHeader) {
                std::printf("\nCounter limits\n");
                printedHeader = true;
            }
            std::printf("  %-55s %-28s %12.6g  goal <= %g  %s\n", row.c_str(), limit.counter.c_str(), value,
                        limit.maxValue, value <= limit.maxValue ? "met" : "NOT MET");
        }
    }
}

}  // namespace

int BenchFiles::Enter(const char* file) {
    TheRegistrations().currentFile = file;
    return 0;
}

// Every registration of the sources, renamed by the link: kept with its file until main has chosen.
benchmark::internal::Benchmark* __wrap__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(
    benchmark::internal::Benchmark* benchmark) {
    Registrations& registrations = TheRegistrations();
    if (registrations.handedOn) return RegisterWithLibrary(benchmark);
    registrations.pending.push_back({registrations.currentFile, benchmark});
    return benchmark;
}

int BenchRatio::Register(const char* engineRow, const char* baselineRow, double goal) {
    Pairs().push_back({engineRow, baselineRow, goal});
    return 0;
}

int BenchRatio::RegisterMemory(const char* engineRow, const char* baselineRow, const char* counter,
                               double maxExtraBytes) {
    MemoryPairs().push_back({engineRow, baselineRow, counter, maxExtraBytes});
    return 0;
}

int BenchRatio::RegisterLimit(const char* rowPrefix, const char* counter, double maxValue) {
    CounterLimits().push_back({rowPrefix, counter, maxValue});
    return 0;
}

int main(int argc, char** argv) {
    // The engine's transport reaches no host but 127.0.0.1 here (net/PlatformHttp.h).
    setenv("VH_NETWORK", "loopback", 1);
    if (argc == 2 && std::strcmp(argv[1], "--vh_list_files") == 0) {
        for (const std::string& file : BenchmarkFiles()) std::printf("%s\n", file.c_str());
        return 0;
    }
    if (!RegisterChosenFiles(argc, argv)) return 1;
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
    PrintCounterLimits(reporter);
    return 0;
}
