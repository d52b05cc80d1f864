// What the real-event shell tests read off a running shell from outside it: the picture of its window (as the
// X server holds it) and the sound it recorded.
//   shell_probe find WINDOW MIN_R MAX_R MIN_G MAX_G MIN_B MAX_B [X0 Y0 X1 Y1]
//       the centre and count of the window's pixels whose colour lies in the box (inside the optional
//       rectangle of window pixels): prints "X Y COUNT", or "none" and exits 1.
//   shell_probe tones WINDOW X0 Y0 X1 Y1 SHARE R G B MIN MAX [R G B MIN MAX ...]
//       how many pixels of the rectangle have each tone: each channel's share of the pixel's channel sum
//       within SHARE of the tone's (R G B), the sum from MIN to MAX (so a lit and a shaded side of one
//       colour count, a paler or darker colour of the same hue does not): prints each tone's count and
//       the rectangle's pixels, "COUNT... TOTAL".
//   shell_probe pixel WINDOW X Y        the colour at a window pixel: prints "R G B".
//   shell_probe save WINDOW FILE.ppm    the window's picture, for a failure's evidence.
//   shell_probe close WINDOW            asks the window to close, as a window manager does when the player
//       clicks its close button (a WM_DELETE_WINDOW message of the window's WM_PROTOCOLS).
//   shell_probe level FILE.wav FROM TO  the RMS level in dB of both channels over [FROM, TO) seconds.
//   shell_probe peak FILE.wav           the largest sample of the whole file (either channel) and how many
//       samples reach full scale, and where the largest lies: prints "PEAK COUNT SECONDS".
//   shell_probe gain FILE.wav LOOP.wav FROM TO
//       the gain in dB at which the looped sound LOOP.wav (mono, any rate) plays in the file over [FROM, TO)
//       seconds: the loop is placed where it matches best and its gain found by least squares (whatever
//       else plays there is unrelated to it and adds little): prints "DB".
//   shell_probe placed FILE.wav SOUND.wav FROM TO
//       where the sound SOUND.wav (mono, any rate) starts in the file, looked for from FROM to TO seconds,
//       and the gains in dB at which all of it and its last fifth are heard there (a sound cut short has no
//       last fifth), and its length in seconds: prints "START DB_ALL DB_LAST LENGTH".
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

int Tones(int argc, char** argv) {
    if (argc < 13 || (argc - 8) % 5 != 0) return 2;
    Picture picture;
    if (!Grab(argv[2], picture)) return 2;
    const int x0 = std::max(0, std::atoi(argv[3])), y0 = std::max(0, std::atoi(argv[4]));
    const int x1 = std::min(picture.mWidth, std::atoi(argv[5])), y1 = std::min(picture.mHeight, std::atoi(argv[6]));
    const double share = std::atof(argv[7]);
    struct Tone {
        double mShare[3];
        int mMin, mMax;
        long mCount = 0;
    };
    std::vector<Tone> tones;
    for (int i = 8; i + 4 < argc; i += 5) {
        Tone tone{};
        const double r = std::atof(argv[i]), g = std::atof(argv[i + 1]), b = std::atof(argv[i + 2]);
        const double sum = std::max(1.0, r + g + b);
        tone.mShare[0] = r / sum;
        tone.mShare[1] = g / sum;
        tone.mShare[2] = b / sum;
        tone.mMin = std::atoi(argv[i + 3]);
        tone.mMax = std::atoi(argv[i + 4]);
        tones.push_back(tone);
    }
    long total = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* c = picture.At(x, y);
            const int sum = c[0] + c[1] + c[2];
            ++total;
            for (Tone& tone : tones) {
                if (sum < tone.mMin || sum > tone.mMax || sum == 0) continue;
                bool near = true;
                for (int k = 0; k < 3 && near; ++k) near = std::fabs(c[k] / double(sum) - tone.mShare[k]) <= share;
                if (near) ++tone.mCount;
            }
        }
    for (const Tone& tone : tones) std::printf("%ld ", tone.mCount);
    std::printf("%ld\n", total);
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

