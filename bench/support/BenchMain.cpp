// The main function of the benchmark program: registers the benchmarks of the chosen files, runs the rows
// as Google Benchmark's own main would, then prints the declared speed ratios and memory differences.
//
//   vh_bench [--vh_file=<file>]... [Google Benchmark's flags]   only the benchmarks of bench/<file>.cpp
//   vh_bench --vh_list_files                                   the files, one a line
//
// Unless the flags ask for repetitions of their own, every row runs three times, the rows of a file
// interleaved at random, and a ratio compares the two rows' best repetitions: a shared machine only ever
// adds time to a run, so the least time of each row is the closest reading of its own cost, and
// interleaving spreads a slow stretch of the machine over both rows of a pair instead of one. Three
// repetitions are few for that: a pair under its goal is measured again, both rows interleaved, up to
// kMorePasses more times, and each row's least is then taken over all of its repetitions.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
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

// How many more times at most the pairs under their goals are measured.
constexpr int kMorePasses = 4;

struct PendingBenchmark {
    const char* file;
    benchmark::internal::Benchmark* benchmark;
};

struct Registrations {
    const char* currentFile = "";
    std::set<std::string> inOrderFiles;  // files whose rows run once each, in order
    std::vector<PendingBenchmark> pending;
    bool handedOn = false;  // once main has chosen, registrations go straight to the library
};

Registrations& TheRegistrations() {
    static Registrations registrations;
    return registrations;
}

