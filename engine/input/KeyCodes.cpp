#include "input/KeyCodes.h"

namespace {

bool InRange(int value, int first, int last) { return value >= first && value <= last; }

// Virtual keys whose input code is the same number, in both directions.
bool SameNumberBothWays(int code) {
    return code == 8 || code == 9 || code == 12 || code == 13 || InRange(code, 16, 20) || code == 27 ||
           InRange(code, 32, 40) || code == 42 || InRange(code, 44, 57) || InRange(code, 65, 90) ||
           InRange(code, 96, 105) || InRange(code, 112, 123) || code == 144 || code == 145 ||
           InRange(code, 160, 183) || InRange(code, 186, 192) || InRange(code, 219, 222);
}

struct MacFunctionKey {
    int mCharacter;
    int mCode;
};

constexpr MacFunctionKey kMacFunctionKeys[] = {
    {0xF700, 38},  {0xF701, 40},  {0xF702, 37},  {0xF703, 39},  {0xF727, 45},  {0xF728, 46},
    {0xF729, 36},  {0xF72B, 35},  {0xF72C, 33},  {0xF72D, 34},  {0xF72E, 42},  {0xF72F, 145},
    {0xF730, 19},
};

}  // namespace

int WinVKeyToInputCode(int vkey) {
    if (vkey == 1) return 0x1080;
    if (vkey == 2) return 0x1081;
    if (vkey == 4) return 770;
    if (vkey == 223) return 192;
    // 91-93 (the Windows and application keys) translate although they do not translate back.
    if (SameNumberBothWays(vkey) || InRange(vkey, 91, 93)) return vkey;
    return 0;
}

int InputCodeToWinVKey(int code) {
    if (code == 0x1080) return 1;
    if (code == 0x1081) return 2;
    if (code == 770) return 4;
    return SameNumberBothWays(code) ? code : 0;
}

int MacKeyCodeToInputCode(int ch) {
    if (InRange(ch, 97, 122)) return ch - 32;
    if (InRange(ch, 0xF704, 0xF70F)) return 112 + (ch - 0xF704);
    for (const MacFunctionKey& key : kMacFunctionKeys) {
        if (key.mCharacter == ch) return key.mCode;
    }
    if (InRange(ch, 0, 255)) return ch;
    return 0;
}

int InputCodeToMacKeyCode(int code) {
    if (InRange(code, 112, 123)) return 0xF704 + (code - 112);
    for (const MacFunctionKey& key : kMacFunctionKeys) {
        if (key.mCode == code) return key.mCharacter;
    }
    return 0;
}
