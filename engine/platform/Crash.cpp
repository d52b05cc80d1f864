#include "platform/Crash.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/posix/CrashHandler.h"

namespace Crash {
namespace {

constexpr size_t kDumpsKept = 3;

String& UserFolderOverride() {
    static String folder;
    return folder;
}
bool& UserFolderSet() {
    static bool set = false;
    return set;
}

std::string WithSlash(const char* folder) {
    std::string text = folder != nullptr ? folder : "";
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

// Makes `path` and its missing parents, each new one private to the user.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return true;
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EndsWithDump(const char* name) {
    const size_t length = std::strlen(name);
    return length > 4 && std::strcmp(name + length - 4, ".dmp") == 0;
}

}  // namespace

String GetUserFolder() {
    if (UserFolderSet()) return UserFolderOverride();
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return String((WithSlash(data) + "Vornholm/").c_str());
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return String((WithSlash(home) + ".local/share/Vornholm/").c_str());
    return String();
}

void SetUserFolder(const String& folder) {
    UserFolderOverride() = String(WithSlash(folder.c_str()).c_str());
    UserFolderSet() = true;
}

void PruneCrashDumpsIn(const String& dumpFolder) {
    const std::string folder = WithSlash(dumpFolder.c_str());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    // Newest second first; an equal second goes after the entries already there, so listing order holds.
    std::multimap<long long, std::string, std::greater<long long>> dumps;
    while (const dirent* entry = readdir(dir)) {
        if (!EndsWithDump(entry->d_name)) continue;
        const std::string path = folder + entry->d_name;
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        dumps.emplace(static_cast<long long>(info.st_mtim.tv_sec), path);
    }
    closedir(dir);
    size_t rank = 0;
    for (const auto& [seconds, path] : dumps) {
        (void)seconds;
        if (rank++ < kDumpsKept) continue;
        std::remove(path.c_str());
    }
}

bool InitializeCrashHandlersIn(const String& userFolder, bool debuggerActive) {
    const std::string dumps = WithSlash(userFolder.c_str()) + "Dumps/";
    PruneCrashDumpsIn(String(dumps.c_str()));
    MakeFolders(dumps);
    chmod(dumps.c_str(), 0700);
    if (debuggerActive) return false;
    return Apple_InitializeBreakpad(dumps.c_str());
}

void PruneCrashDumps() {
    PruneCrashDumpsIn(String((WithSlash(GetUserFolder().c_str()) + "Dumps/").c_str()));
}

void InitializeCrashHandlers() {
    InitializeCrashHandlersIn(GetUserFolder(), CrashHandler::IsDebuggerActive());
}

}  // namespace Crash

bool Apple_InitializeBreakpad(const char* folder) {
    return CrashHandler::Install(folder);
}
