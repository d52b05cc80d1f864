#include "resource/StartupFiles.h"

#include <string_view>

namespace {

constexpr Symbol kNamedStartupFiles[] = {
    Symbol("project.prop"),         Symbol("tool.prop"),     Symbol("game_prefs.prop"),
    Symbol("project_general.prop"), Symbol("project_gamewindow.prop"), Symbol("project_language.prop"),
    Symbol("_project.lua"),         Symbol("_boot.lua"),
};

}  // namespace

namespace StartupFiles {

bool IsStartupFileSymbol(const Symbol& symbol) {
    for (const Symbol& named : kNamedStartupFiles)
        if (named == symbol) return true;
    return false;
}

bool IsStartupFileName(const char* text, size_t length) {
    // Judged on the text a folder would find, which ends at a NUL, as the symbol does.
    const std::string_view whole(text, length);
    const String name(whole.substr(0, whole.find('\0')));
    // Every "_res" name: the framer mounts a set for any of them.
    if (name.EndsWithCaseInsensitive(".lua") || name.StartsWithCaseInsensitive("_res")) return true;
    if (name.IsEquivalentTo("project.prop") || name.IsEquivalentTo("tool.prop") || name.IsEquivalentTo("game_prefs.prop"))
        return true;
    if (name.StartsWithCaseInsensitive("project_") && name.EndsWithCaseInsensitive(".prop")) return true;
    return IsStartupFileSymbol(Symbol(name));
}

bool IsStartupFileName(const String& name) {
    return IsStartupFileName(name.data(), name.size());
}

bool IsResourceSetName(const String& name) {
    const std::string_view whole(name.data(), name.size());
    return String(whole.substr(0, whole.find('\0'))).StartsWithCaseInsensitive("_res");
}

const char* RefusalReason(const String& name) {
    if (IsResourceSetName(name))
        return "a \"_res\" name marks its folder as a resource set's, which the framer mounts; scripts do not write it";
    return "a file start-up reads; scripts do not write it";
}

}  // namespace StartupFiles
