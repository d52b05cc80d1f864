// The X11 headers' global names (Window, Cursor, ...) clash with the engine's: this file is compiled alone
// and includes nothing of the engine.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

// Where the system pointer is, on the screen (global) and relative to the window, asked of the X server
// itself. SDL answers that from
// what its relative-mode input saw, and an absolute pointer's moves do not reach that. False when the window
// is not an X11 window or the pointer is on another screen.
bool SystemPointer_QueryX11(SDL_Window* window, int& globalX, int& globalY, int& x, int& y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0;
    ::Window child = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &globalX, &globalY, &x, &y, &mask))
        return false;
    return true;
}
