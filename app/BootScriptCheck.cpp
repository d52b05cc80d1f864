#include "BootScriptCheck.h"

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "resource/ResourceDirectory_Posix.h"
#include "script/ScriptManager.h"

namespace {

constexpr char kBootScript[] = "_boot.lua";
constexpr char kDescriptorPrefix[] = "_resdesc_";
// Folder levels searched below the data folder; deeper folders are not game data.
constexpr int kMaxDepth = 16;

// Scripts larger than this are only checked for the enciphered form, not compiled.
constexpr std::uintmax_t kMaxCompiledCheck = 64u << 20;

// The empty text when the script would load, else "not enciphered" or "damaged: ...".
std::string CheckScript(const std::filesystem::path& file, std::uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "damaged: cannot be read";
    std::string bytes(size > kMaxCompiledCheck ? 4 : static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<size_t>(in.gcount()) != bytes.size()) return "damaged: cannot be read";
    if (size > kMaxCompiledCheck)
        return ScriptManager::IsEncipheredScript(bytes.data(), bytes.size()) ? std::string() : "not enciphered";
    return ScriptManager::CheckEncipheredScript(bytes.data(), bytes.size()).c_str();
}

bool IsDescriptorName(const std::string& name) {
    return name.size() > sizeof kDescriptorPrefix - 1 + 4 && name.compare(0, sizeof kDescriptorPrefix - 1, kDescriptorPrefix) == 0 &&
           name.compare(name.size() - 4, 4, ".lua") == 0;
}

// The engine opens a file by its full path (the folder's, as the working folder gives it, and the name) of
// at most ResourceDirectory_Posix::kMaxFullPath bytes and refuses a longer one: a start file beyond that
// would leave the game running nothing and saying nothing.
std::string PathTooLong(const std::string& what, size_t length) {
    return "Path too long: " + what + " has a path of " + std::to_string(length) +
           " bytes; the engine opens files by paths of at most " +
           std::to_string(ResourceDirectory_Posix::kMaxFullPath) + " bytes.";
}

}  // namespace

std::string CheckBootScript(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The path the engine will see: the folder with links resolved (the working folder's own path).
    const fs::path root = fs::canonical(folder, error);
    if (error) return "Cannot read the game data folder " + folder + ": " + error.message() + ".";
    if (root.native().size() + 1 > ResourceDirectory_Posix::kMaxFullPath)
        return PathTooLong("the game data folder " + folder, root.native().size());
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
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
        const std::string what = std::string(boot ? "the boot script " : "the resource descriptor ") + it->path().string();
        const size_t length = it->path().native().size();
        if (length > ResourceDirectory_Posix::kMaxFullPath) return PathTooLong(what, length);
        const std::string problem = CheckScript(it->path(), it->file_size(error));
        if (problem == "not enciphered")
            return "Not enciphered: " + what + " (the engine loads only scripts enciphered with vhpack script IN OUT).";
        if (problem == "compiled chunk")
            return "Compiled chunk: " + what + " is not loaded (" + ScriptManager::kCompiledChunksRefusal +
                   ").";
        if (!problem.empty()) return "Damaged: " + what + " does not load (" + problem + ").";
        bootFound = bootFound || boot;
        descriptorFound = descriptorFound || descriptor;
    }
    if (!bootFound && !descriptorFound)
        return "No boot script: " + folder + " holds no " + kBootScript + " and no resource descriptor (" +
               kDescriptorPrefix + "*.lua).";
    return std::string();
}
