#include "audio/runtime/Dsp.h"

#include <algorithm>
#include <cmath>

namespace AudioRuntime {

void Biquad::Set(bool highPass, float cutoff, float rate) {
    const float nyquist = rate * 0.5f;
    if (!(cutoff > 0.0f)) {  // closed (low-pass) or open (high-pass), NaN included
        mB0 = highPass ? 1.0f : 0.0f;
        mB1 = mB2 = mA1 = mA2 = 0.0f;
        return;
    }
    if (cutoff >= nyquist * 0.999f) {
        mB0 = highPass ? 0.0f : 1.0f;
        mB1 = mB2 = mA1 = mA2 = 0.0f;
        return;
    }
    // The second-order sections of the audio EQ cookbook with Q = 1/sqrt(2).
    const double w0 = 2.0 * M_PI * cutoff / rate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * M_SQRT1_2);
    const double a0 = 1.0 + alpha;
    const double b1 = highPass ? -(1.0 + cosW) : 1.0 - cosW;
    const double b0 = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
    mB0 = static_cast<float>(b0 / a0);
    mB1 = static_cast<float>(b1 / a0);
    mB2 = mB0;
    mA1 = static_cast<float>(-2.0 * cosW / a0);
    mA2 = static_cast<float>((1.0 - alpha) / a0);
}

void Biquad::Process(float* buffer, int frames) {
    for (int c = 0; c < 2; ++c) {
        float z1 = mZ1[c], z2 = mZ2[c];
        for (int i = 0; i < frames; ++i) {
            // Transposed direct form II.
            const float x = buffer[i * 2 + c];
            const float y = mB0 * x + z1;
            z1 = mB1 * x - mA1 * y + z2;
            z2 = mB2 * x - mA2 * y;
            buffer[i * 2 + c] = y;
        }
        mZ1[c] = z1;  // the mixer flushes denormals to zero
        mZ2[c] = z2;
    }
}

void Biquad::Reset() { mZ1[0] = mZ1[1] = mZ2[0] = mZ2[1] = 0.0f; }

namespace {
// Comb and allpass lengths in milliseconds; the right channel's lines are a little longer so that the
// two sides decorrelate.
constexpr float kCombMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
constexpr float kAllpassMs[2] = {5.0f, 1.7f};
constexpr float kStereoSpreadMs = 0.5f;
constexpr float kMaxPreDelayMs = 400.0f;
constexpr float kMaxLineScale = 2.0f;  // density stretches the combs up to this factor
}  // namespace

void Reverb::Allocate(int rate) {
    mRate = rate;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kCombs; ++i) {
            mCombs[c][i].buffer.assign(static_cast<size_t>((kCombMs[i] * kMaxLineScale + kStereoSpreadMs) * rate / 1000) + 2, 0.0f);
        }
        for (int i = 0; i < kAllpasses; ++i) {
            mAllpasses[c][i].buffer.assign(static_cast<size_t>((kAllpassMs[i] + kStereoSpreadMs) * rate / 1000) + 2, 0.0f);
        }
        mPreDelay[c].assign(static_cast<size_t>(kMaxPreDelayMs * rate / 1000) + 2, 0.0f);
    }
    Configure(ReverbProperties());
}

