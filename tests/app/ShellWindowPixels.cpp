// Reads what the X server shows in the shell's window and on its whole screen (compiled alone: the X11
// headers' global names clash with the engine's).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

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

// The whole X screen (the root window) as RGB rows from its top left, kept as a binary PPM at `ppmPath`, and
// where the shell's window begins on it.
bool ShellCaptureScreen(SDL_Window* window, const std::string& ppmPath, std::vector<uint8_t>& rgb, int& width,
                        int& height, int& windowX, int& windowY) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    const Window root = DefaultRootWindow(display);
    Window child = 0;
    if (!XTranslateCoordinates(display, info.info.x11.window, root, 0, 0, &windowX, &windowY, &child)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return false;
    auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int shifts[3] = {shiftOf(image->red_mask), shiftOf(image->green_mask), shiftOf(image->blue_mask)};
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((pixel >> shifts[c]) & 0xFF);
        }
    XDestroyImage(image);
    std::ofstream ppm(ppmPath, std::ios::binary);
    ppm << "P6\n" << width << ' ' << height << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return true;
}

// Moves and sizes the shell's window on the screen as a window manager would place a full-screen window
// (there is none under the test's X server); true once the X server shows it there.
bool ShellPlaceWindow(SDL_Window* window, int x, int y, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Window root = DefaultRootWindow(display);
    int atX = 0, atY = 0;
    Window child = 0;
    XWindowAttributes attributes;
    XSync(display, False);
    if (XTranslateCoordinates(display, info.info.x11.window, root, 0, 0, &atX, &atY, &child) &&
        XGetWindowAttributes(display, info.info.x11.window, &attributes) && atX == x && atY == y &&
        attributes.width == width && attributes.height == height)
        return true;
    XMoveResizeWindow(display, info.info.x11.window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    return false;
}
