// What the in-process shell tests that listen share: WAV files read as floats, levels, where sound begins, and
// how loud a known source is inside a mix (its gain found by least squares, the source placed where it
// plays).
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace shelltest {

// A WAV file's samples, interleaved, as floats; its rate and channels through the pointers.
inline std::vector<float> ReadDemoWav(const std::string& path, int* rate, int* channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    samples.resize(static_cast<size_t>(sf_readf_float(file, samples.data(), info.frames) * info.channels));
    sf_close(file);
    *rate = info.samplerate;
    *channels = info.channels;
    return samples;
}

// The RMS of channel `channel` of interleaved samples over frames [from, to).
inline double DemoRms(const std::vector<float>& samples, int channels, int channel, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i * channels + channel]) * samples[i * channels + channel];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The first frame at or after `from` where either channel is louder than -60 dB.
inline size_t DemoFirstSound(const std::vector<float>& stereo, size_t from) {
    for (size_t i = from; i < stereo.size() / 2; ++i)
        if (std::fabs(stereo[i * 2]) > 1e-3f || std::fabs(stereo[i * 2 + 1]) > 1e-3f) return i;
    return stereo.size() / 2;
}

// A mono source as heard in a mix: resampled (linearly) to the mix's rate and placed from mix frame `start`,
// looping or silent after its end. Zero before `start`.
struct PlacedSource {
    std::vector<float> samples;  // mono, the source's rate
    int rate = 0;
    bool loop = false;
    long start = 0;

    float At(long mixFrame, int mixRate) const { return AtOffset(mixFrame - start, mixRate); }
    // The source `offset` mix frames after its start (zero before it).
    float AtOffset(long offset, int mixRate) const {
        if (offset < 0 || samples.empty()) return 0.0f;
        const double at = double(offset) * rate / mixRate;
        size_t index = size_t(at);
        const double part = at - double(index);
        if (!loop && index + 1 >= samples.size()) return 0.0f;
        const float a = samples[index % samples.size()], b = samples[(index + 1) % samples.size()];
        return float(a + (b - a) * part);
    }
};

// How well `source` lines up with channel `channel` of the stereo mix over [from, to): the correlation of the
// two (1 when the mix is the source, scaled).
inline double Correlation(const std::vector<float>& mix, int channel, int mixRate, const PlacedSource& source,
                          size_t from, size_t to) {
    double mm = 0.0, ss = 0.0, ms = 0.0;
    for (size_t i = from; i < to && i < mix.size() / 2; ++i) {
        const double m = mix[i * 2 + size_t(channel)], s = source.At(long(i), mixRate);
        mm += m * m;
        ss += s * s;
        ms += m * s;
    }
    return mm > 0.0 && ss > 0.0 ? ms / std::sqrt(mm * ss) : 0.0;
}

// Moves `source.start` within `range` frames of where it is to where it lines up best with the mix over
// [from, to), trying every `step` frames; the score of a start is the sum of both channels' correlations.
// The source is resampled once for every offset from a mix frame that a tried start reaches, so that each
// start's score is a pass over two arrays (the tests' own code is not optimized, and a search tries
// thousands of starts).
inline void AlignSource(const std::vector<float>& mix, int mixRate, PlacedSource& source, long range, long step,
                        size_t from, size_t to) {
    const long centre = source.start;
    const size_t end = std::min(to, mix.size() / 2);
    // heard[k]: the source at offset `lowest + k` from its start.
    const long lowest = long(from) - centre - range;
    const long count = end > from ? long(end - from) + 2 * range : 0;
    std::vector<float> heard(size_t(std::max(count, 0L)));
    for (long k = 0; k < count; ++k) heard[size_t(k)] = source.AtOffset(lowest + k, mixRate);
    const float* m = mix.data();
    long best = centre;
    double bestCorrelation = -2.0;
    for (long start = centre - range; start <= centre + range; start += step) {
        // The source's value at mix frame `from` when it starts at `start`, and after.
        const float* s = heard.data() + (long(from) - start - lowest);
        double c = 0.0;
        for (size_t channel = 0; channel < 2; ++channel) {
            double mm = 0.0, ss = 0.0, ms = 0.0;
            for (size_t i = from; i < end; ++i) {
                const double mv = m[i * 2 + channel], sv = s[i - from];
                mm += mv * mv;
                ss += sv * sv;
                ms += mv * sv;
            }
            c += mm > 0.0 && ss > 0.0 ? ms / std::sqrt(mm * ss) : 0.0;
        }
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = start;
        }
    }
    source.start = best;
}

// The gains of two sources in channel `channel` of the mix over [from, to) (least squares: mix = a x + b y);
// with `second` null, of the first alone.
inline void SourceGains(const std::vector<float>& mix, int channel, int mixRate, const PlacedSource& first,
                        const PlacedSource* second, size_t from, size_t to, double& a, double& b) {
    double xx = 0.0, yy = 0.0, xy = 0.0, mx = 0.0, my = 0.0;
    for (size_t i = from; i < to && i < mix.size() / 2; ++i) {
        const double m = mix[i * 2 + size_t(channel)];
        const double x = first.At(long(i), mixRate), y = second != nullptr ? second->At(long(i), mixRate) : 0.0;
        xx += x * x;
        yy += y * y;
        xy += x * y;
        mx += m * x;
        my += m * y;
    }
    if (second == nullptr || yy == 0.0) {
        a = xx > 0.0 ? mx / xx : 0.0;
        b = 0.0;
        return;
    }
    const double det = xx * yy - xy * xy;
    a = det != 0.0 ? (mx * yy - my * xy) / det : 0.0;
    b = det != 0.0 ? (my * xx - mx * xy) / det : 0.0;
}

}  // namespace shelltest
