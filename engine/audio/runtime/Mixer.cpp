#include "audio/runtime/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/posix/SystemInfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
// Eight-lane resampling and mixing for processors with AVX2, chosen when the mixer starts. Without FMA in
// the target no multiply and add are fused, so the eight-lane code gives the four-lane code's bits.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VH_AUDIO_AVX2_BUILT 1
#define VH_AUDIO_AVX2 __attribute__((target("avx2")))
#else
#define VH_AUDIO_AVX2_BUILT 0
#endif

namespace AudioRuntime {

namespace {
constexpr double kPhaseOne = 4294967296.0;  // 1 << 32

// Catmull-Rom through four neighbours, at fraction t between x0 and x1, in its Hermite form: the slopes
// at x0 and x1 are m0 and m1. The vector code is bound by its count of operations, and this form has the
// fewest (four weights of t shorten the path from a sample to the result but cost more).
inline float Cubic(float xm1, float x0, float x1, float x2, float t) {
    const float m0 = 0.5f * (x1 - xm1);
    const float m1 = 0.5f * (x2 - x0);
    const float d = x1 - x0;
    const float a = (m0 + m1) - (d + d);
    const float b = (d - m0) - a;
    return ((a * t + b) * t + m0) * t + x0;
}

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

constexpr uint64_t kUnitStep = uint64_t{1} << 32;

inline float CubicFraction(uint64_t phase) {
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(phase) >> 8)) * (1.0f / 16777216.0f);
}

// Mono cubic over a run whose neighbours all lie inside the sound: `n` frames from `phase` into `out`. The
// four neighbours of a frame are contiguous, one unaligned load; the vector code computes the same
// operations, in the same order, as Cubic, so every width gives the same bits.
void CubicMonoScalar(const float* s, uint64_t phase, uint64_t phaseStep, int k, int n, float* out) {
    for (phase += static_cast<uint64_t>(k) * phaseStep; k < n; ++k) {
        const float* q = s + (static_cast<int64_t>(phase >> 32) - 1);
        out[k] = Cubic(q[0], q[1], q[2], q[3], CubicFraction(phase));
        phase += phaseStep;
    }
}

#if defined(__SSE2__)
void CubicMonoSse2(const float* s, uint64_t phase, uint64_t phaseStep, int n, float* out) {
    const uint64_t start = phase;
    int k = 0;
    const __m128 scale = _mm_set1_ps(1.0f / 16777216.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    // The four phases' fractions (their low 32 bits) step on by four steps, wrapping by themselves.
    const uint32_t step32 = static_cast<uint32_t>(phaseStep);
    __m128i fractions = _mm_set_epi32(static_cast<int32_t>(static_cast<uint32_t>(phase) + 3 * step32),
                                      static_cast<int32_t>(static_cast<uint32_t>(phase) + 2 * step32),
                                      static_cast<int32_t>(static_cast<uint32_t>(phase) + step32),
                                      static_cast<int32_t>(static_cast<uint32_t>(phase)));
    const __m128i fractionStep = _mm_set1_epi32(static_cast<int32_t>(4 * step32));
    for (; k + 4 <= n; k += 4) {
        const uint64_t p0 = phase, p1 = p0 + phaseStep, p2 = p1 + phaseStep, p3 = p2 + phaseStep;
        phase = p3 + phaseStep;
        __m128 xm1 = _mm_loadu_ps(s + (static_cast<int64_t>(p0 >> 32) - 1));
        __m128 x0 = _mm_loadu_ps(s + (static_cast<int64_t>(p1 >> 32) - 1));
        __m128 x1 = _mm_loadu_ps(s + (static_cast<int64_t>(p2 >> 32) - 1));
        __m128 x2 = _mm_loadu_ps(s + (static_cast<int64_t>(p3 >> 32) - 1));
        _MM_TRANSPOSE4_PS(xm1, x0, x1, x2);
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), scale);
        fractions = _mm_add_epi32(fractions, fractionStep);
        const __m128 m0 = _mm_mul_ps(half, _mm_sub_ps(x1, xm1));
        const __m128 m1 = _mm_mul_ps(half, _mm_sub_ps(x2, x0));
        const __m128 d = _mm_sub_ps(x1, x0);
        const __m128 a = _mm_sub_ps(_mm_add_ps(m0, m1), _mm_add_ps(d, d));
        const __m128 b = _mm_sub_ps(_mm_sub_ps(d, m0), a);
        const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, t), b), t), m0), t), x0);
        _mm_storeu_ps(out + k, r);
    }
    CubicMonoScalar(s, start, phaseStep, k, n, out);
}
#endif

// A voice's steady gains over n frames, in one pass: each side into the submix, and into the reverb send
// unless sendL is null. The two inputs are the same for a mono voice.
inline void AddGainsBody(const float* __restrict inL, const float* __restrict inR, int n, float* __restrict destL,
                         float* __restrict destR, float gl, float gr, float* __restrict sendL,
                         float* __restrict sendR, float wl, float wr) {
    if (sendL) {
        for (int f = 0; f < n; ++f) {
            const float l = inL[f], r = inR[f];
            destL[f] += l * gl;
            destR[f] += r * gr;
            sendL[f] += l * wl;
            sendR[f] += r * wr;
        }
    } else {
        for (int f = 0; f < n; ++f) {
            destL[f] += inL[f] * gl;
            destR[f] += inR[f] * gr;
        }
    }
}

