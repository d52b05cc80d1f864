#pragma once
// Every entry below a folder, by its path relative to the folder: a regular file with its bytes, a symbolic
// link as "link to <target>", anything else with no bytes. Two takes compare equal only when no file was
// made, removed, replaced or changed in between.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace testsupport {

inline std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string bytes = entry.is_symlink() ? "link to " + fs::read_symlink(entry.path()).string() : "";
        if (!entry.is_symlink() && entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries[fs::relative(entry.path(), folder).string()] = bytes;
    }
    return entries;
}

}  // namespace testsupport
