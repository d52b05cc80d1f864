// The X11 headers' global names (Window, Cursor, ...) clash with the engine's: this file is compiled alone
// and includes nothing of the engine. What the shell asks of the X server itself, where SDL's own answers
// are its cache: the system pointer, the window's real size, and whether a window manager runs.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool X11Window(SDL_Window* window, Display*& display, ::Window& xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display != nullptr && xwindow != 0;
}

}  // namespace

// Where the system pointer is, on the screen (global) and relative to the window. SDL answers that from
// what its relative-mode input saw, and an absolute pointer's moves do not reach that. False when the window
// is not an X11 window or the pointer is on another screen.
bool SystemPointer_QueryX11(SDL_Window* window, int& globalX, int& globalY, int& x, int& y) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow)) return false;
    ::Window root = 0;
    ::Window child = 0;
    unsigned int mask = 0;
    return XQueryPointer(display, xwindow, &root, &child, &globalX, &globalY, &x, &y, &mask) != 0;
}

// The window's size as the X server has it. SDL reports the size it asked for: in full screen the display
// mode's, whether or not a window manager made the window that large. False when it is not an X11 window.
bool SystemWindow_SizeX11(SDL_Window* window, int& width, int& height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow)) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xwindow, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return width > 0 && height > 0;
}

// Whether a window manager that follows the desktop conventions runs (it names its check window on the
// root). Without one nobody acts on a full-screen request. True when it is not an X11 window (the driver
// then places its windows itself).
bool SystemWindow_HasManagerX11(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow)) return true;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    const bool found = status == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return found;
}

// Puts the window over the rectangle (screen pixels) and on top, and waits until the server has done it:
// what a window manager does for a window entering or leaving full screen when there is none.
void SystemWindow_PlaceX11(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow) || width <= 0 || height <= 0) return;
    XMoveResizeWindow(display, xwindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
}
