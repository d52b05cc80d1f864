#include "GameDataFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "resource/UserFolderBudget.h"
#include "script/ScriptLimits.h"

namespace {
constexpr char kDataOption[] = "--data";
constexpr char kAllowCompiledOption[] = "--allow-compiled-scripts";

// The value of a numeric option, "--name N" or "--name=N", when `argument` is that option: 1 when it was
// read within [low, high], -1 (with the refusal) when it is missing or not such a number, 0 when the argument
// is another option.
int ReadNumberOption(int argc, char** argv, int& i, const char* option, int low, int high, int& value,
                     std::string& refusal) {
    const char* argument = argv[i];
    const size_t length = std::strlen(option);
    const char* text = nullptr;
    if (std::strcmp(argument, option) == 0) {
        if (i + 1 < argc) text = argv[++i];
    } else if (std::strncmp(argument, option, length) == 0 && argument[length] == '=') {
        text = argument + length + 1;
    } else {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long number = text != nullptr && *text >= '0' && *text <= '9' ? std::strtol(text, &end, 10) : -1;
    if (end == nullptr || *end != '\0' || errno != 0 || number < low || number > high) {
        refusal = std::string("option ") + option + " needs a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high);
        return -1;
    }
    value = static_cast<int>(number);
    return 1;
}
}  // namespace

ShellOptions ParseShellOptions(int argc, char** argv) {
    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.action = ShellOptions::kHelp;
            return options;
        }
        if (std::strcmp(argument, kAllowCompiledOption) == 0) {
            options.allowCompiledScripts = true;
            continue;
        }
        // The player's limits: what the game's user folders may hold, and its scripts' memory and time.
        const struct {
            const char* mOption;
            int mLow, mHigh;
            int& mValue;
        } limits[] = {
            {UserFolderBudget::kBytesOption, UserFolderBudget::kMinMegabytes, UserFolderBudget::kMaxMegabytes,
             options.diskBudgetMegabytes},
            {UserFolderBudget::kFilesOption, UserFolderBudget::kMinFiles, UserFolderBudget::kMaxFiles,
             options.diskBudgetFiles},
            {ScriptLimits::kMemoryBudgetOption, ScriptLimits::kMinMemoryBudgetMB, ScriptLimits::kMaxMemoryBudgetMB,
             options.scriptMemoryMegabytes},
            {ScriptLimits::kTimeBudgetOption, ScriptLimits::kMinTimeBudgetSeconds, ScriptLimits::kMaxTimeBudgetSeconds,
             options.scriptSeconds},
        };
        int read = 0;
        for (const auto& limit : limits) {
            read = ReadNumberOption(argc, argv, i, limit.mOption, limit.mLow, limit.mHigh, limit.mValue, options.refusal);
            if (read != 0) break;
        }
        if (read < 0) {
            options.action = ShellOptions::kRefuse;
            return options;
        }
        if (read > 0) continue;
        const size_t dataLength = sizeof kDataOption - 1;
        if (std::strcmp(argument, kDataOption) == 0) {
            if (i + 1 >= argc) {
                options.action = ShellOptions::kRefuse;
                options.refusal = "option --data needs a folder";
                return options;
            }
            options.dataFolder = argv[++i];
        } else if (std::strncmp(argument, kDataOption, dataLength) == 0 && argument[dataLength] == '=') {
            options.dataFolder = argument + dataLength + 1;
        } else {
            options.action = ShellOptions::kRefuse;
            options.refusal = argument[0] == '-' ? std::string("unknown option ") + argument
                                                 : std::string("unexpected argument ") + argument;
            return options;
        }
        if (options.dataFolder.empty()) {
            options.action = ShellOptions::kRefuse;
            options.refusal = "option --data needs a folder";
            return options;
        }
    }
    return options;
}

std::string ShellUsage(const char* program) {
    return std::string("usage: ") + program +
           " [--data DIR] [--allow-compiled-scripts] [--disk-budget-mb N] [--disk-budget-files N]\n"
           "       [--script-memory-budget-mb N] [--script-time-budget-seconds N]\n"
           "Runs the game whose data folder is DIR.\n"
           "\n"
           "  --data DIR, --data=DIR    the game's data folder (else $VORNHOLM_DATA, else data/ beside the\n"
           "                            executable)\n"
           "  --allow-compiled-scripts  let the game's compiled Lua chunks load (off by default: Lua\n"
           "                            does not check a compiled chunk, and a crafted one can take over\n"
           "                            the game; allow them only for a game you trust)\n"
           "  --disk-budget-mb N        what the game's user folders (saves, preferences, downloads) may\n"
           "                            hold, in megabytes, 1 to 16384 (default 2048); the game's own\n"
           "                            preferences may lower it, never raise it\n"
           "  --disk-budget-files N     the same in files and folders, 10 to 100000 (default 10000)\n"
           "  --script-memory-budget-mb N\n"
           "                            what the game's scripts may hold, in megabytes, 16 to 2048\n"
           "                            (default 512); the game's own preferences may lower it, never\n"
           "                            raise it\n"
           "  --script-time-budget-seconds N\n"
           "                            how long the game's scripts may run without waiting before they\n"
           "                            are stopped, 1 to 60 (default 10); the game may lower it\n"
           "  -h, --help                print this text and exit\n"
           "\n"
           "Environment: VORNHOLM_DATA (the data folder when --data is not given), VORNHOLM_VERBOSE=1 (copy\n"
           "the engine console's lines to the standard error: what the engine loads and reports, and a notice\n"
           "for each part a program was built without).\n";
}

GameDataFolder FindGameDataFolder(const ShellOptions& options, const char* environmentValue,
                                  const std::string& executableDir) {
    GameDataFolder result;
    std::string candidate;
    std::string tried;
    if (!options.dataFolder.empty()) {
        candidate = options.dataFolder;
        tried = "the folder given with --data (" + candidate + ")";
    } else if (environmentValue != nullptr && environmentValue[0] != '\0') {
        candidate = environmentValue;
        tried = "the folder in VORNHOLM_DATA (" + candidate + ")";
    } else {
        candidate = executableDir + "/data";
        tried = "no --data and no VORNHOLM_DATA, so data/ beside the executable (" + candidate + ")";
    }
    struct stat info{};
    if (stat(candidate.c_str(), &info) != 0) {
        result.problem = "No game data folder: looked for " + tried + ".";
    } else if (!S_ISDIR(info.st_mode)) {
        result.problem = "Not a folder: " + tried + " is a file, not a game data folder.";
    } else {
        result.path = candidate;
    }
    return result;
}
