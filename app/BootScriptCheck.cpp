#include "BootScriptCheck.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "script/ScriptManager.h"

namespace {

constexpr char kBootScript[] = "_boot.lua";
constexpr char kDescriptorPrefix[] = "_resdesc_";
// Folder levels searched below the data folder; deeper folders are not game data.
constexpr int kMaxDepth = 16;

bool IsEnciphered(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head && ScriptManager::IsEncipheredScript(head, sizeof head);
}

bool IsDescriptorName(const std::string& name) {
    return name.size() > sizeof kDescriptorPrefix - 1 + 4 && name.compare(0, sizeof kDescriptorPrefix - 1, kDescriptorPrefix) == 0 &&
           name.compare(name.size() - 4, 4, ".lua") == 0;
}

}  // namespace

std::string CheckBootScript(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return "Cannot read the game data folder " + folder + ": " + error.message() + ".";
    bool bootFound = false;
    bool descriptorFound = false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return "Cannot read the game data folder " + folder + ": " + error.message() + ".";
        if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
        if (!it->is_regular_file(error)) continue;
        const std::string name = it->path().filename().string();
        const bool boot = name == kBootScript;
        const bool descriptor = IsDescriptorName(name);
        if (!boot && !descriptor) continue;
        if (!IsEnciphered(it->path()))
            return "Not enciphered: the " + std::string(boot ? "boot script " : "resource descriptor ") +
                   it->path().string() + " (the engine loads only scripts enciphered with vhpack script IN OUT).";
        bootFound = bootFound || boot;
        descriptorFound = descriptorFound || descriptor;
    }
    if (!bootFound && !descriptorFound)
        return "No boot script: " + folder + " holds no " + kBootScript + " and no resource descriptor (" +
               kDescriptorPrefix + "*.lua).";
    return std::string();
}
