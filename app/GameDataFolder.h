#pragma once

#include <string>

// The shell's command line: "--data DIR" (or "--data=DIR") names the game's data folder;
// "--allow-compiled-scripts" lets the game's compiled Lua chunks load; "--disk-budget-mb N" and
// "--disk-budget-files N" (or "=N") set what the game's user folders may hold, and
// "--script-memory-budget-mb N" and "--script-time-budget-seconds N" what its scripts may hold and how long
// they may run without waiting: limits the game's own preferences may lower but not raise; "--help" or "-h"
// asks for the usage. Anything else is refused with one
// line that names it.
struct ShellOptions {
    enum Action { kRun, kHelp, kRefuse };
    Action action = kRun;
    std::string dataFolder;  // the folder given with --data; empty when none was given
    bool allowCompiledScripts = false;
    int diskBudgetMegabytes = 0;  // 0: not given (the engine's default)
    int diskBudgetFiles = 0;
    int scriptMemoryMegabytes = 0;  // 0: not given (the engine's default)
    int scriptSeconds = 0;
    std::string refusal;     // for kRefuse: what was wrong, naming the argument
};

ShellOptions ParseShellOptions(int argc, char** argv);

// The usage text printed by --help.
std::string ShellUsage(const char* program);

// Where the game's data folder is: the folder given with --data, else the environment variable
// VORNHOLM_DATA, else "data/" beside the executable. The first of these that is given is the one used
// (a given folder that does not exist is not passed over for the next).
struct GameDataFolder {
    std::string path;   // empty when the chosen path is not a usable folder
    std::string problem;  // when path is empty: one line saying what was looked for and what is wrong
};

GameDataFolder FindGameDataFolder(const ShellOptions& options, const char* environmentValue,
                                  const std::string& executableDir);