#if VH_AUDIO_AVX2_BUILT
// Eight frames at a time: each 256-bit row holds the neighbours of frame j (low half) and j + 4 (high
// half), and one in-lane transpose turns the four rows into the four neighbour vectors.
VH_AUDIO_AVX2 void CubicMonoAvx2(const float* s, uint64_t phase, uint64_t phaseStep, int n, float* out) {
    const uint64_t start = phase;
    int k = 0;
    const __m256 scale = _mm256_set1_ps(1.0f / 16777216.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const uint32_t step32 = static_cast<uint32_t>(phaseStep);
    const uint32_t f0 = static_cast<uint32_t>(phase);
    __m256i fractions = _mm256_setr_epi32(static_cast<int32_t>(f0), static_cast<int32_t>(f0 + step32),
                                          static_cast<int32_t>(f0 + 2 * step32), static_cast<int32_t>(f0 + 3 * step32),
                                          static_cast<int32_t>(f0 + 4 * step32), static_cast<int32_t>(f0 + 5 * step32),
                                          static_cast<int32_t>(f0 + 6 * step32), static_cast<int32_t>(f0 + 7 * step32));
    const __m256i fractionStep = _mm256_set1_epi32(static_cast<int32_t>(8 * step32));
    const uint64_t step4 = 4 * phaseStep;
    for (; k + 8 <= n; k += 8) {
        const uint64_t p0 = phase, p1 = p0 + phaseStep, p2 = p1 + phaseStep, p3 = p2 + phaseStep;
        const uint64_t p4 = p0 + step4, p5 = p1 + step4, p6 = p2 + step4, p7 = p3 + step4;
        phase = p4 + step4;
        const __m256 r0 = _mm256_loadu2_m128(s + (static_cast<int64_t>(p4 >> 32) - 1), s + (static_cast<int64_t>(p0 >> 32) - 1));
        const __m256 r1 = _mm256_loadu2_m128(s + (static_cast<int64_t>(p5 >> 32) - 1), s + (static_cast<int64_t>(p1 >> 32) - 1));
        const __m256 r2 = _mm256_loadu2_m128(s + (static_cast<int64_t>(p6 >> 32) - 1), s + (static_cast<int64_t>(p2 >> 32) - 1));
        const __m256 r3 = _mm256_loadu2_m128(s + (static_cast<int64_t>(p7 >> 32) - 1), s + (static_cast<int64_t>(p3 >> 32) - 1));
        const __m256 u0 = _mm256_unpacklo_ps(r0, r1), u1 = _mm256_unpacklo_ps(r2, r3);
        const __m256 u2 = _mm256_unpackhi_ps(r0, r1), u3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 xm1 = _mm256_shuffle_ps(u0, u1, 0x44), x0 = _mm256_shuffle_ps(u0, u1, 0xEE);
        const __m256 x1 = _mm256_shuffle_ps(u2, u3, 0x44), x2 = _mm256_shuffle_ps(u2, u3, 0xEE);
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 8)), scale);
        fractions = _mm256_add_epi32(fractions, fractionStep);
        const __m256 m0 = _mm256_mul_ps(half, _mm256_sub_ps(x1, xm1));
        const __m256 m1 = _mm256_mul_ps(half, _mm256_sub_ps(x2, x0));
        const __m256 d = _mm256_sub_ps(x1, x0);
        const __m256 a = _mm256_sub_ps(_mm256_add_ps(m0, m1), _mm256_add_ps(d, d));
        const __m256 b = _mm256_sub_ps(_mm256_sub_ps(d, m0), a);
        const __m256 r = _mm256_add_ps(
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, t), b), t), m0), t), x0);
        _mm256_storeu_ps(out + k, r);
    }
    CubicMonoScalar(s, start, phaseStep, k, n, out);
}

VH_AUDIO_AVX2 void AddGainsAvx2(const float* __restrict inL, const float* __restrict inR, int n,
                                float* __restrict destL, float* __restrict destR, float gl, float gr,
                                float* __restrict sendL, float* __restrict sendR, float wl, float wr) {
    AddGainsBody(inL, inR, n, destL, destR, gl, gr, sendL, sendR, wl, wr);
}
#endif

void CubicMono(const float* s, uint64_t phase, uint64_t phaseStep, int n, float* out, bool avx2) {
#if VH_AUDIO_AVX2_BUILT
    if (avx2) {
        CubicMonoAvx2(s, phase, phaseStep, n, out);
        return;
    }
#endif
    (void)avx2;
#if defined(__SSE2__)
    CubicMonoSse2(s, phase, phaseStep, n, out);
#else
    CubicMonoScalar(s, phase, phaseStep, 0, n, out);
#endif
}

