#include "script/ScriptPatterns.h"

#include <lua.hpp>
#include <string.h>

#include <cctype>
#include <cstdint>
#include <cstddef>
#include <cstring>

#include "script/ScriptLimits.h"

// Lua errors unwind these frames with longjmp: nothing here has a destructor.
namespace {

constexpr char kEscape = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;
// Nesting of the matcher's own calls (captures, repetitions, optional items) before "pattern too complex".
constexpr int kMaxMatchDepth = 200;
constexpr ptrdiff_t kOpenCapture = -1;
constexpr ptrdiff_t kPositionCapture = -2;

struct Capture {
    const char* mpStart;
    ptrdiff_t mLength;  // or kOpenCapture, kPositionCapture
};

struct MatchState {
    lua_State* mpL;
    const char* mpSubject;
    const char* mpSubjectEnd;
    const char* mpPatternEnd;
    int mDepthLeft;
    int mLevel;  // captures opened so far
    unsigned mSteps;
    Capture mCaptures[kMaxCaptures];
};

void Begin(MatchState& ms, lua_State* L, const char* subject, size_t subjectLength, const char* pattern,
           size_t patternLength) {
    ms.mpL = L;
    ms.mpSubject = subject;
    ms.mpSubjectEnd = subject + subjectLength;
    ms.mpPatternEnd = pattern + patternLength;
    ms.mSteps = 0;
}

// Each attempt at a position starts without captures and with the whole depth.
void Restart(MatchState& ms) {
    ms.mLevel = 0;
    ms.mDepthLeft = kMaxMatchDepth;
}

// Counts work: one step for each item tried, subject byte scanned or replacement byte copied (a compare of
// many bytes counts one step for each kBytesPerStep).
constexpr size_t kBytesPerStep = 256;

void Step(MatchState& ms) {
    if (++ms.mSteps < ScriptPatterns::kStepsPerCheck) return;
    ms.mSteps = 0;
    ScriptLimits::CheckLongCall(ms.mpL);
}

void Steps(MatchState& ms, size_t steps) {
    constexpr unsigned kCheck = ScriptPatterns::kStepsPerCheck;
    ms.mSteps += static_cast<unsigned>(steps < kCheck ? steps : kCheck);
    if (ms.mSteps < kCheck) return;
    ms.mSteps = 0;
    ScriptLimits::CheckLongCall(ms.mpL);
}

int Byte(const char* p) {
    return static_cast<unsigned char>(*p);
}

// The end of the single-character item that starts at p (a class, a set or one character).
const char* ItemEnd(MatchState& ms, const char* p) {
    const char c = *p++;
    if (c == kEscape) {
        if (p == ms.mpPatternEnd) luaL_error(ms.mpL, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms.mpPatternEnd && *p == '^') ++p;
        // The first member is taken whatever it is, so "[]]" is the set of "]".
        do {
            if (p == ms.mpPatternEnd) luaL_error(ms.mpL, "malformed pattern (missing ']')");
            const char member = *p++;
            if (member == kEscape && p < ms.mpPatternEnd) ++p;
        } while (p == ms.mpPatternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// The character classes of every byte, as the C library's classification functions give them (called once:
// in C++ each is a function call, which cost the matcher a fifth of its time).
enum ClassBit : uint16_t {
    kAlpha = 1 << 0,
    kControl = 1 << 1,
    kDigit = 1 << 2,
    kGraphic = 1 << 3,
    kLower = 1 << 4,
    kPunctuation = 1 << 5,
    kSpace = 1 << 6,
    kUpper = 1 << 7,
    kAlphanumeric = 1 << 8,
    kHexDigit = 1 << 9,
    kZero = 1 << 10,
};

struct ClassTable {
    uint16_t mBits[256];
    ClassTable() {
        for (int c = 0; c < 256; ++c) {
            mBits[c] = static_cast<uint16_t>(
                (std::isalpha(c) ? kAlpha : 0) | (std::iscntrl(c) ? kControl : 0) | (std::isdigit(c) ? kDigit : 0) |
                (std::isgraph(c) ? kGraphic : 0) | (std::islower(c) ? kLower : 0) |
                (std::ispunct(c) ? kPunctuation : 0) | (std::isspace(c) ? kSpace : 0) |
                (std::isupper(c) ? kUpper : 0) | (std::isalnum(c) ? kAlphanumeric : 0) |
                (std::isxdigit(c) ? kHexDigit : 0) | (c == 0 ? kZero : 0));
        }
    }
};

const ClassTable& Classes() {
    static const ClassTable table;
    return table;
}

// The class a letter names ("a" for "%a" and so on, either case), 0 for any other character.
uint16_t ClassOfLetter(int letter) {
    switch (letter | 0x20) {
        case 'a': return kAlpha;
        case 'c': return kControl;
        case 'd': return kDigit;
        case 'g': return kGraphic;
        case 'l': return kLower;
        case 'p': return kPunctuation;
        case 's': return kSpace;
        case 'u': return kUpper;
        case 'w': return kAlphanumeric;
        case 'x': return kHexDigit;
        case 'z': return kZero;
        default: return 0;
    }
}

// Whether c is in the class named by the letter ("%a" and so on; an upper-case letter is the complement).
// Any other character stands for itself.
bool InClass(int c, int letter) {
    const uint16_t wanted = ClassOfLetter(letter);
    if (wanted == 0 || !((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return letter == c;
    const bool in = (Classes().mBits[c] & wanted) != 0;
    return letter <= 'Z' ? !in : in;
}

// Whether c is in the set from '[' at `open` to its ']' at `close`.
bool InSet(int c, const char* open, const char* close) {
    const char* p = open + 1;
    bool wanted = true;
    if (*p == '^') {
        wanted = false;
        ++p;
    }
    for (; p < close; ++p) {
        if (*p == kEscape) {
            ++p;
            if (InClass(c, Byte(p))) return wanted;
        } else if (p[1] == '-' && p + 2 < close) {
            if (Byte(p) <= c && c <= Byte(p + 2)) return wanted;
            p += 2;
        } else if (Byte(p) == c) {
            return wanted;
        }
    }
    return !wanted;
}

// Whether the subject character at s matches the item from p to its end.
bool ItemMatches(const MatchState& ms, const char* s, const char* p, const char* end) {
    if (s >= ms.mpSubjectEnd) return false;
    const int c = Byte(s);
    switch (*p) {
        case '.': return true;
        case kEscape: return InClass(c, Byte(p + 1));
        case '[': return InSet(c, p, end - 1);
        default: return Byte(p) == c;
    }
}

const char* MatchAt(MatchState& ms, const char* s, const char* p);

// "%bxy" at p (past "%b"): a run from x to its balancing y.
const char* MatchBalanced(MatchState& ms, const char* s, const char* p) {
    if (p + 1 >= ms.mpPatternEnd) luaL_error(ms.mpL, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms.mpSubjectEnd || *s != *p) return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < ms.mpSubjectEnd) {
        Step(ms);
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// The longest run of the item that lets the rest match, trying shorter runs down to none.
const char* MatchGreedy(MatchState& ms, const char* s, const char* p, const char* end) {
    ptrdiff_t count = 0;
    while (ItemMatches(ms, s + count, p, end)) {
        Step(ms);
        ++count;
    }
    for (; count >= 0; --count) {
        Step(ms);
        if (const char* rest = MatchAt(ms, s + count, end + 1)) return rest;
    }
    return nullptr;
}

// The shortest run of the item that lets the rest match.
const char* MatchLazy(MatchState& ms, const char* s, const char* p, const char* end) {
    for (;;) {
        Step(ms);
        if (const char* rest = MatchAt(ms, s, end + 1)) return rest;
        if (!ItemMatches(ms, s, p, end)) return nullptr;
        ++s;
    }
}

const char* OpenCapture(MatchState& ms, const char* s, const char* p, ptrdiff_t kind) {
    if (ms.mLevel >= kMaxCaptures) luaL_error(ms.mpL, "too many captures");
    ms.mCaptures[ms.mLevel] = Capture{s, kind};
    ++ms.mLevel;
    const char* rest = MatchAt(ms, s, p);
    if (!rest) --ms.mLevel;
    return rest;
}

const char* CloseCapture(MatchState& ms, const char* s, const char* p) {
    int open = ms.mLevel - 1;
    while (open >= 0 && ms.mCaptures[open].mLength != kOpenCapture) --open;
    if (open < 0) luaL_error(ms.mpL, "invalid pattern capture");
    ms.mCaptures[open].mLength = s - ms.mCaptures[open].mpStart;
    const char* rest = MatchAt(ms, s, p);
    if (!rest) ms.mCaptures[open].mLength = kOpenCapture;
    return rest;
}

// "%1" to "%9": the text of a closed capture again.
const char* MatchBackReference(MatchState& ms, const char* s, int digit) {
    const int index = digit - '1';
    if (index < 0 || index >= ms.mLevel || ms.mCaptures[index].mLength == kOpenCapture)
        luaL_error(ms.mpL, "invalid capture index %%%d", index + 1);
    const ptrdiff_t length = ms.mCaptures[index].mLength;
    // A position capture has no text: it never matches again.
    if (length < 0 || ms.mpSubjectEnd - s < length) return nullptr;
    Steps(ms, static_cast<size_t>(length) / kBytesPerStep);
    const bool same = std::memcmp(ms.mCaptures[index].mpStart, s, static_cast<size_t>(length)) == 0;
    return same ? s + length : nullptr;
}

// Where a match of the pattern from p, starting at subject position s, ends; null when there is none.
const char* MatchAt(MatchState& ms, const char* s, const char* p) {
    if (ms.mDepthLeft-- == 0) luaL_error(ms.mpL, "pattern too complex");
    for (;;) {
        Step(ms);
        if (p == ms.mpPatternEnd) break;
        if (*p == '(') {
            s = p + 1 < ms.mpPatternEnd && p[1] == ')' ? OpenCapture(ms, s, p + 2, kPositionCapture)
                                                       : OpenCapture(ms, s, p + 1, kOpenCapture);
            break;
        }
        if (*p == ')') {
            s = CloseCapture(ms, s, p + 1);
            break;
        }
        if (*p == '$' && p + 1 == ms.mpPatternEnd) {
            if (s != ms.mpSubjectEnd) s = nullptr;
            break;
        }
        if (*p == kEscape && p + 1 < ms.mpPatternEnd) {
            const char next = p[1];
            if (next == 'b') {
                s = MatchBalanced(ms, s, p + 2);
                if (!s) break;
                p += 4;
                continue;
            }
            if (next == 'f') {
                p += 2;
                if (p == ms.mpPatternEnd || *p != '[')
                    luaL_error(ms.mpL, "missing '[' after '%%f' in pattern");
                const char* end = ItemEnd(ms, p);
                const int before = s == ms.mpSubject ? 0 : Byte(s - 1);
                const int at = s < ms.mpSubjectEnd ? Byte(s) : 0;
                if (InSet(before, p, end - 1) || !InSet(at, p, end - 1)) {
                    s = nullptr;
                    break;
                }
                p = end;
                continue;
            }
            if (next >= '0' && next <= '9') {
                s = MatchBackReference(ms, s, Byte(p + 1));
                if (!s) break;
                p += 2;
                continue;
            }
        }
        // A single-character item, perhaps repeated.
        const char* end = ItemEnd(ms, p);
        const bool here = ItemMatches(ms, s, p, end);
        const char repeat = end < ms.mpPatternEnd ? *end : '\0';
        if (repeat == '?') {
            if (here) {
                if (const char* rest = MatchAt(ms, s + 1, end + 1)) {
                    s = rest;
                    break;
                }
            }
            p = end + 1;
            continue;
        }
        if (repeat == '+') {
            s = here ? MatchGreedy(ms, s + 1, p, end) : nullptr;
            break;
        }
        if (repeat == '*') {
            s = MatchGreedy(ms, s, p, end);
            break;
        }
        if (repeat == '-') {
            s = MatchLazy(ms, s, p, end);
            break;
        }
        if (!here) {
            s = nullptr;
            break;
        }
        ++s;
        p = end;
    }
    ++ms.mDepthLeft;
    return s;
}

// Pushes capture i of a match from s to e (without captures, index 0 is the whole match).
void PushCapture(MatchState& ms, int i, const char* s, const char* e) {
    if (i >= ms.mLevel) {
        if (i != 0) luaL_error(ms.mpL, "invalid capture index");
        lua_pushlstring(ms.mpL, s, static_cast<size_t>(e - s));
        return;
    }
    const Capture& capture = ms.mCaptures[i];
    if (capture.mLength == kOpenCapture) luaL_error(ms.mpL, "unfinished capture");
    if (capture.mLength == kPositionCapture)
        lua_pushinteger(ms.mpL, static_cast<lua_Integer>(capture.mpStart - ms.mpSubject + 1));
    else
        lua_pushlstring(ms.mpL, capture.mpStart, static_cast<size_t>(capture.mLength));
}

// Pushes every capture, or the whole match when there are none and s is given; their count.
int PushCaptures(MatchState& ms, const char* s, const char* e) {
    const int count = ms.mLevel == 0 && s ? 1 : ms.mLevel;
    luaL_checkstack(ms.mpL, count, "too many captures");
    for (int i = 0; i < count; ++i) PushCapture(ms, i, s, e);
    return count;
}

// A position argument: negative counts from the end; 0 and below the start give 0.
size_t Position(lua_Integer position, size_t length) {
    if (position >= 0) return static_cast<size_t>(position);
    const size_t back = static_cast<size_t>(0) - static_cast<size_t>(position);
    return back > length ? 0 : length - back + 1;
}

bool HasSpecials(const char* p, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (p[i] != '\0' && std::strchr(kSpecials, p[i]) != nullptr) return true;
    return false;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &subjectLength);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    size_t init = Position(luaL_optinteger(L, 3, 1), subjectLength);
    if (init < 1) {
        init = 1;
    } else if (init > subjectLength + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !HasSpecials(pattern, patternLength))) {
        // memmem searches in linear time.
        const char* from = subject + init - 1;
        const void* found =
            patternLength == 0 ? from : memmem(from, subjectLength - init + 1, pattern, patternLength);
        if (found) {
            const size_t start = static_cast<size_t>(static_cast<const char*>(found) - subject);
            lua_pushinteger(L, static_cast<lua_Integer>(start + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(start + patternLength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    MatchState ms;
    Begin(ms, L, subject, subjectLength, pattern, patternLength);
    const char* from = subject + init - 1;
    do {
        Restart(ms);
        if (const char* end = MatchAt(ms, from, pattern)) {
            if (!find) return PushCaptures(ms, from, end);
            lua_pushinteger(L, static_cast<lua_Integer>(from - subject + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(end - subject));
            return PushCaptures(ms, nullptr, nullptr) + 2;
        }
    } while (from++ < ms.mpSubjectEnd && !anchored);
    lua_pushnil(L);
    return 1;
}

// The iterator of gmatch: upvalues subject, pattern and the position to go on from.
int GMatchNext(lua_State* L) {
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &subjectLength);
    const char* pattern = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    MatchState ms;
    Begin(ms, L, subject, subjectLength, pattern, patternLength);
    const char* from = subject + lua_tointeger(L, lua_upvalueindex(3));
    for (; from <= ms.mpSubjectEnd; ++from) {
        Restart(ms);
        if (const char* end = MatchAt(ms, from, pattern)) {
            // An empty match moves on by one, so the next call cannot find it again.
            lua_Integer next = end - subject;
            if (end == from) ++next;
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(ms, from, end);
        }
    }
    return 0;
}

// Appends the replacement string for a match from s to e: "%0" the match, "%1" to "%9" its captures, "%%".
void AppendReplacementText(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e) {
    lua_State* L = ms.mpL;
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        Step(ms);
        if (text[i] != kEscape) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;
        const char c = i < length ? text[i] : '\0';
        if (c == kEscape) {
            luaL_addchar(&buffer, c);
        } else if (c == '0') {
            luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
        } else if (c >= '1' && c <= '9') {
            PushCapture(ms, c - '1', s, e);
            luaL_addvalue(&buffer);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
    }
}

// Appends what replaces a match from s to e, by the kind of the replacement argument.
void AppendReplacement(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e, int kind) {
    lua_State* L = ms.mpL;
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        AppendReplacementText(ms, buffer, s, e);
        return;
    }
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = PushCaptures(ms, s, e);
        lua_call(L, count, 1);
    } else {
        PushCapture(ms, 0, s, e);
        lua_gettable(L, 3);
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the match as it was.
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&buffer);
}

}  // namespace

namespace ScriptPatterns {

int Find(lua_State* L) {
    return FindOrMatch(L, true);
}

int Match(lua_State* L) {
    return FindOrMatch(L, false);
}

int GMatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &ScriptLimits::Entered<&GMatchNext>, 3);
    return 1;
}

int GSub(lua_State* L) {
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &subjectLength);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    // A negative count is no bound (the library reads it unsigned).
    const lua_Integer given = luaL_optinteger(L, 4, static_cast<lua_Integer>(subjectLength) + 1);
    const size_t most = given < 0 ? SIZE_MAX : static_cast<size_t>(given);
    const bool usable =
        kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE;
    luaL_argcheck(L, usable, 3, "string/function/table expected");
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    MatchState ms;
    Begin(ms, L, subject, subjectLength, pattern, patternLength);
    const char* s = subject;
    size_t count = 0;
    while (count < most) {
        Restart(ms);
        const char* end = MatchAt(ms, s, pattern);
        if (end) {
            ++count;
            AppendReplacement(ms, buffer, s, end, kind);
        }
        if (end && end > s) {
            s = end;
        } else if (s < ms.mpSubjectEnd) {
            luaL_addchar(&buffer, *s++);
        } else {
            break;
        }
        if (anchored) break;
    }
    luaL_addlstring(&buffer, s, static_cast<size_t>(ms.mpSubjectEnd - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, static_cast<lua_Integer>(count));
    return 2;
}

void Install(lua_State* L) {
    const luaL_Reg functions[] = {{"find", &ScriptLimits::Entered<&Find>},
                                  {"match", &ScriptLimits::Entered<&Match>},
                                  {"gmatch", &ScriptLimits::Entered<&GMatch>},
                                  {"gsub", &ScriptLimits::Entered<&GSub>}};
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, -1)) {
        for (const luaL_Reg& function : functions) {
            lua_pushcfunction(L, function.func);
            lua_setfield(L, -2, function.name);
        }
    }
    lua_pop(L, 1);
}

}  // namespace ScriptPatterns