void Reverb::Configure(const ReverbProperties& p) {
    const float decay = std::clamp(p.decayTime, 100.0f, 20000.0f) / 1000.0f;
    const float scale = 1.0f + std::clamp(p.density, 0.0f, 100.0f) / 100.0f * (kMaxLineScale - 1.0f) * 0.5f;
    const float damp = std::clamp(1.0f - p.hfDecayRatio / 100.0f, 0.0f, 0.9f) * 0.5f;
    const float allpass = 0.5f + 0.2f * std::clamp(p.diffusion, 0.0f, 100.0f) / 100.0f;
    for (int c = 0; c < 2; ++c) {
        const float spread = c == 0 ? 0.0f : kStereoSpreadMs;
        for (int i = 0; i < kCombs; ++i) {
            Line& line = mCombs[c][i];
            line.length = std::clamp(static_cast<int>((kCombMs[i] * scale + spread) * mRate / 1000), 1,
                                     static_cast<int>(line.buffer.size()));
            line.pos %= line.length;
            // Each pass through the comb loses its share of 60 dB over the decay time.
            line.feedback = std::pow(10.0f, -3.0f * (static_cast<float>(line.length) / mRate) / decay);
            line.damp = damp;
        }
        for (int i = 0; i < kAllpasses; ++i) {
            Line& line = mAllpasses[c][i];
            line.length = std::clamp(static_cast<int>((kAllpassMs[i] + spread) * mRate / 1000), 1,
                                     static_cast<int>(line.buffer.size()));
            line.pos %= line.length;
            line.feedback = allpass;
        }
    }
    const float preDelayMs = std::clamp(p.earlyDelay + p.lateDelay, 0.0f, kMaxPreDelayMs);
    mPreDelayLength = std::max(1, static_cast<int>(preDelayMs * mRate / 1000));
    mPreDelayPos %= mPreDelayLength;
    mWet = std::pow(10.0f, std::clamp(p.wetLevel, -80.0f, 20.0f) / 20.0f) / kCombs;
}

// Line by line over the block rather than frame by frame: each line's state stays in registers and its
// wrap is checked once per run. Every frame still meets the same operations in the same order.
void Reverb::Process(const float* input, float* output, int frames) {
    float delayed[kDeviceBlockFrames];
    float sum[kDeviceBlockFrames];
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kDeviceBlockFrames);
        const int startPos = mPreDelayPos;
        for (int c = 0; c < 2; ++c) {
            const float* in = input + done * 2 + c;
            float* pre = mPreDelay[c].data();
            int pos = startPos;
            if (mPreDelayLength > 1) {
                for (int i = 0; i < n; ++i) {
                    delayed[i] = pre[pos];
                    pre[pos] = in[i * 2];
                    pos = pos + 1 == mPreDelayLength ? 0 : pos + 1;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    delayed[i] = in[i * 2];
                    pre[pos] = in[i * 2];
                    pos = pos + 1 == mPreDelayLength ? 0 : pos + 1;
                }
            }
            std::fill(sum, sum + n, 0.0f);
            for (Line& comb : mCombs[c]) {
                float* buffer = comb.buffer.data();
                const float damp = comb.damp, keep = 1.0f - comb.damp, feedback = comb.feedback;
                float store = comb.store;
                int p = comb.pos;
                for (int i = 0; i < n;) {
                    const int run = std::min(n - i, comb.length - p);
                    for (int k = 0; k < run; ++k) {
                        const float out = buffer[p + k];
                        store = out * keep + store * damp;
                        buffer[p + k] = delayed[i + k] + store * feedback;
                        sum[i + k] += out;
                    }
                    i += run;
                    p += run;
                    if (p == comb.length) p = 0;
                }
                comb.store = store;
                comb.pos = p;
            }
            for (Line& ap : mAllpasses[c]) {
                float* buffer = ap.buffer.data();
                const float feedback = ap.feedback;
                int p = ap.pos;
                for (int i = 0; i < n;) {
                    const int run = std::min(n - i, ap.length - p);
                    for (int k = 0; k < run; ++k) {
                        const float buffered = buffer[p + k];
                        const float x = sum[i + k] + buffered * feedback;
                        buffer[p + k] = x;
                        sum[i + k] = buffered - x * feedback;
                    }
                    i += run;
                    p += run;
                    if (p == ap.length) p = 0;
                }
                ap.pos = p;
            }
            float* out = output + done * 2 + c;
            for (int i = 0; i < n; ++i) out[i * 2] += sum[i] * mWet;
            if (c == 1) mPreDelayPos = pos;
        }
        done += n;
    }
}

}  // namespace AudioRuntime
