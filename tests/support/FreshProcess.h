#pragma once
// Runs one test of this test program in a new process of its own: for a check that needs a process in which
// nothing has happened yet (descriptions not yet asked for, start-up registration not yet run), while the
// test program itself runs all its tests in one process.
//
// The child runs the disabled test `test` ("Suite.DISABLED_Name") alone, with `value` in the environment
// variable `variable` when one is named, and without the leak check (what an engine started there keeps at
// exit is for other tests to judge). True when that one test ran and passed; the child's output goes to
// `output`.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

inline bool RunTestInFreshProcess(const char* test, const char* variable, const std::string& value,
                                  std::string& output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

    const std::string prefix = variable != nullptr ? std::string(variable) + "=" : std::string();
    std::vector<std::string> environment;
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!prefix.empty() && text.rfind(prefix, 0) == 0) continue;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer = text + ":detect_leaks=0";
            continue;
        }
        environment.push_back(text);
    }
    if (!prefix.empty()) environment.push_back(prefix + value);
    environment.push_back(sanitizer);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string filter = std::string("--gtest_filter=") + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
}
