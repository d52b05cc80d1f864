// The game shell: finds the game's data folder, then runs the engine in its window until it is closed.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/GameEngineEntry.h"
#include "GameDataFolder.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"

namespace {
std::string ExecutableFolder(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0 ? argv0 : "");
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}
}  // namespace

int main(int argc, char** argv) {
    const GameDataFolder data = FindGameDataFolder(argc, argv, std::getenv("VORNHOLM_DATA"), ExecutableFolder(argv[0]));
    if (data.usageError) {
        std::fprintf(stderr, "usage: %s [--data DIR]\n", argv[0]);
        return 2;
    }
    if (data.path.empty()) {
        std::fprintf(stderr, "No game data folder: looked for %s.\n", data.tried.c_str());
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
    // The engine's start-up makes this build's platform object and game window; the game's scripts run
    // on the script manager.
    Shell_InstallEngineServices();
    return Application_SDL::Run();
}