// The whole of a sound file as one channel (the channels' mean) and its rate; false when it cannot be read.
bool ReadMono(const char* path, std::vector<float>& out, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr || info.channels <= 0 || info.samplerate <= 0) {
        std::fprintf(stderr, "shell_probe: cannot read %s\n", path);
        if (file != nullptr) sf_close(file);
        return false;
    }
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    out.clear();
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += block[size_t(i * info.channels + c)];
            out.push_back(sum / float(info.channels));
        }
    }
    rate = info.samplerate;
    sf_close(file);
    return true;
}

int Peak(int argc, char** argv) {
    if (argc != 3) return 2;
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[2], SFM_READ, &info);
    if (file == nullptr || info.channels <= 0) {
        std::fprintf(stderr, "shell_probe: cannot read %s\n", argv[2]);
        if (file != nullptr) sf_close(file);
        return 2;
    }
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    float peak = 0;
    long full = 0;
    sf_count_t read = 0, peakFrame = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got * info.channels; ++i) {
            const float a = std::fabs(block[size_t(i)]);
            if (a > peak) {
                peak = a;
                peakFrame = read + i / info.channels;
            }
            if (a >= 1.0f) ++full;
        }
        read += got;
    }
    sf_close(file);
    std::printf("%.3f %ld %.2f\n", peak, full, info.samplerate > 0 ? double(peakFrame) / info.samplerate : 0.0);
    return 0;
}

// The dot product of the span with the loop placed `offset` samples in (both at one rate, the loop repeating).
double Dot(const std::vector<float>& span, const std::vector<float>& loop, size_t offset) {
    double sum = 0;
    const size_t n = loop.size();
    size_t k = offset % n;
    for (const float s : span) {
        sum += double(s) * loop[k];
        if (++k == n) k = 0;
    }
    return sum;
}

// Every `step` samples averaged into one.
std::vector<float> Decimate(const std::vector<float>& in, size_t step) {
    std::vector<float> out(in.size() / step);
    for (size_t i = 0; i < out.size(); ++i) {
        float sum = 0;
        for (size_t j = 0; j < step; ++j) sum += in[i * step + j];
        out[i] = sum / float(step);
    }
    return out;
}

int Gain(int argc, char** argv) {
    if (argc != 6) return 2;
    std::vector<float> heard, source;
    int rate = 0, sourceRate = 0;
    if (!ReadMono(argv[2], heard, rate) || !ReadMono(argv[3], source, sourceRate) || source.empty()) return 2;
    const size_t from = size_t(std::max(0.0, std::atof(argv[4])) * rate);
    const size_t to = std::min(heard.size(), size_t(std::max(0.0, std::atof(argv[5])) * rate));
    // The loop at the file's rate (linear interpolation, its end joining its start).
    const size_t length = size_t(std::llround(double(source.size()) * rate / sourceRate));
    if (to <= from + size_t(rate) / 10 || length < 64) {
        std::fprintf(stderr, "shell_probe: the span is too short or the loop is empty\n");
        return 2;
    }
    std::vector<float> loop(length);
    for (size_t i = 0; i < length; ++i) {
        const double at = double(i) * sourceRate / rate;
        const size_t a = size_t(at) % source.size(), b = (a + 1) % source.size();
        const float t = float(at - std::floor(at));
        loop[i] = source[a] * (1 - t) + source[b] * t;
    }
    const std::vector<float> span(heard.begin() + long(from), heard.begin() + long(to));
    // The place: first on both decimated to about 2,000 samples a second, then every sample around it.
    const size_t step = std::max<size_t>(1, size_t(rate) / 2000);
    const std::vector<float> coarseSpan = Decimate(span, step), coarseLoop = Decimate(loop, step);
    size_t best = 0;
    double bestDot = -1;
    for (size_t o = 0; o < coarseLoop.size(); ++o) {
        const double d = Dot(coarseSpan, coarseLoop, o);
        if (d > bestDot) bestDot = d, best = o;
    }
    size_t place = best * step;
    bestDot = -1;
    for (size_t o = best * step + length - 2 * step; o <= best * step + length + 2 * step; ++o) {
        const double d = Dot(span, loop, o);
        if (d > bestDot) bestDot = d, place = o;
    }
    double energy = 0;
    size_t k = place % length;
    for (size_t i = 0; i < span.size(); ++i) {
        energy += double(loop[k]) * loop[k];
        if (++k == length) k = 0;
    }
    const double gain = energy > 0 ? bestDot / energy : 0;
    std::printf("%.1f\n", gain > 1e-6 ? 20.0 * std::log10(gain) : -120.0);
    return 0;
}