void AddGains(const float* inL, const float* inR, int n, float* destL, float* destR, float gl, float gr,
              float* sendL, float* sendR, float wl, float wr, bool avx2) {
#if VH_AUDIO_AVX2_BUILT
    if (avx2) {
        AddGainsAvx2(inL, inR, n, destL, destR, gl, gr, sendL, sendR, wl, wr);
        return;
    }
#endif
    (void)avx2;
    AddGainsBody(inL, inR, n, destL, destR, gl, gr, sendL, sendR, wl, wr);
}
}  // namespace

void Mixer::Ramp::Set(float value, bool immediate) {
    if (immediate) {
        current = target = value;
        left = 0;
        return;
    }
    if (value == target) {
        return;
    }
    target = value;
    left = kGainRampFrames;
    step = (target - current) / kGainRampFrames;
}

Mixer::Mixer() {
    constexpr size_t kBlock = 2 * kSideStride;
    constexpr size_t kLine = 64 / sizeof(float);
    mArena.assign((kMaxGroups + 3) * kBlock + kLine, 0.0f);
    float* base = mArena.data() + (kLine - reinterpret_cast<uintptr_t>(mArena.data()) / sizeof(float) % kLine) % kLine;
    for (int g = 0; g < kMaxGroups; ++g) {
        mGroups[g].buffer = base + static_cast<size_t>(g) * kBlock;
    }
    mVoiceBuffer = base + kMaxGroups * kBlock;
    mReverbBuffer = mVoiceBuffer + kBlock;
    mResampled[0] = mReverbBuffer + kBlock;
    mResampled[1] = mResampled[0] + kSideStride;
    for (std::vector<float>& gather : mGather) {
        gather.assign(kDeviceBlockFrames, 0.0f);
    }
    mFractions.assign(kDeviceBlockFrames, 0);
    mGroups[kMasterGroup].used = true;
    mGroups[kMasterGroup].gain.Set(1.0f, true);
#if VH_AUDIO_AVX2_BUILT
    // VH_AUDIO_SIMD=sse2 keeps the four-lane code (to compare the widths on one machine).
    const char* simd = std::getenv("VH_AUDIO_SIMD");
    mAvx2 = SystemInfo::ProcessorHasAvx2() && !(simd && std::strcmp(simd, "sse2") == 0);
#endif
    mReverb.Allocate(kOutputRate);
    mReverb.Configure(mReverbProperties);
    ComputeDepths();
}

void Mixer::DrainCommands() {
    Command command;
    while (commands.Pop(command)) {
        Apply(command);
    }
}

void Mixer::ComputeDepths() {
    mNumOrdered = 0;
    for (int g = 0; g < kMaxGroups; ++g) {
        if (!mGroups[g].used) {
            continue;
        }
        int depth = 0;
        for (int p = mGroups[g].parent; p >= 0 && depth < kMaxGroups; p = mGroups[p].parent) {
            ++depth;
        }
        mGroups[g].depth = depth;
        mGroupOrder[mNumOrdered++] = g;
    }
    std::stable_sort(mGroupOrder, mGroupOrder + mNumOrdered,
                     [this](int a, int b) { return mGroups[a].depth > mGroups[b].depth; });
}

