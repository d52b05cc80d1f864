// The game shell: finds the game's data folder, then runs the engine in its window until it is closed.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BootScriptCheck.h"
#include "core/GameEngineEntry.h"
#include "GameDataFolder.h"
#include "platform/posix/DescriptorLimit.h"
#include "platform/posix/TerminationWatchdog.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "resource/UserFolderBudget.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {
std::string ExecutableFolder(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0 ? argv0 : "");
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// VH_MAX_FRAME_RATE's pace: a pass of the engine's loop and the wait after it last at least the period. The
// engine's own cap (`Metrics::mMinFrameTime`) sleeps no wait longer than 50 ms, so it caps nothing below about
// 17 frames a second; the game's clock follows the real one either way (a frame of at most 0.1 s).
std::chrono::steady_clock::duration gPassPeriod{};
int (*gEngineLoop)() = nullptr;
int PacedLoop() {
    const auto start = std::chrono::steady_clock::now();
    const int status = gEngineLoop();
    std::this_thread::sleep_until(start + gPassPeriod);
    return status;
}
}  // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT ask the game to quit, and end the process if it has not quit within the bound,
    // whatever it is stuck in (docs/shell.md).
    TerminationWatchdog::Install();
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "vornholm";
    const ShellOptions options = ParseShellOptions(argc, argv);
    if (options.action == ShellOptions::kHelp) {
        std::fputs(ShellUsage(program).c_str(), stdout);
        return 0;
    }
    if (options.action == ShellOptions::kRefuse) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, options.refusal.c_str());
        return 2;
    }
    const GameDataFolder data = FindGameDataFolder(options, std::getenv("VORNHOLM_DATA"), ExecutableFolder(program));
    if (data.path.empty()) {
        std::fprintf(stderr, "%s\n", data.problem.c_str());
        return 1;
    }
    // Compiled chunks load only when the player asked for them (docs/shell.md).
    ScriptManager::AllowCompiledChunks(options.allowCompiledScripts);
    // What the game's user folders may hold is the player's to raise: the game's preferences may only
    // lower it (docs/shell.md).
    if (options.diskBudgetMegabytes != 0 || options.diskBudgetFiles != 0)
        UserFolderBudget::SetPlayerLimits(
            options.diskBudgetMegabytes != 0 ? options.diskBudgetMegabytes : UserFolderBudget::kDefaultMegabytes,
            options.diskBudgetFiles != 0 ? options.diskBudgetFiles : UserFolderBudget::kDefaultFiles);
    // So are the scripts' memory and time budgets (docs/shell.md).
    if (options.scriptMemoryMegabytes != 0 || options.scriptSeconds != 0)
        ScriptLimits::SetPlayerLimits(
            options.scriptMemoryMegabytes != 0 ? options.scriptMemoryMegabytes : ScriptLimits::kDefaultMemoryBudgetMB,
            options.scriptSeconds != 0 ? options.scriptSeconds : ScriptLimits::kDefaultTimeBudgetSeconds);
    // Refused before the engine starts, so a wrong folder leaves no user folder behind.
    const std::string bootProblem = CheckBootScript(data.path);
    if (!bootProblem.empty()) {
        std::fprintf(stderr, "%s\n", bootProblem.c_str());
        return 1;
    }
    // The engine finds the game's files from the working folder.
    if (chdir(data.path.c_str()) != 0) {
        std::fprintf(stderr, "Cannot enter the game data folder %s.\n", data.path.c_str());
        return 1;
    }
    char here[4096];
    // The platform object hands this folder and its sub-folders to the resource framer at start-up.
    if (getcwd(here, sizeof here) != nullptr) Apple_SetBundleResourceDirectory(here);
    GameEngine_SetExeFile(argv[0]);
    // VH_MAX_FRAME_RATE (frames a second, 1 to 1000) makes each pass of the shell's loop last at least its
    // share of a second: the tests that play the story in real time set it, so that a software renderer draws
    // no more frames than the test needs instead of as many as the machine's cores allow.
    if (const char* cap = std::getenv("VH_MAX_FRAME_RATE")) {
        char* end = nullptr;
        const double rate = std::strtod(cap, &end);
        if (end != cap && *end == '\0' && rate >= 1.0 && rate <= 1000.0) {
            gPassPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / rate));
            gEngineLoop = Application_SDL::sEngine.loop;
            Application_SDL::sEngine.loop = &PacedLoop;
        }
    }
    // The engine's start-up makes this build's platform object and game window; the game's scripts run
    // on the script manager.
    Shell_InstallEngineServices();
    const int status = Application_SDL::Run();
    // A shell that could not start (no display, no window) ends as the other refusals do; a game that ran
    // out of descriptors did not run as made, even when it went on to quit by itself.
    if (status < 0) return 1;
    return status == 0 && DescriptorLimit::Reached() ? 1 : status;
}