// The sound at `rate` (linear interpolation).
std::vector<float> AtRate(const std::vector<float>& source, int sourceRate, int rate) {
    const size_t length = size_t(std::llround(double(source.size()) * rate / sourceRate));
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i) {
        const double at = double(i) * sourceRate / rate;
        const size_t a = std::min(size_t(at), source.size() - 1), b = std::min(a + 1, source.size() - 1);
        const float t = float(at - std::floor(at));
        out[i] = source[a] * (1 - t) + source[b] * t;
    }
    return out;
}

// The gain in dB of `sound[from, to)` heard at `start` in `heard` (least squares).
double GainAt(const std::vector<float>& heard, const std::vector<float>& sound, size_t start, size_t from, size_t to) {
    double dot = 0, energy = 0;
    for (size_t i = from; i < to && start + i < heard.size(); ++i) {
        dot += double(heard[start + i]) * sound[i];
        energy += double(sound[i]) * sound[i];
    }
    const double gain = energy > 0 ? dot / energy : 0;
    return gain > 1e-6 ? 20.0 * std::log10(gain) : -120.0;
}

int Placed(int argc, char** argv) {
    if (argc != 6) return 2;
    std::vector<float> heard, source;
    int rate = 0, sourceRate = 0;
    if (!ReadMono(argv[2], heard, rate) || !ReadMono(argv[3], source, sourceRate) || source.empty()) return 2;
    const std::vector<float> sound = AtRate(source, sourceRate, rate);
    const size_t from = size_t(std::max(0.0, std::atof(argv[4])) * rate);
    size_t to = size_t(std::max(0.0, std::atof(argv[5])) * rate);
    if (heard.size() < sound.size() || from >= heard.size()) {
        std::fprintf(stderr, "shell_probe: the file is shorter than the sound or the span\n");
        return 2;
    }
    to = std::min(to, heard.size() - sound.size());
    if (to <= from) to = from + 1;
    const size_t step = std::max<size_t>(1, size_t(rate) / 2000);
    const std::vector<float> coarseHeard = Decimate(heard, step), coarseSound = Decimate(sound, step);
    auto dotAt = [](const std::vector<float>& a, const std::vector<float>& b, size_t at) {
        double sum = 0;
        for (size_t i = 0; i < b.size() && at + i < a.size(); ++i) sum += double(a[at + i]) * b[i];
        return sum;
    };
    size_t best = from / step;
    double bestDot = -1e300;
    for (size_t o = from / step; o <= to / step; ++o) {
        const double d = dotAt(coarseHeard, coarseSound, o);
        if (d > bestDot) bestDot = d, best = o;
    }
    size_t start = best * step;
    bestDot = -1e300;
    for (size_t o = best * step > 2 * step ? best * step - 2 * step : 0; o <= best * step + 2 * step; ++o) {
        const double d = dotAt(heard, sound, o);
        if (d > bestDot) bestDot = d, start = o;
    }
    const size_t lastFifth = sound.size() - sound.size() / 5;
    std::printf("%.2f %.1f %.1f %.2f\n", double(start) / rate, GainAt(heard, sound, start, 0, sound.size()),
                GainAt(heard, sound, start, lastFifth, sound.size()), double(sound.size()) / rate);
    return 0;
}

}  // namespace

int Close(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "shell_probe: cannot open the X display\n");
        return 2;
    }
    const Window window = Window(std::strtoul(argv[2], nullptr, 0));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "find") return Find(argc, argv);
    if (verb == "pixel") return Pixel(argc, argv);
    if (verb == "tones") return Tones(argc, argv);
    if (verb == "save") return Save(argc, argv);
    if (verb == "close") return Close(argc, argv);
    if (verb == "level") return Level(argc, argv);
    if (verb == "peak") return Peak(argc, argv);
    if (verb == "gain") return Gain(argc, argv);
    if (verb == "placed") return Placed(argc, argv);
    std::fprintf(stderr, "usage: shell_probe find|tones|pixel|save|close|level|peak|gain|placed ...\n");
    return 2;
}
