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

// Both sides in one loop: their recursions are independent, so one side's latency hides the other's. Each
// side's z1 adds the delayed term before the feedback one, which shortens the path from one output to the
// next to a multiply, a subtraction and an addition.
void Biquad::Process(float* left, float* right, int frames) {
    const float b0 = mB0, b1 = mB1, b2 = mB2, a1 = mA1, a2 = mA2;
    float lz1 = mZ1[0], lz2 = mZ2[0], rz1 = mZ1[1], rz2 = mZ2[1];
    for (int i = 0; i < frames; ++i) {
        // Transposed direct form II.
        const float lx = left[i], rx = right[i];
        const float ly = b0 * lx + lz1, ry = b0 * rx + rz1;
        lz1 = (b1 * lx + lz2) - a1 * ly;
        rz1 = (b1 * rx + rz2) - a1 * ry;
        lz2 = b2 * lx - a2 * ly;
        rz2 = b2 * rx - a2 * ry;
        left[i] = ly;
        right[i] = ry;
    }
    mZ1[0] = lz1;  // the mixer flushes denormals to zero
    mZ2[0] = lz2;
    mZ1[1] = rz1;
    mZ2[1] = rz2;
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

// Over the block in runs: the eight combs of both sides advance together through a run in which none of
// them wraps, so their damping recursions (each a chain from one frame to the next) overlap; the allpasses
// follow per side. Every frame still meets the same operations in the same order.
void Reverb::Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) {
    float delayed[2][kDeviceBlockFrames];
    float sum[2][kDeviceBlockFrames];
    constexpr int kLines = 2 * kCombs;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kDeviceBlockFrames);
        const float* input[2] = {inLeft + done, inRight + done};
        int pos = mPreDelayPos;
        for (int c = 0; c < 2; ++c) {
            const float* in = input[c];
            float* pre = mPreDelay[c].data();
            pos = mPreDelayPos;
            if (mPreDelayLength > 1) {
                for (int i = 0; i < n;) {
                    const int run = std::min(n - i, mPreDelayLength - pos);
                    std::copy(pre + pos, pre + pos + run, delayed[c] + i);
                    std::copy(in + i, in + i + run, pre + pos);
                    i += run;
                    pos += run;
                    if (pos == mPreDelayLength) pos = 0;
                }
            } else {
                std::copy(in, in + n, delayed[c]);
                pre[0] = in[n - 1];
            }
        }
        mPreDelayPos = pos;

        Line* lines[kLines];
        float* buffer[kLines];
        float keep[kLines], damp[kLines], feedback[kLines], store[kLines];
        int p[kLines];
        for (int j = 0; j < kLines; ++j) {
            lines[j] = &mCombs[j / kCombs][j % kCombs];
            buffer[j] = lines[j]->buffer.data();
            damp[j] = lines[j]->damp;
            keep[j] = 1.0f - lines[j]->damp;
            feedback[j] = lines[j]->feedback;
            store[j] = lines[j]->store;
            p[j] = lines[j]->pos;
        }
        for (int i = 0; i < n;) {
            int run = n - i;
            for (int j = 0; j < kLines; ++j) run = std::min(run, lines[j]->length - p[j]);
            for (int c = 0; c < 2; ++c) {
                const int j0 = c * kCombs;
                float* b0 = buffer[j0] + p[j0];
                float* b1 = buffer[j0 + 1] + p[j0 + 1];
                float* b2 = buffer[j0 + 2] + p[j0 + 2];
                float* b3 = buffer[j0 + 3] + p[j0 + 3];
                float s0 = store[j0], s1 = store[j0 + 1], s2 = store[j0 + 2], s3 = store[j0 + 3];
                const float k0 = keep[j0], k1 = keep[j0 + 1], k2 = keep[j0 + 2], k3 = keep[j0 + 3];
                const float d0 = damp[j0], d1 = damp[j0 + 1], d2 = damp[j0 + 2], d3 = damp[j0 + 3];
                const float f0 = feedback[j0], f1 = feedback[j0 + 1], f2 = feedback[j0 + 2], f3 = feedback[j0 + 3];
                const float* d = delayed[c] + i;
                float* out = sum[c] + i;
                for (int k = 0; k < run; ++k) {
                    const float x = d[k];
                    const float o0 = b0[k], o1 = b1[k], o2 = b2[k], o3 = b3[k];
                    s0 = o0 * k0 + s0 * d0;
                    s1 = o1 * k1 + s1 * d1;
                    s2 = o2 * k2 + s2 * d2;
                    s3 = o3 * k3 + s3 * d3;
                    b0[k] = x + s0 * f0;
                    b1[k] = x + s1 * f1;
                    b2[k] = x + s2 * f2;
                    b3[k] = x + s3 * f3;
                    out[k] = (((0.0f + o0) + o1) + o2) + o3;
                }
                store[j0] = s0;
                store[j0 + 1] = s1;
                store[j0 + 2] = s2;
                store[j0 + 3] = s3;
            }
            i += run;
            for (int j = 0; j < kLines; ++j) {
                p[j] += run;
                if (p[j] == lines[j]->length) p[j] = 0;
            }
        }
        for (int j = 0; j < kLines; ++j) {
            lines[j]->store = store[j];
            lines[j]->pos = p[j];
        }

        float* output[2] = {outLeft + done, outRight + done};
        for (int c = 0; c < 2; ++c) {
            float* s = sum[c];
            for (Line& ap : mAllpasses[c]) {
                float* buf = ap.buffer.data();
                const float fb = ap.feedback;
                int q = ap.pos;
                for (int i = 0; i < n;) {
                    const int run = std::min(n - i, ap.length - q);
                    for (int k = 0; k < run; ++k) {
                        const float buffered = buf[q + k];
                        const float x = s[i + k] + buffered * fb;
                        buf[q + k] = x;
                        s[i + k] = buffered - x * fb;
                    }
                    i += run;
                    q += run;
                    if (q == ap.length) q = 0;
                }
                ap.pos = q;
            }
            float* out = output[c];
            for (int i = 0; i < n; ++i) out[i] += s[i] * mWet;
        }
        done += n;
    }
}

}  // namespace AudioRuntime
