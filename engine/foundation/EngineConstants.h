#pragma once

#include <span>
#include <string_view>

#include "foundation/memory/StaticOrder.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

// The engine's key and text constants, for every owner, listed once in EngineConstants.inc.
//
// A key is a `constexpr Symbol` computed from its text while compiling, so it holds its value before any
// constructor runs and no reader can see it unset. A text constant is a `String`, built in its owner's
// construction group (VH_GROUP_<owner> in the .inc). Code passes the constants and never rebuilds a key
// from its text. docs/static-keys.md describes how an owner takes its rows.
#include "foundation/EngineConstants.inc"

// Inside the body of an owner class: its keys as `static constexpr Symbol` members and its texts as
// `static const String` members, declared from the owner's list.
//     class NavCam { public: VH_DECLARE_ENGINE_CONSTANTS(NavCam) ... };
#define VH_ENGINE_CONSTANT_MEMBER_KEY(owner, name, text) static constexpr Symbol name{text};
#define VH_ENGINE_CONSTANT_MEMBER_TEXT(owner, name, text) static const String name;
#define VH_DECLARE_ENGINE_CONSTANTS(owner) \
    VH_CONSTANTS_##owner(VH_ENGINE_CONSTANT_MEMBER_KEY, VH_ENGINE_CONSTANT_MEMBER_TEXT)

// In the owner's source file, at namespace scope: the definitions of its texts, each marked with the
// owner's construction group. Expands to nothing for an owner without texts.
//     VH_DEFINE_ENGINE_TEXTS(Agent)
#define VH_ENGINE_CONSTANT_NO_DEFINITION(owner, name, text)
#define VH_ENGINE_CONSTANT_TEXT_DEFINITION(owner, name, text) \
    VH_STATIC_GROUP(VH_GROUP_##owner) const String owner::name(text);
#define VH_DEFINE_ENGINE_TEXTS(owner) \
    VH_CONSTANTS_##owner(VH_ENGINE_CONSTANT_NO_DEFINITION, VH_ENGINE_CONSTANT_TEXT_DEFINITION)

// The file-level constants, owned by no class: keys here, texts defined in EngineConstants.cpp.
#define VH_ENGINE_CONSTANT_NO_LIST(owner)
#define VH_ENGINE_CONSTANT_FILE_KEY(tag, name, text) inline constexpr Symbol name{text};
#define VH_ENGINE_CONSTANT_FILE_TEXT(tag, name, text) extern const String name;
#define VH_ENGINE_CONSTANT_FILE_DECLARATIONS(tag) \
    VH_CONSTANTS_##tag(VH_ENGINE_CONSTANT_FILE_KEY, VH_ENGINE_CONSTANT_FILE_TEXT)
VH_ENGINE_CONSTANT_LISTS(VH_ENGINE_CONSTANT_NO_LIST, VH_ENGINE_CONSTANT_FILE_DECLARATIONS)

// The key of a class owner's row, found while compiling; a pair that names no key row does not compile.
// For code that needs a key of an owner whose class lies in a folder it may not include (or does not
// declare its members); where the class's members can be reached, use the member.
//     constexpr Symbol kStartVisible = EngineKey("Scene", "kSceneStartVisibilityKey");
void EngineKeyIsNotInTheTable();  // never defined: calling it while compiling is the error
consteval Symbol EngineKey(std::string_view owner, std::string_view name) {
#define VH_ENGINE_KEY_MATCH(o, n, text) \
    if (owner == #o && name == #n) return Symbol(text);
#define VH_ENGINE_KEY_SKIP(o, n, text)
#define VH_ENGINE_KEY_LIST(o) VH_CONSTANTS_##o(VH_ENGINE_KEY_MATCH, VH_ENGINE_KEY_SKIP)
    VH_ENGINE_CONSTANT_LISTS(VH_ENGINE_KEY_LIST, VH_ENGINE_CONSTANT_NO_LIST)
#undef VH_ENGINE_KEY_LIST
#undef VH_ENGINE_KEY_SKIP
#undef VH_ENGINE_KEY_MATCH
    EngineKeyIsNotInTheTable();
    return Symbol();
}

// One row of the table, as listed.
struct EngineConstantRow {
    const char* mOwner;  // the owner class; "" for a file-level constant
    const char* mName;   // as declared; the default phonemes read "smDefaultPhonemes[i]"
    bool mIsKey;         // a key; otherwise a text constant
    const char* mText;
    Symbol mKey;  // a key row's value, computed while compiling; empty for a text row
};

// Every row of every list, in the table's order (each list's keys, then its texts).
std::span<const EngineConstantRow> GetEngineConstantTable();