void Mixer::Apply(const Command& c) {
    Voice* voice = !c.group && c.index >= 0 && c.index < kMaxVoices ? &mVoices[c.index] : nullptr;
    Group* group = c.group && c.index >= 0 && c.index < kMaxGroups ? &mGroups[c.index] : nullptr;
    switch (c.op) {
    case CommandOp::VoiceStart: {
        Voice& v = mVoices[c.index];
        DropStream(v);
        v = Voice();
        v.data = static_cast<const SoundData*>(c.ptr);
        v.stream = c.stream;
        v.active = true;
        v.serial = c.u[0];
        v.group = c.arg;
        v.loopStart = v.data->loopStart;
        v.loopEnd = v.data->loopEnd;
        // The play's settings come with it: u[1] is the mode with bit 31 for paused, f[] volume, pitch,
        // pan and reverb send, arg2 the loop count.
        v.paused = (c.u[1] & kStartPausedBit) != 0;
        v.mode = c.u[1] & ~kStartPausedBit;
        v.is3D = (v.mode & kMode3D) != 0;
        v.loopCount = c.arg2;
        v.loopOn = (v.mode & kModeLoopNormal) != 0 && v.loopCount != 0;
        v.volume = c.f[0];
        v.pitch = c.f[1];
        v.pan = std::clamp(c.f[2], -1.0f, 1.0f);
        v.reverbWet = std::max(0.0f, c.f[3]);
        published[c.index].serial.store(v.serial, std::memory_order_relaxed);
        published[c.index].position.store(0, std::memory_order_relaxed);
        published[c.index].audibility.store(0, std::memory_order_relaxed);
        break;
    }
    case CommandOp::VoiceStop:
        if (voice && voice->active && voice->serial == c.u[0]) {
            voice->active = false;
            voice->data = nullptr;
            DropStream(*voice);
            published[c.index].endedSerial.store(voice->serial, std::memory_order_release);
        }
        break;
    case CommandOp::Volume:
        if (voice) voice->volume = c.f[0];
        if (group) group->volume = c.f[0];
        break;
    case CommandOp::Pitch:
        if (voice) voice->pitch = c.f[0];
        break;
    case CommandOp::Pan:
        if (voice) voice->pan = std::clamp(c.f[0], -1.0f, 1.0f);
        if (group) group->pan = std::clamp(c.f[0], -1.0f, 1.0f);
        break;
    case CommandOp::Paused:
        if (voice) voice->paused = c.arg != 0;
        if (group) group->paused = c.arg != 0;
        break;
    case CommandOp::Mute:
        if (voice) voice->mute = c.arg != 0;
        if (group) group->mute = c.arg != 0;
        break;
    case CommandOp::Mode:
        if (voice) {
            voice->mode = c.u[0];
            voice->is3D = (c.u[0] & kMode3D) != 0;
            voice->loopOn = (c.u[0] & kModeLoopNormal) != 0 && voice->loopCount != 0;
        }
        break;
    case CommandOp::LoopCount:
        if (voice) {
            voice->loopCount = c.arg;
            voice->loopOn = (voice->mode & kModeLoopNormal) != 0 && c.arg != 0;
        }
        break;
    case CommandOp::LoopPoints:
        if (voice && voice->data) {
            const uint32_t last = voice->data->frames ? voice->data->frames - 1 : 0;
            voice->loopStart = std::min(c.u[0], last);
            voice->loopEnd = std::clamp(c.u[1], voice->loopStart, last);
            voice->wrapped = false;
        }
        break;
    case CommandOp::StreamSwap:
        // A stream's play goes on from another reader (a new position or new loop settings).
        if (voice && voice->active && voice->serial == static_cast<uint32_t>(c.arg) && voice->stream) {
            DropStream(*voice);
            voice->stream = c.stream;
            voice->phase = 0;
            if (c.u[1] != 0) {
                published[c.index].position.store(c.u[0], std::memory_order_relaxed);
                published[c.index].positionStamp.store(c.u[1], std::memory_order_release);
            }
        } else if (c.stream) {
            Post({EventType::StreamFreed, c.index, 0, 0, c.stream});
        }
        break;
    case CommandOp::Position:
        if (voice && voice->data && !voice->stream) {
            voice->phase = static_cast<uint64_t>(std::min(c.u[0], voice->data->frames)) << 32;
            voice->wrapped = false;
            published[c.index].position.store(c.u[0], std::memory_order_relaxed);
            published[c.index].positionStamp.store(c.u[1], std::memory_order_release);
        }
        break;
    case CommandOp::Position3D:
        if (voice) voice->position = {c.f[0], c.f[1], c.f[2]};
        break;
    case CommandOp::MinMax3D:
        if (voice) {
            voice->minDistance = c.f[0];
            voice->maxDistance = c.f[1];
        }
        break;
    case CommandOp::ReverbWet:
        if (voice) voice->reverbWet = std::max(0.0f, c.f[0]);
        break;
    case CommandOp::Parent:
        if (voice) voice->group = c.arg;
        if (group) {
            group->parent = c.arg;
            ComputeDepths();
        }
        break;
    case CommandOp::DspSlot: {
        int16_t* dsps = voice ? voice->dsps : group ? group->dsps : nullptr;
        int* count = voice ? &voice->numDsps : group ? &group->numDsps : nullptr;
        if (dsps && c.u[0] < static_cast<uint32_t>(kMaxDspsPerControl)) {
            dsps[c.u[0]] = static_cast<int16_t>(c.arg);
            *count = static_cast<int>(std::min<uint32_t>(c.u[1], kMaxDspsPerControl));
        }
        break;
    }
    case CommandOp::GroupCreate:
        {
            float* buffer = mGroups[c.index].buffer;
            mGroups[c.index] = Group{};
            mGroups[c.index].buffer = buffer;
        }
        mGroups[c.index].used = true;
        mGroups[c.index].parent = c.arg;
        mGroups[c.index].gain.Set(1.0f, true);
        ComputeDepths();
        break;
    case CommandOp::GroupRelease:
        // Whatever still routes into the group goes to the master instead.
        for (Voice& v : mVoices) {
            if (v.group == c.index) v.group = kMasterGroup;
        }
        for (Group& g : mGroups) {
            if (g.used && g.parent == c.index) g.parent = kMasterGroup;
        }
        mGroups[c.index].used = false;
        ComputeDepths();
        Post({EventType::GroupFreed, c.index});
        break;
    case CommandOp::DspCreate:
        mDsps[c.index] = DspState{};
        mDsps[c.index].used = true;
        mDsps[c.index].type = static_cast<DspType>(c.arg);
        mDsps[c.index].filter.Set(c.arg == kDspHighPass, c.arg == kDspHighPass ? 10.0f : 22000.0f, kOutputRate);
        break;
    case CommandOp::DspParam: {
        DspState& d = mDsps[c.index];
        if (c.u[0] < 8) {
            d.params[c.u[0]] = c.f[0];
        }
        if (c.u[0] == kDspParamCutoff && d.type != kDspPan) {
            d.filter.Set(d.type == kDspHighPass, c.f[0], kOutputRate);
        }
        break;
    }
    case CommandOp::DspBypass:
        mDsps[c.index].bypass = c.arg != 0;
        break;
    case CommandOp::DspRelease:
        mDsps[c.index].used = false;
        Post({EventType::DspFreed, c.index});
        break;
    case CommandOp::SoundRelease:
        for (int i = 0; i < kMaxVoices; ++i) {
            if (mVoices[i].active && mVoices[i].data == c.ptr) {
                EndVoice(i, mVoices[i]);
            }
        }
        Post({EventType::SoundFreed, 0, 0, 0, c.ptr});
        break;
    case CommandOp::Listener: {
        const Vector v{c.f[0], c.f[1], c.f[2]};
        if (c.arg == 0) mListenerPosition = v;
        if (c.arg == 1) mListenerForward = v;
        if (c.arg == 2) mListenerUp = v;
        break;
    }
    case CommandOp::Reverb: {
        float* values = &mReverbProperties.decayTime;
        for (int i = 0; i < 4 && c.arg * 4 + i < 12; ++i) {
            values[c.arg * 4 + i] = c.f[i];
        }
        mReverb.Configure(mReverbProperties);
        mReverbSet = true;
        break;
    }
    }
}

