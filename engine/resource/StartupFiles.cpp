#include "resource/StartupFiles.h"

#include <string_view>

namespace {

constexpr Symbol kNamedStartupFiles[] = {
    Symbol("project.prop"),         Symbol("tool.prop"),     Symbol("game_prefs.prop"),
    Symbol("project_general.prop"), Symbol("project_gamewindow.prop"), Symbol("project_language.prop"),
    Symbol("_project.lua"),         Symbol("_boot.lua"),
};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != lower[i]) return false;
    return true;
}

bool StartsWith(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && SameLetters(text.substr(0, lower.size()), lower);
}

bool EndsWith(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && SameLetters(text.substr(text.size() - lower.size()), lower);
}

}  // namespace

namespace StartupFiles {

bool IsStartupFileSymbol(const Symbol& symbol) {
    for (const Symbol& named : kNamedStartupFiles)
        if (named == symbol) return true;
    return false;
}

bool IsStartupFileName(const char* text, size_t length) {
    const std::string_view name(text, length);
    if (EndsWith(name, ".lua") || StartsWith(name, "_resdesc_")) return true;
    if (SameLetters(name, "project.prop") || SameLetters(name, "tool.prop") || SameLetters(name, "game_prefs.prop"))
        return true;
    if (StartsWith(name, "project_") && EndsWith(name, ".prop")) return true;
    // The symbol stops at a NUL, as every folder's lookup does.
    return IsStartupFileSymbol(Symbol(String(text, length)));
}

bool IsStartupFileName(const String& name) {
    return IsStartupFileName(name.data(), name.size());
}

}  // namespace StartupFiles
