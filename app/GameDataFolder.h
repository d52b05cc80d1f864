#pragma once

#include <string>

// Where the game's data folder is: "--data DIR" on the command line, else the environment variable
// VORNHOLM_DATA, else "data/" beside the executable. The first of these that is given is the one used
// (a given folder that does not exist is not passed over for the next).
struct GameDataFolder {
    std::string path;   // empty when the chosen folder does not exist
    std::string tried;  // what was looked for, in words, for the message when none exists
    bool usageError = false;  // "--data" without a folder
};

GameDataFolder FindGameDataFolder(int argc, char** argv, const char* environmentValue, const std::string& executableDir);