void Mixer::DropStream(Voice& voice) {
    if (voice.stream) {
        Post({EventType::StreamFreed, 0, 0, 0, voice.stream});
        voice.stream = nullptr;
    }
}

void Mixer::EndVoice(int index, Voice& voice) {
    voice.active = false;
    voice.data = nullptr;
    DropStream(voice);
    published[index].audibility.store(0, std::memory_order_relaxed);
    published[index].endedSerial.store(voice.serial, std::memory_order_release);
    Post({EventType::VoiceEnded, index, voice.serial});
}

bool Mixer::GroupPaused(int group) const {
    for (int g = group, guard = 0; g >= 0 && guard < kMaxGroups; g = mGroups[g].parent, ++guard) {
        if (mGroups[g].paused) {
            return true;
        }
    }
    return false;
}

float Mixer::GroupGain(int group) const {
    float gain = 1.0f;
    for (int g = group, guard = 0; g >= 0 && guard < kMaxGroups; g = mGroups[g].parent, ++guard) {
        gain *= mGroups[g].mute ? 0.0f : mGroups[g].volume;
    }
    return gain;
}

// The voice's own gains: volume, mute and 3D attenuation, with its pan (2D) or the listener-relative
// direction (3D) split into left and right.
void Mixer::VoiceGains(const Voice& voice, float* left, float* right, float* gain) const {
    float g = voice.mute ? 0.0f : voice.volume;
    float pan = voice.pan;
    if (voice.is3D) {
        const Vector d{voice.position.x - mListenerPosition.x, voice.position.y - mListenerPosition.y,
                       voice.position.z - mListenerPosition.z};
        const float distance = Length(d);
        const float minD = std::max(0.0f, voice.minDistance);
        const float maxD = std::max(minD, voice.maxDistance);
        float attenuation = 1.0f;
        if (distance >= maxD) {
            attenuation = distance > minD ? 0.0f : 1.0f;
        } else if (distance > minD) {
            const float x = 1.0f - (distance - minD) / (maxD - minD);
            attenuation = x * x;
        }
        g *= attenuation;
        // Right-handed: the listener's right is forward x up.
        const Vector& f = mListenerForward;
        const Vector& u = mListenerUp;
        Vector r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        const float rl = Length(r);
        pan = 0.0f;
        if (distance > 1e-6f && rl > 1e-6f) {
            pan = std::clamp((d.x * r.x + d.y * r.y + d.z * r.z) / (distance * rl), -1.0f, 1.0f);
        }
    }
    *gain = g;
    *left = g * std::min(1.0f, 1.0f - pan);
    *right = g * std::min(1.0f, 1.0f + pan);
}

void Mixer::RunDsps(const int16_t* dsps, int count, float* buffer, int frames) {
    float* left = buffer;
    float* right = buffer + kSideStride;
    for (int i = 0; i < count; ++i) {
        DspState& d = mDsps[dsps[i]];
        if (!d.used || d.bypass) {
            continue;
        }
        if (d.type == kDspPan) {
            const float pan = std::sin(d.params[kDspPanParamSurroundDirection] * static_cast<float>(M_PI) / 180.0f);
            const float l = std::min(1.0f, 1.0f - pan), r = std::min(1.0f, 1.0f + pan);
            for (int f = 0; f < frames; ++f) left[f] *= l;
            for (int f = 0; f < frames; ++f) right[f] *= r;
        } else {
            d.filter.Process(left, right, frames);
        }
    }
}

