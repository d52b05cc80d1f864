#include "GameDataFolder.h"

#include <sys/stat.h>

#include <cstring>

namespace {
bool IsFolder(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

GameDataFolder FindGameDataFolder(int argc, char** argv, const char* environmentValue, const std::string& executableDir) {
    GameDataFolder result;
    std::string candidate;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0) {
            if (i + 1 >= argc) {
                result.usageError = true;
                return result;
            }
            candidate = argv[i + 1];
            result.tried = "the folder given with --data (" + candidate + ")";
        }
    }
    if (candidate.empty() && environmentValue != nullptr && environmentValue[0] != '\0') {
        candidate = environmentValue;
        result.tried = "the folder in VORNHOLM_DATA (" + candidate + ")";
    }
    if (candidate.empty()) {
        candidate = executableDir + "/data";
        result.tried = "no --data and no VORNHOLM_DATA, so data/ beside the executable (" + candidate + ")";
    }
    if (IsFolder(candidate)) result.path = candidate;
    return result;
}
