#include "GameDataFolder.h"

#include <sys/stat.h>

#include <cstring>

namespace {
constexpr char kDataOption[] = "--data";
constexpr char kAllowCompiledOption[] = "--allow-compiled-scripts";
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
           " [--data DIR] [--allow-compiled-scripts]\n"
           "Runs the game whose data folder is DIR.\n"
           "\n"
           "  --data DIR, --data=DIR    the game's data folder (else $VORNHOLM_DATA, else data/ beside the\n"
           "                            executable)\n"
           "  --allow-compiled-scripts  let the game's compiled Lua chunks load (off by default: Lua\n"
           "                            does not check a compiled chunk, and a crafted one can take over\n"
           "                            the game; allow them only for a game you trust)\n"
           "  -h, --help                print this text and exit\n"
           "\n"
           "Environment: VORNHOLM_DATA (the data folder when --data is not given), VORNHOLM_VERBOSE=1 (show\n"
           "the engine's notices about parts that are not built yet).\n";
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