void Mixer::MixVoice(int index, Voice& v, int frames) {
    const SoundData& data = *v.data;
    if (data.stream && !v.stream) {
        EndVoice(index, v);  // a stream whose play got no reader has nothing to play
        return;
    }
    if (v.stream && v.stream->written.load(std::memory_order_acquire) == 0 &&
        !v.stream->finished.load(std::memory_order_acquire)) {
        return;  // nothing read yet: the voice starts (and rises from silence) once its first frames are there
    }
    float gainL, gainR, gain;
    VoiceGains(v, &gainL, &gainR, &gain);
    v.left.Set(gainL, false);
    v.right.Set(gainR, false);
    if (v.fresh) {
        // A new voice rises from silence over the ramp.
        v.left.current = v.right.current = 0.0f;
        v.left.step = gainL / kGainRampFrames;
        v.right.step = gainR / kGainRampFrames;
        v.left.left = v.right.left = kGainRampFrames;
        v.fresh = false;
    }
    published[index].audibility.store(gain * GroupGain(v.group), std::memory_order_relaxed);

    const double step = static_cast<double>(data.rate) / kOutputRate * std::max(0.0f, v.pitch) * kPhaseOne;
    const uint64_t phaseStep = static_cast<uint64_t>(std::min(step, 64.0 * kPhaseOne));
    const float* s = data.samples.data();
    const int ch = data.channels;
    const int64_t frameCount = data.frames;
    float* outL = mResampled[0];
    float* outR = ch == 2 ? mResampled[1] : outL;
    int produced = 0;
    bool ended = false;
    // Neighbours: inside an active loop the ones past its end come from its start (and, once the loop has
    // come round, the one before its start is its end: see `previous`).
    auto at = [&](int64_t k, int c) -> float {
        if (v.loopOn && k > static_cast<int64_t>(v.loopEnd)) {
            k = v.loopStart + (k - v.loopEnd - 1);
        }
        if (k < 0 || k >= frameCount) {
            return 0.0f;
        }
        return s[k * ch + c];
    };
    // Past an active loop's end the phase goes back by the loop's length, exactly.
    auto wrap = [&v]() {
        if (!v.loopOn || static_cast<int64_t>(v.phase >> 32) <= static_cast<int64_t>(v.loopEnd)) {
            return false;
        }
        const uint64_t length = static_cast<uint64_t>(v.loopEnd - v.loopStart + 1) << 32;
        while (static_cast<int64_t>(v.phase >> 32) > static_cast<int64_t>(v.loopEnd)) {
            v.phase -= length;
        }
        v.wrapped = true;
        if (v.loopCount > 0 && --v.loopCount == 0) {
            v.loopOn = false;
        }
        return true;
    };
    if (v.stream) {
        produced = ResampleStream(index, v, phaseStep, frames, outL, outR, &ended);
    }
    while (!v.stream && produced < frames) {
        if (wrap()) {
            continue;
        }
        const int64_t i = static_cast<int64_t>(v.phase >> 32);
        if (i >= frameCount) {
            ended = true;
            break;
        }
        const int64_t firstIndex = i;
        const int64_t lastDirect = v.loopOn ? static_cast<int64_t>(v.loopEnd) : frameCount - 1;
        // Only the frames on the loop's first frame after a jump back take their preceding neighbour from
        // elsewhere; they go one by one, and every other run reads directly.
        const int64_t previous = v.wrapped && i == static_cast<int64_t>(v.loopStart) ? v.loopEnd : i - 1;
        if (i >= 1 && previous == i - 1 && i + 2 <= lastDirect) {
            // A run of frames whose four neighbours all lie inside: read directly, no checks per frame.
            const uint64_t limit = static_cast<uint64_t>(lastDirect - 1) << 32;  // the phase stays below it
            int n = frames - produced;
            if (phaseStep > 0) {
                n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), (limit - v.phase - 1) / phaseStep + 1));
            }
            uint64_t phase = v.phase;
            if (phaseStep == kUnitStep && static_cast<uint32_t>(phase) == 0) {
                // At unity rate on a whole frame the cubic gives each frame itself: copied.
                const float* from = s + i * ch;
                if (ch == 1) {
                    std::memcpy(outL + produced, from, sizeof(float) * static_cast<size_t>(n));
                } else {
                    for (int k = 0; k < n; ++k) {
                        outL[produced + k] = from[k * 2];
                        outR[produced + k] = from[k * 2 + 1];
                    }
                }
                phase += static_cast<uint64_t>(n) * phaseStep;
            } else if (ch == 1) {
                // Mono: the four neighbours of a frame are contiguous.
                CubicMono(s, phase, phaseStep, n, outL + produced, mAvx2);
                phase += static_cast<uint64_t>(n) * phaseStep;
            } else {
              // Two passes per side: the neighbours and fractions are gathered, then the cubic runs over
              // plain arrays, which the compiler vectorizes.
              for (int c = 0; c < ch; ++c) {
                phase = v.phase;
                float* g0 = mGather[0].data();
                float* g1 = mGather[1].data();
                float* g2 = mGather[2].data();
                float* g3 = mGather[3].data();
                int32_t* fraction = mFractions.data();
                for (int k = 0; k < n; ++k) {
                    const float* p = s + (static_cast<int64_t>(phase >> 32) - 1) * ch + c;
                    g0[k] = p[0];
                    g1[k] = p[ch];
                    g2[k] = p[2 * ch];
                    g3[k] = p[3 * ch];
                    fraction[k] = static_cast<int32_t>(static_cast<uint32_t>(phase) >> 8);
                    phase += phaseStep;
                }
                float* out = (c == 0 ? outL : outR) + produced;
                for (int k = 0; k < n; ++k) {
                    out[k] = Cubic(g0[k], g1[k], g2[k], g3[k], static_cast<float>(fraction[k]) * (1.0f / 16777216.0f));
                }
              }
            }
            v.phase = phase;
            produced += n;
        } else {
            const float t = CubicFraction(v.phase);  // 24 bits, as in the runs
            if (t == 0.0f) {
                outL[produced] = s[i * ch];
                if (ch == 2) outR[produced] = s[i * ch + 1];
            } else {
                outL[produced] = Cubic(at(previous, 0), s[i * ch], at(i + 1, 0), at(i + 2, 0), t);
                if (ch == 2) outR[produced] = Cubic(at(previous, 1), s[i * ch + 1], at(i + 1, 1), at(i + 2, 1), t);
            }
            v.phase += phaseStep;
            ++produced;
        }
        // Sync points the mix passed: each frame index mixed in [firstIndex, next).
        if (!data.syncPoints.empty()) {
            const int64_t next = static_cast<int64_t>(v.phase >> 32);
            for (size_t p = 0; p < data.syncPoints.size(); ++p) {
                const int64_t point = data.syncPoints[p];
                if (point >= firstIndex && point < next) {
                    Post({EventType::SyncPoint, index, v.serial, static_cast<uint32_t>(p)});
                }
            }
        }
    }
    if (!v.stream) {
        wrap();
        published[index].position.store(static_cast<uint32_t>(std::min<uint64_t>(v.phase >> 32, data.frames)),
                                        std::memory_order_relaxed);
    }
    for (int k = produced; k < frames; ++k) {
        outL[k] = 0.0f;
        outR[k] = 0.0f;
    }

    // Gains (ramping or steady), then into the group's submix (through the voice's DSPs when it has any)
    // and the reverb send.
    const bool viaDsps = v.numDsps > 0;
    float* group = mGroups[mGroups[v.group].used ? v.group : kMasterGroup].buffer;
    float* dest = viaDsps ? mVoiceBuffer : group;
    if (viaDsps) {
        std::memset(dest, 0, sizeof(float) * 2 * kSideStride);
    }
    // Until the reverb has been set up it is not there: what a voice sends to it is heard nowhere.
    const float wet = mReverbSet ? v.reverbWet : 0.0f;
    const bool send = wet > 0.0f && !viaDsps;
    float* __restrict destL = dest;
    float* __restrict destR = dest + kSideStride;
    float* __restrict sendL = mReverbBuffer;
    float* __restrict sendR = sendL + kSideStride;
    const float* __restrict inL = outL;
    const float* __restrict inR = outR;
    int k = 0;
    if (v.left.left > 0 || v.right.left > 0) {
        // The ramp's gains first, then plain loops over them.
        k = std::min(frames, std::max(v.left.left, v.right.left));
        float rampL[kGainRampFrames], rampR[kGainRampFrames];
        for (int f = 0; f < k; ++f) {
            rampL[f] = v.left.Next();
            rampR[f] = v.right.Next();
        }
        for (int f = 0; f < k; ++f) {
            destL[f] += inL[f] * rampL[f];
            destR[f] += inR[f] * rampR[f];
        }
        if (send) {
            for (int f = 0; f < k; ++f) {
                sendL[f] += (inL[f] * rampL[f]) * wet;
                sendR[f] += (inR[f] * rampR[f]) * wet;
            }
        }
    }
    const float gl = v.left.current, gr = v.right.current;
    AddGains(inL + k, inR + k, frames - k, destL + k, destR + k, gl, gr, send ? sendL + k : nullptr, sendR + k,
             gl * wet, gr * wet, mAvx2);
    if (viaDsps) {
        RunDsps(v.dsps, v.numDsps, dest, frames);
        for (int side = 0; side < 2; ++side) {
            const size_t at = static_cast<size_t>(side) * kSideStride;
            for (int f = 0; f < frames; ++f) group[at + f] += dest[at + f];
            if (wet > 0.0f) {
                float* reverb = mReverbBuffer + at;
                for (int f = 0; f < frames; ++f) reverb[f] += dest[at + f] * wet;
            }
        }
    }
    if (wet > 0.0f) {
        mReverbActive = true;
    }
    if (ended) {
        EndVoice(index, v);
    }
}

