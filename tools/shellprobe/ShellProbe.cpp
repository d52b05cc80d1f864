// What the real-event shell tests read off a running shell from outside it: the picture of its window (as the
// X server holds it) and the sound it recorded.
//   shell_probe find WINDOW MIN_R MAX_R MIN_G MAX_G MIN_B MAX_B [X0 Y0 X1 Y1]
//       the centre and count of the window's pixels whose colour lies in the box (inside the optional
//       rectangle of window pixels): prints "X Y COUNT", or "none" and exits 1.
//   shell_probe pixel WINDOW X Y        the colour at a window pixel: prints "R G B".
//   shell_probe save WINDOW FILE.ppm    the window's picture, for a failure's evidence.
//   shell_probe level FILE.wav FROM TO  the RMS level in dB of both channels over [FROM, TO) seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    int mWidth = 0;
    int mHeight = 0;
    std::vector<unsigned char> mRgb;
    const unsigned char* At(int x, int y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }
};

// Reads the window's picture through the X server. The masks of a true-colour visual give each channel.
bool Grab(const char* windowText, Picture& picture) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "shell_probe: cannot open the X display\n");
        return false;
    }
    const Window window = Window(std::strtoul(windowText, nullptr, 0));
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0) {
        std::fprintf(stderr, "shell_probe: no window %s\n", windowText);
        XCloseDisplay(display);
        return false;
    }
    // Read through the root window: a window partly off the screen cannot be read itself. What lies off the
    // screen stays black.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child);
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(screen.width, left + attributes.width), y1 = std::min(screen.height, top + attributes.height);
    picture.mWidth = attributes.width;
    picture.mHeight = attributes.height;
    picture.mRgb.assign(size_t(picture.mWidth) * size_t(picture.mHeight) * 3, 0);
    if (x1 <= x0 || y1 <= y0) {
        XCloseDisplay(display);
        return true;
    }
    XImage* image = XGetImage(display, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "shell_probe: the screen's picture cannot be read\n");
        XCloseDisplay(display);
        return false;
    }
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0u;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
        return unsigned(value * 255u / top);
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned long pixel = XGetPixel(image, x - x0, y - y0);
            unsigned char* out = &picture.mRgb[(size_t(y - top) * size_t(picture.mWidth) + size_t(x - left)) * 3];
            out[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
            out[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
            out[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

int Find(int argc, char** argv) {
    if (argc != 9 && argc != 13) return 2;
    Picture picture;
    if (!Grab(argv[2], picture)) return 2;
    int box[6];
    for (int i = 0; i < 6; ++i) box[i] = std::atoi(argv[3 + i]);
    int x0 = 0, y0 = 0, x1 = picture.mWidth, y1 = picture.mHeight;
    if (argc == 13) {
        x0 = std::max(0, std::atoi(argv[9]));
        y0 = std::max(0, std::atoi(argv[10]));
        x1 = std::min(picture.mWidth, std::atoi(argv[11]));
        y1 = std::min(picture.mHeight, std::atoi(argv[12]));
    }
    double sumX = 0, sumY = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* c = picture.At(x, y);
            if (c[0] >= box[0] && c[0] <= box[1] && c[1] >= box[2] && c[1] <= box[3] && c[2] >= box[4] && c[2] <= box[5]) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    if (count == 0) {
        std::printf("none\n");
        return 1;
    }
    std::printf("%d %d %ld\n", int(std::lround(sumX / double(count))), int(std::lround(sumY / double(count))), count);
    return 0;
}

int Pixel(int argc, char** argv) {
    if (argc != 5) return 2;
    Picture picture;
    if (!Grab(argv[2], picture)) return 2;
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    if (x < 0 || y < 0 || x >= picture.mWidth || y >= picture.mHeight) {
        std::fprintf(stderr, "shell_probe: (%d, %d) is outside the %dx%d window\n", x, y, picture.mWidth, picture.mHeight);
        return 2;
    }
    const unsigned char* c = picture.At(x, y);
    std::printf("%d %d %d\n", c[0], c[1], c[2]);
    return 0;
}

int Save(int argc, char** argv) {
    if (argc != 4) return 2;
    Picture picture;
    if (!Grab(argv[2], picture)) return 2;
    FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) return 2;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.mWidth, picture.mHeight);
    const bool ok = std::fwrite(picture.mRgb.data(), 1, picture.mRgb.size(), file) == picture.mRgb.size();
    return std::fclose(file) == 0 && ok ? 0 : 2;
}

int Level(int argc, char** argv) {
    if (argc != 5) return 2;
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[2], SFM_READ, &info);
    if (file == nullptr || info.channels <= 0) {
        std::fprintf(stderr, "shell_probe: cannot read %s\n", argv[2]);
        if (file != nullptr) sf_close(file);
        return 2;
    }
    const sf_count_t from = std::max<sf_count_t>(0, sf_count_t(std::atof(argv[3]) * info.samplerate));
    const sf_count_t to = std::min<sf_count_t>(info.frames, sf_count_t(std::atof(argv[4]) * info.samplerate));
    double sum = 0;
    sf_count_t frames = 0;
    if (to > from && sf_seek(file, from, SEEK_SET) >= 0) {
        std::vector<float> block(size_t(4096) * size_t(info.channels));
        for (sf_count_t left = to - from; left > 0;) {
            const sf_count_t got = sf_readf_float(file, block.data(), std::min<sf_count_t>(left, 4096));
            if (got <= 0) break;
            for (sf_count_t i = 0; i < got * info.channels; ++i) sum += double(block[size_t(i)]) * block[size_t(i)];
            frames += got;
            left -= got;
        }
    }
    sf_close(file);
    const double rms = frames > 0 ? std::sqrt(sum / double(frames * info.channels)) : 0.0;
    std::printf("%.1f\n", rms > 1e-9 ? 20.0 * std::log10(rms) : -180.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "find") return Find(argc, argv);
    if (verb == "pixel") return Pixel(argc, argv);
    if (verb == "save") return Save(argc, argv);
    if (verb == "level") return Level(argc, argv);
    std::fprintf(stderr, "usage: shell_probe find|pixel|save|level ...\n");
    return 2;
}