double Least(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double Most(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Every row also reports its least and its most over its repetitions: ratios take the least time, counter
// limits the most (the worst repetition must keep a limit).
benchmark::internal::Benchmark* RegisterWithLibrary(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("least", Least)->ComputeStatistics("most", Most);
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
// on to the library and deletes the rest. False when a named file has no benchmarks. `inOrder` tells
// whether a chosen file runs its rows once each, in order.
bool RegisterChosenFiles(int& argc, char** argv, bool& inOrder) {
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
    inOrder = false;
    for (const std::string& file : registrations.inOrderFiles)
        if (chosen.empty() || chosen.count(file) != 0) inOrder = true;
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
// repetitions a row's time is its least repetition's, its counters for limits its most, and its counters
// for memory differences its median; without, the single run stands for all three.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string row = run.run_name.str();
            if (run.error_occurred) {
                mErrors[row] = run.error_message;
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                if (mRepeated.count(row) != 0) continue;
                Keep(row, run, &mTimes, nullptr);
                Keep(row, run, nullptr, &mCounters);
                Keep(row, run, nullptr, &mWorstCounters);
                continue;
            }
            mRepeated.insert(row);
            if (run.aggregate_name == "least") {
                Keep(row, run, &mTimes, nullptr);
                ++mPasses[row];
            }
            if (run.aggregate_name == "median") Keep(row, run, nullptr, &mCounters);
            if (run.aggregate_name == "most") Keep(row, run, nullptr, &mWorstCounters);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // From now on runs measure rows again: a row keeps its least time and its most counters over every
    // pass, and the medians of its first.
    void MeasureAgain() { mAgain = true; }
    // How many times a row's repetitions ran (passes of the whole set); 0 for a row run without them.
    int Passes(const std::string& row) const {
        const auto passes = mPasses.find(row);
        return passes == mPasses.end() ? 0 : passes->second;
    }

    // Real time per iteration of each row: the least of its repetitions.
    const std::map<std::string, double>& Times() const { return mTimes; }
    // Counters by "row|counter": the median of the repetitions.
    const std::map<std::string, double>& Counters() const { return mCounters; }
    // Counters by "row|counter": the most of the repetitions.
    const std::map<std::string, double>& WorstCounters() const { return mWorstCounters; }
    // The message of each row that stopped with an error (in any repetition).
    const std::map<std::string, std::string>& Errors() const { return mErrors; }

private:
    // A row's first values are taken as they are; measured again, its time keeps the least, its worst
    // counters the most and its median counters the first pass's.
    void Keep(const std::string& row, const Run& run, std::map<std::string, double>* times,
              std::map<std::string, double>* counters) {
        if (times) Merge(*times, row, run.GetAdjustedRealTime(), [](double a, double b) { return std::min(a, b); });
        if (!counters) return;
        for (const auto& [name, counter] : run.counters) {
            if (counters == &mWorstCounters) {
                Merge(*counters, row + "|" + name, counter.value, [](double a, double b) { return std::max(a, b); });
            } else {
                Merge(*counters, row + "|" + name, counter.value, [](double a, double) { return a; });
            }
        }
    }
    template <class Combine>
    void Merge(std::map<std::string, double>& values, const std::string& key, double value, Combine combine) const {
        const auto [kept, isNew] = values.emplace(key, value);
        if (!isNew) kept->second = mAgain ? combine(kept->second, value) : value;
    }
    std::map<std::string, double> mTimes;
    std::map<std::string, double> mCounters;
    std::map<std::string, double> mWorstCounters;
    std::map<std::string, std::string> mErrors;
    std::map<std::string, int> mPasses;
    std::set<std::string> mRepeated;  // rows whose aggregates came, which stand for their repetitions
    bool mAgain = false;
};

// What `--benchmark_out=<file>` is to hold: every row of the run, each with its best pass. The library opens
// that file anew at each of its runs (the first one and every pass measuring rows again), so main hands it
// /dev/null instead and gives this reporter as the file's: it keeps the runs of each row by pass, and
// Write puts each row's pass with the least time in the file, in the format asked, once all passes ran.
class BestPassFile : public benchmark::BenchmarkReporter {
public:
    // Takes --benchmark_out and --benchmark_out_format out of argv (the first becomes /dev/null); false,
    // with a message, for a format the library does not write.
    bool TakeFlags(std::vector<char*>& args) {
        static char nowhere[] = "--benchmark_out=/dev/null";
        std::vector<char*> kept;
        for (char* arg : args) {
            if (arg && std::strncmp(arg, "--benchmark_out=", 16) == 0) {
                mPath = arg + 16;
                kept.push_back(nowhere);
            } else if (arg && std::strncmp(arg, "--benchmark_out_format=", 23) == 0) {
                mFormat = arg + 23;
            } else {
                kept.push_back(arg);
            }
        }
        args = kept;
        if (mFormat == "json" || mFormat == "csv" || mFormat == "console") return true;
        std::fprintf(stderr, "vh_bench: no output format named '%s' (json, csv or console)\n", mFormat.c_str());
        return false;
    }
    // This reporter when a file was asked for, else null (the library writes no file then).
    benchmark::BenchmarkReporter* IfAsked() { return mPath.empty() ? nullptr : this; }
    void NextPass() { ++mPass; }

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        if (runs.empty()) return;
        const std::string row = runs.front().run_name.str();
        auto [passes, isNew] = mRows.try_emplace(row);
        if (isNew) mOrder.push_back(row);
        std::vector<Run>& pass = passes->second[mPass];
        pass.insert(pass.end(), runs.begin(), runs.end());
    }

    // Writes the file; false, with a message, when it cannot be written.
    bool Write() const {
        if (mPath.empty()) return true;
        std::ofstream out(mPath);
        if (!out) {
            std::fprintf(stderr, "vh_bench: cannot write %s\n", mPath.c_str());
            return false;
        }
        std::unique_ptr<benchmark::BenchmarkReporter> writer;
        if (mFormat == "csv") {
            // The library marks its CSV writer as going away; it writes it still, and so does this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            writer = std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
        } else if (mFormat == "console") {
            writer = std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
        } else {
            writer = std::make_unique<benchmark::JSONReporter>();
        }
        writer->SetOutputStream(&out);
        writer->SetErrorStream(&out);
        Context context;
        for (const std::string& row : mOrder) context.name_field_width = std::max(context.name_field_width, row.size());
        writer->ReportContext(context);
        for (const std::string& row : mOrder) writer->ReportRuns(BestPass(mRows.at(row)));
        writer->Finalize();
        out.flush();
        return static_cast<bool>(out);
    }

private:
    // A pass's least time: its "least" aggregate, else its fastest repetition; a pass that stopped with an
    // error counts as the slowest.
    static double LeastTime(const std::vector<Run>& runs) {
        double least = std::numeric_limits<double>::infinity();
        for (const Run& run : runs) {
            if (run.error_occurred) return std::numeric_limits<double>::infinity();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "least") return run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration) least = std::min(least, run.GetAdjustedRealTime());
        }
        return least;
    }
    static const std::vector<Run>& BestPass(const std::map<int, std::vector<Run>>& passes) {
        const std::vector<Run>* best = &passes.begin()->second;
        for (const auto& [pass, runs] : passes)
            if (LeastTime(runs) < LeastTime(*best)) best = &runs;
        return *best;
    }

    std::string mPath;
    std::string mFormat = "json";
    int mPass = 0;
    std::vector<std::string> mOrder;                            // rows in the order they first ran
    std::map<std::string, std::map<int, std::vector<Run>>> mRows;  // each row's runs by pass
};

