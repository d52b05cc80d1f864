// Process start-up: a program that links the whole engine, registers its reflected types (Meta::Initialize)
// and returns from main, against a plain C++ program that loads the same shared libraries and returns at
// once. Each iteration starts the program and waits for its end; the difference per start is what the
// engine's own code (its relocations and the pages it maps), its static initialisation and its start-up
// registration add to a process. After the timed runs, the program's peak resident memory is taken through a
// small launcher (bench/startup/Launch.c), since a process started from this one would count this program's
// memory as its own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/Ratio.h"

extern char** environ;

namespace VH_BENCH_UNIT {

// False when the program could not be started or did not exit with 0.
bool RunOnce(const char* program) {
    char* args[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, args, environ) != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory of one run of `program` in bytes, as the launcher reports it; -1 on failure.
double PeakResidentBytes(const char* program) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* args[] = {const_cast<char*>(VH_STARTUP_LAUNCHER), const_cast<char*>(program), nullptr};
    pid_t launcher = 0;
    const int spawned = posix_spawn(&launcher, VH_STARTUP_LAUNCHER, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[64];
    ssize_t count = 0;
    while (spawned == 0 && (count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, count);
    close(pipeEnds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(launcher, &status, 0) != launcher || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::strtod(output.c_str(), nullptr) * 1024.0;
}

void StartProgram(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        if (!RunOnce(program)) {
            state.SkipWithError("the program did not run");
            return;
        }
    }
    // The median of a few runs.
    std::vector<double> peaks;
    for (int i = 0; i < 5; ++i) peaks.push_back(PeakResidentBytes(program));
    std::sort(peaks.begin(), peaks.end());
    if (peaks.front() < 0) {
        state.SkipWithError("the launcher reported no peak memory");
        return;
    }
    state.counters["peak_rss"] = benchmark::Counter(peaks[peaks.size() / 2], benchmark::Counter::kDefaults,
                                                    benchmark::Counter::kIs1024);
}

void BM_StartEngineProgram(benchmark::State& state) {
    StartProgram(state, VH_STARTUP_ENGINE_PROGRAM);
}
BENCHMARK(BM_StartEngineProgram)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StartPlainProgram(benchmark::State& state) {
    StartProgram(state, VH_STARTUP_PLAIN_PROGRAM);
}
BENCHMARK(BM_StartPlainProgram)->UseRealTime()->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_StartEngineProgram/real_time", "BM_StartPlainProgram/real_time", 0.5);
VH_BENCH_MEMORY("BM_StartEngineProgram/real_time", "BM_StartPlainProgram/real_time", "peak_rss",
                2.0 * 1024 * 1024);

}  // namespace