// A stream's frames come in play order from its ring; the phase counts frames of the play. Until the reader
// has written the neighbours a frame needs, the voice waits (silent, its position held).
int Mixer::ResampleStream(int index, Voice& v, uint64_t phaseStep, int frames, float* outL, float* outR, bool* ended) {
    StreamRing& r = *v.stream;
    const uint64_t written = r.written.load(std::memory_order_acquire);
    const bool finished = r.finished.load(std::memory_order_acquire);
    const uint64_t end = finished ? written : UINT64_MAX;
    const int ch = r.channels;
    const float* s = r.samples.get();
    auto at = [&](uint64_t k, int c) -> float { return k >= end ? 0.0f : s[(k & r.mask) * ch + c]; };
    int produced = 0;
    while (produced < frames) {
        const uint64_t i = v.phase >> 32;
        if (i >= end) {
            *ended = true;
            break;
        }
        const uint64_t next = (v.phase + phaseStep) >> 32;
        if (!finished && std::max(i + 2, next) >= written) {
            break;
        }
        const uint32_t fraction = static_cast<uint32_t>(v.phase) >> 8;
        if (fraction == 0) {
            outL[produced] = at(i, 0);
            if (ch == 2) outR[produced] = at(i, 1);
        } else {
            const float t = static_cast<float>(static_cast<int32_t>(fraction)) * (1.0f / 16777216.0f);
            for (int c = 0; c < ch; ++c) {
                (c == 0 ? outL : outR)[produced] =
                    Cubic(i > 0 ? at(i - 1, c) : 0.0f, at(i, c), at(i + 1, c), at(i + 2, c), t);
            }
        }
        for (uint64_t k = i; k < next && k < end; ++k) {
            if (r.sync[k & r.mask] >= 0) {
                Post({EventType::SyncPoint, index, v.serial, static_cast<uint32_t>(r.sync[k & r.mask])});
            }
        }
        v.phase += phaseStep;
        ++produced;
    }
    const uint64_t i = v.phase >> 32;
    if (i < written && i < end) {
        published[index].position.store(r.source[i & r.mask], std::memory_order_relaxed);
    } else if (*ended) {
        published[index].position.store(v.data->frames, std::memory_order_relaxed);
    }
    r.consumed.store(std::min(i > 0 ? i - 1 : 0, written), std::memory_order_release);
    return produced;
}