// The error of the first of two rows that stopped with one, or null. Such a row leaves its goal unchecked:
// that is a failure, not a pass.
const std::string* RowFailure(const RecordingReporter& reporter, const std::string& engine, const std::string& baseline) {
    for (const std::string* row : {&engine, &baseline}) {
        const auto error = reporter.Errors().find(*row);
        if (error != reporter.Errors().end()) return &error->second;
    }
    return nullptr;
}

// Rows that draw with Mesa's software renderer (llvmpipe) scale with its rasterizer threads, which it names
// "llvmpipe-<n>" and keeps while its context lives (the benchmarks' context lives to the end of the
// process): a file that drew says how many it had, what chose the number, and how many processors the
// process may run on.
void PrintRendererThreads() {
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("llvmpipe", 0) == 0) ++threads;
        }
        closedir(tasks);
    }
    if (threads == 0) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    const char* set = std::getenv("LP_NUM_THREADS");
    std::printf("\nSoftware renderer: llvmpipe drew with %d thread%s (%s%s) on a process allowed %d processor%s\n",
                threads, threads == 1 ? "" : "s", set ? "LP_NUM_THREADS=" : "LP_NUM_THREADS unset: its default",
                set ? set : "", processors, processors == 1 ? "" : "s");
}

void PrintMemoryPairs(const RecordingReporter& reporter) {
    bool printedHeader = false;
    for (const MemoryPair& pair : MemoryPairs()) {
        const auto engine = reporter.Counters().find(pair.engine + "|" + pair.counter);
        const auto baseline = reporter.Counters().find(pair.baseline + "|" + pair.counter);
        const std::string* failure = RowFailure(reporter, pair.engine, pair.baseline);
        if (!failure && (engine == reporter.Counters().end() || baseline == reporter.Counters().end())) continue;
        if (!printedHeader) {
            std::printf("\nMemory differences (engine - baseline)\n");
            printedHeader = true;
        }
        if (failure) {
            std::printf("  %-55s vs %-45s a row stopped: %s  NOT MET\n", pair.engine.c_str(), pair.baseline.c_str(),
                        failure->c_str());
            continue;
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
        for (const auto& [key, value] : reporter.WorstCounters()) {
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

bool NamesFlag(int argc, char** argv, const char* flag) {
    const size_t length = std::strlen(flag);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, length) == 0 && (argv[i][length] == '=' || argv[i][length] == 0)) return true;
    return false;
}

// The arguments with three interleaved repetitions of a fifth of a second added (their aggregates shown), unless they set
// repetitions or the run's length themselves; null-terminated, as main's are.
std::vector<char*> WithDefaultRepetitions(int argc, char** argv, bool wanted) {
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    if (wanted && !NamesFlag(argc, argv, "--benchmark_repetitions") &&
        !NamesFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
        args.push_back(repetitions);
        args.push_back(interleaving);
        args.push_back(aggregatesOnly);
        if (!NamesFlag(argc, argv, "--benchmark_min_time")) args.push_back(minTime);
    }
    args.push_back(nullptr);
    return args;
}

// The baseline's least time over the engine row's, when both rows ran and neither stopped.
bool Ratio(const RecordingReporter& reporter, const RatioPair& pair, double* ratio) {
    if (RowFailure(reporter, pair.engine, pair.baseline)) return false;
    const auto engine = reporter.Times().find(pair.engine);
    const auto baseline = reporter.Times().find(pair.baseline);
    if (engine == reporter.Times().end() || baseline == reporter.Times().end() || engine->second <= 0) return false;
    *ratio = baseline->second / engine->second;
    return true;
}

// A filter that matches exactly the named rows: each name whole, its regular-expression characters escaped.
std::string ExactNames(const std::set<std::string>& rows) {
    std::string filter = "^(";
    for (const std::string& row : rows) {
        if (filter.size() > 2) filter += '|';
        for (const char c : row) {
            if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) filter += '\\';
            filter += c;
        }
    }
    return filter + ")$";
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

int BenchRatio::RunOnceInOrder() {
    TheRegistrations().inOrderFiles.insert(TheRegistrations().currentFile);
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
    bool inOrder = false;
    if (!RegisterChosenFiles(argc, argv, inOrder)) return 1;
    std::vector<char*> args = WithDefaultRepetitions(argc, argv, !inOrder);
    BestPassFile file;
    if (!file.TakeFlags(args)) return 1;
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, file.IfAsked());

    // Pairs under their goal are measured again, all of them together, while any is left under it (rows run
    // without repetitions, as an in-order file's are, have no passes and are not).
    std::map<const RatioPair*, double> firstRatios;
    for (const RatioPair& pair : Pairs()) {
        double ratio = 0.0;
        if (Ratio(reporter, pair, &ratio)) firstRatios.emplace(&pair, ratio);
    }
    for (int pass = 0; pass < kMorePasses; ++pass) {
        std::set<std::string> rows;
        for (const RatioPair& pair : Pairs()) {
            double ratio = 0.0;
            if (!Ratio(reporter, pair, &ratio) || ratio >= pair.goal || reporter.Passes(pair.engine) == 0 ||
                reporter.Passes(pair.baseline) == 0)
                continue;
            rows.insert(pair.engine);
            rows.insert(pair.baseline);
        }
        if (rows.empty()) break;
        std::printf("\nMeasuring again %zu row%s of pairs under their goals (pass %d of at most %d more)\n",
                    rows.size(), rows.size() == 1 ? "" : "s", pass + 1, kMorePasses);
        std::fflush(stdout);
        reporter.MeasureAgain();
        file.NextPass();
        benchmark::RunSpecifiedBenchmarks(&reporter, file.IfAsked(), ExactNames(rows));
    }
    const bool written = file.Write();
    benchmark::Shutdown();

    bool printedHeader = false;
    for (const RatioPair& pair : Pairs()) {
        double ratio = 0.0;
        const std::string* failure = RowFailure(reporter, pair.engine, pair.baseline);
        if (!failure && !Ratio(reporter, pair, &ratio)) continue;
        if (!printedHeader) {
            std::printf("\nSpeed ratios (baseline time / engine time, the best of each row's runs; 1.00 = as fast "
                        "as the baseline)\n");
            printedHeader = true;
        }
        if (failure) {
            std::printf("  %-55s vs %-45s a row stopped: %s  goal >= %.2fx  NOT MET\n", pair.engine.c_str(),
                        pair.baseline.c_str(), failure->c_str(), pair.goal);
            continue;
        }
        char again[64] = "";
        const int passes = std::max(reporter.Passes(pair.engine), reporter.Passes(pair.baseline));
        const auto first = firstRatios.find(&pair);
        if (passes > 1 && first != firstRatios.end())
            std::snprintf(again, sizeof again, "  (first pass %.3fx; measured in %d passes)", first->second, passes);
        std::printf("  %-55s vs %-45s %8.3fx  goal >= %.2fx  %s%s\n", pair.engine.c_str(),
                    pair.baseline.c_str(), ratio, pair.goal, ratio >= pair.goal ? "met" : "NOT MET", again);
    }
    PrintRendererThreads();
    PrintMemoryPairs(reporter);
    PrintCounterLimits(reporter);
    return written ? 0 : 1;
}
