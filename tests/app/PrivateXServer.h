// An X server of a test's own, of the screen size it asks for (a test server's screen may be smaller or of
// another shape); stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace shelltest {

class PrivateXServer {
public:
    bool Start(int width, int height) {
        int ends[2];
        if (pipe(ends) != 0) return false;
        const std::string fd = std::to_string(ends[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0) {
            mPid = 0;
            close(ends[0]);
            return false;
        }
        // The server writes its display number once it accepts connections.
        char number[32] = {};
        size_t got = 0;
        ssize_t n = 0;
        while (got + 1 < sizeof number && (n = read(ends[0], number + got, sizeof number - 1 - got)) > 0) {
            got += size_t(n);
            if (number[got - 1] == '\n') break;
        }
        close(ends[0]);
        if (got == 0) return false;
        mDisplay = ":" + std::string(number, number + std::strcspn(number, "\n"));
        return true;
    }
    ~PrivateXServer() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        int status = 0;
        waitpid(mPid, &status, 0);
    }
    const std::string& Display() const { return mDisplay; }

private:
    pid_t mPid = 0;
    std::string mDisplay;
};

}  // namespace shelltest
