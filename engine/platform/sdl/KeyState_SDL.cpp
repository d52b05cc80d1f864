#include <SDL.h>

#include <set>

#include "platform/sdl/Application_SDL.h"

namespace {

// The SDL key codes whose last event was a press.
std::set<int>& KeysDown() {
    static std::set<int> keys;
    return keys;
}

// The SDL key code of an engine key code (the engine's key codes are the Windows virtual-key numbers);
// 0 for codes without a key of their own.
int SdlKeyOf(int code) {
    switch (code) {
        case 8: return SDLK_BACKSPACE;
        case 9: return SDLK_TAB;
        case 12: return SDLK_CLEAR;
        case 13: return SDLK_RETURN;
        case 20: return SDLK_CAPSLOCK;
        case 27: return SDLK_ESCAPE;
        case 32: return SDLK_SPACE;
        case 33: return SDLK_PAGEUP;
        case 34: return SDLK_PAGEDOWN;
        case 35: return SDLK_END;
        case 36: return SDLK_HOME;
        case 37: return SDLK_LEFT;
        case 38: return SDLK_UP;
        case 39: return SDLK_RIGHT;
        case 40: return SDLK_DOWN;
        case 47: return SDLK_HELP;
        case 161: return SDLK_RSHIFT;
        case 163: return SDLK_RCTRL;
        case 256: return SDLK_KP_ENTER;
        default: break;
    }
    if (code >= 48 && code <= 57) return SDLK_0 + (code - 48);
    if (code >= 65 && code <= 90) return SDLK_a + (code - 65);
    if (code == 96) return SDLK_KP_0;
    if (code >= 97 && code <= 105) return SDLK_KP_1 + (code - 97);
    if (code >= 112 && code <= 123) return SDLK_F1 + (code - 112);
    return 0;
}

}  // namespace

void Application_SDL::RecordKey(int sdlKey, bool down) {
    if (down) {
        KeysDown().insert(sdlKey);
    } else {
        KeysDown().erase(sdlKey);
    }
}

bool Application_SDL::IsSdlKeyDown(int sdlKey) { return KeysDown().count(sdlKey) != 0; }

void Application_SDL::ClearKeyRecord() { KeysDown().clear(); }

bool Apple_IsKeyDown(int code) {
    switch (code) {
        case 16: return Apple_ShiftKeyDown();
        case 17: return Apple_ControlKeyDown();
        case 18: return Apple_AltKeyDown();
        case 770: return Application_SDL::IsMiddleMousePressed();
        case 4224: return Application_SDL::IsLeftMousePressed();
        case 4225: return Application_SDL::IsRightMousePressed();
        default: break;
    }
    const int key = SdlKeyOf(code);
    if (key == 0) return false;
    if (code == 12 && Application_SDL::IsSdlKeyDown(SDLK_KP_CLEAR)) return true;
    return Application_SDL::IsSdlKeyDown(key);
}
