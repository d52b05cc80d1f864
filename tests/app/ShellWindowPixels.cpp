// Reads what the X server shows in the shell's window (compiled alone: the X11 headers' global names clash
// with the engine's).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

bool ShellReadWindowPixel(SDL_Window* window, int x, int y, uint8_t rgb[3]) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);

    auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uint8_t>((pixel >> shift) & 0xFF);
    };
    rgb[0] = channel(image->red_mask);
    rgb[1] = channel(image->green_mask);
    rgb[2] = channel(image->blue_mask);
    XDestroyImage(image);
    return true;
}