// Submixes hold each side apart (the left frames, then the right ones, kSideStride apart); only the
// output is interleaved.
void Mixer::MixBlock(float* out, int frames) {
    const size_t sideBytes = sizeof(float) * static_cast<size_t>(frames);
    for (int k = 0; k < mNumOrdered; ++k) {
        float* buffer = mGroups[mGroupOrder[k]].buffer;
        std::memset(buffer, 0, sideBytes);
        std::memset(buffer + kSideStride, 0, sideBytes);
    }
    if (mReverbActive) {
        std::memset(mReverbBuffer, 0, sideBytes);
        std::memset(mReverbBuffer + kSideStride, 0, sideBytes);
    }
    const bool reverbWasActive = mReverbActive;
    for (int i = 0; i < kMaxVoices; ++i) {
        Voice& v = mVoices[i];
        if (!v.active) {
            continue;
        }
        if (v.paused || GroupPaused(v.group)) {
            // Held where it is; its figure still counts pause as silence.
            published[i].audibility.store(0, std::memory_order_relaxed);
            continue;
        }
        MixVoice(i, v, frames);
    }
    // Groups from the deepest up: their DSPs, their volume and mute, then into the parent.
    for (int k = 0; k < mNumOrdered; ++k) {
        Group& g = mGroups[mGroupOrder[k]];
        float* __restrict left = g.buffer;
        float* __restrict right = g.buffer + kSideStride;
        if (mGroupOrder[k] == kMasterGroup && (mReverbActive || reverbWasActive)) {
            mReverb.Process(mReverbBuffer, mReverbBuffer + kSideStride, left, right, frames);
        }
        if (g.paused) {
            std::memset(left, 0, sideBytes);
            std::memset(right, 0, sideBytes);
        }
        RunDsps(g.dsps, g.numDsps, g.buffer, frames);
        g.gain.Set(g.mute ? 0.0f : g.volume, false);
        const float pl = std::min(1.0f, 1.0f - g.pan), pr = std::min(1.0f, 1.0f + g.pan);
        if (g.gain.left == 0 && g.gain.current == 1.0f && g.pan == 0.0f) {
            // Unity: leave the submix as it is (bit-exact).
        } else {
            int f = 0;
            for (; f < frames && g.gain.left > 0; ++f) {
                const float gain = g.gain.Next();
                left[f] *= gain * pl;
                right[f] *= gain * pr;
            }
            const float gl = g.gain.current * pl, gr = g.gain.current * pr;
            for (int i = f; i < frames; ++i) left[i] *= gl;
            for (int i = f; i < frames; ++i) right[i] *= gr;
        }
        if (mGroupOrder[k] == kMasterGroup) {
            for (int f = 0; f < frames; ++f) {
                out[f * 2] = left[f];
                out[f * 2 + 1] = right[f];
            }
        } else {
            const int parent = g.parent >= 0 && mGroups[g.parent].used ? g.parent : kMasterGroup;
            float* __restrict destL = mGroups[parent].buffer;
            float* __restrict destR = destL + kSideStride;
            for (int f = 0; f < frames; ++f) destL[f] += left[f];
            for (int f = 0; f < frames; ++f) destR[f] += right[f];
        }
    }
}

void Mixer::Render(float* out, int frames) {
#if defined(__SSE2__)
    // Feedback lines and filters fade into denormals, which would slow every later block: flushed to zero
    // while mixing, and the caller's setting is given back afterwards.
    const unsigned int callerCsr = _mm_getcsr();
    _mm_setcsr(callerCsr | 0x8040);  // flush to zero, denormals are zero
#endif
    DrainCommands();
    while (frames > 0) {
        const int block = std::min(frames, kDeviceBlockFrames);
        MixBlock(out, block);
        out += block * 2;
        frames -= block;
        framesMixed.fetch_add(static_cast<uint64_t>(block), std::memory_order_relaxed);
    }
#if defined(__SSE2__)
    _mm_setcsr(callerCsr);
#endif
}

}  // namespace AudioRuntime
