#include "resource/StartupFiles.h"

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
    const String name(text, length);
    if (name.EndsWithCaseInsensitive(".lua") || name.StartsWithCaseInsensitive("_resdesc_")) return true;
    if (name.IsEquivalentTo("project.prop") || name.IsEquivalentTo("tool.prop") || name.IsEquivalentTo("game_prefs.prop"))
        return true;
    if (name.StartsWithCaseInsensitive("project_") && name.EndsWithCaseInsensitive(".prop")) return true;
    // The symbol stops at a NUL, as every folder's lookup does.
    return IsStartupFileSymbol(Symbol(name));
}

bool IsStartupFileName(const String& name) {
    return IsStartupFileName(name.data(), name.size());
}

}  // namespace StartupFiles
