#include "audio/runtime/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AudioRuntime {

namespace {
constexpr double kPhaseOne = 4294967296.0;  // 1 << 32

// Catmull-Rom through four neighbours, at fraction t between x0 and x1.
inline float Cubic(float xm1, float x0, float x1, float x2, float t) {
    const float a = -0.5f * xm1 + 1.5f * x0 - 1.5f * x1 + 0.5f * x2;
    const float b = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c = -0.5f * xm1 + 0.5f * x1;
    return ((a * t + b) * t + c) * t + x0;
}

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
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
    mGroupBuffers.assign(static_cast<size_t>(kMaxGroups) * kDeviceBlockFrames * 2, 0.0f);
    mVoiceBuffer.assign(kDeviceBlockFrames * 2, 0.0f);
    mReverbBuffer.assign(kDeviceBlockFrames * 2, 0.0f);
    for (int g = 0; g < kMaxGroups; ++g) {
        mGroups[g].buffer = &mGroupBuffers[static_cast<size_t>(g) * kDeviceBlockFrames * 2];
    }
    mGroups[kMasterGroup].used = true;
    mGroups[kMasterGroup].gain.Set(1.0f, true);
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
        v = Voice();
        v.data = static_cast<const SoundData*>(c.ptr);
        v.active = true;
        v.serial = c.u[0];
        v.group = c.arg;
        v.loopStart = v.data->loopStart;
        v.loopEnd = v.data->loopEnd;
        published[c.index].serial.store(v.serial, std::memory_order_relaxed);
        published[c.index].position.store(0, std::memory_order_relaxed);
        published[c.index].audibility.store(0, std::memory_order_relaxed);
        break;
    }
    case CommandOp::VoiceStop:
        if (voice && voice->active && voice->serial == c.u[0]) {
            voice->active = false;
            voice->data = nullptr;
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
        }
        break;
    case CommandOp::Position:
        if (voice && voice->data) {
            voice->phase = static_cast<uint64_t>(std::min(c.u[0], voice->data->frames)) << 32;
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
        mGroups[c.index] = Group{};
        mGroups[c.index].buffer = &mGroupBuffers[static_cast<size_t>(c.index) * kDeviceBlockFrames * 2];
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
        break;
    }
    }
}

void Mixer::EndVoice(int index, Voice& voice) {
    voice.active = false;
    voice.data = nullptr;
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
    for (int i = 0; i < count; ++i) {
        DspState& d = mDsps[dsps[i]];
        if (!d.used || d.bypass) {
            continue;
        }
        if (d.type == kDspPan) {
            const float pan = std::sin(d.params[kDspPanParamSurroundDirection] * static_cast<float>(M_PI) / 180.0f);
            const float l = std::min(1.0f, 1.0f - pan), r = std::min(1.0f, 1.0f + pan);
            for (int f = 0; f < frames; ++f) {
                buffer[f * 2] *= l;
                buffer[f * 2 + 1] *= r;
            }
        } else {
            d.filter.Process(buffer, frames);
        }
    }
}

void Mixer::MixVoice(int index, Voice& v, int frames) {
    const SoundData& data = *v.data;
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
    const bool haveSync = !data.syncPoints.empty();
    float* out = mVoiceBuffer.data();
    int produced = 0;
    bool ended = false;
    for (; produced < frames; ++produced) {
        const int64_t i = static_cast<int64_t>(v.phase >> 32);
        if (i >= frameCount) {
            ended = true;
            break;
        }
        const float t = static_cast<float>(v.phase & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        // Neighbours: inside an active loop the ones past its end come from its start.
        auto at = [&](int64_t k, int c) -> float {
            if (v.loopOn && k > static_cast<int64_t>(v.loopEnd)) {
                k = v.loopStart + (k - v.loopEnd - 1);
            }
            if (k < 0 || k >= frameCount) {
                return 0.0f;
            }
            return s[k * ch + c];
        };
        float l, r;
        // Inside the sound (and its active loop) the neighbours are read directly.
        const int64_t lastDirect = v.loopOn ? static_cast<int64_t>(v.loopEnd) : frameCount - 1;
        if (t == 0.0f) {
            l = s[i * ch];
            r = ch == 2 ? s[i * ch + 1] : l;
        } else if (i >= 1 && i + 2 <= lastDirect) {
            const float* p = s + (i - 1) * ch;
            l = Cubic(p[0], p[ch], p[2 * ch], p[3 * ch], t);
            r = ch == 2 ? Cubic(p[1], p[ch + 1], p[2 * ch + 1], p[3 * ch + 1], t) : l;
        } else {
            l = Cubic(at(i - 1, 0), s[i * ch], at(i + 1, 0), at(i + 2, 0), t);
            r = ch == 2 ? Cubic(at(i - 1, 1), s[i * ch + 1], at(i + 1, 1), at(i + 2, 1), t) : l;
        }
        out[produced * 2] = l * v.left.Next();
        out[produced * 2 + 1] = r * v.right.Next();
        v.phase += phaseStep;
        int64_t next = static_cast<int64_t>(v.phase >> 32);
        if (haveSync) {
            for (size_t p = 0; p < data.syncPoints.size(); ++p) {
                const int64_t point = data.syncPoints[p];
                if (point >= i && point < next) {
                    Post({EventType::SyncPoint, index, v.serial, static_cast<uint32_t>(p)});
                }
            }
        }
        if (v.loopOn && next > static_cast<int64_t>(v.loopEnd)) {
            const uint64_t length = static_cast<uint64_t>(v.loopEnd - v.loopStart + 1) << 32;
            while (static_cast<int64_t>(v.phase >> 32) > static_cast<int64_t>(v.loopEnd)) {
                v.phase -= length;
            }
            if (v.loopCount > 0 && --v.loopCount == 0) {
                v.loopOn = false;
            }
        }
    }
    if (produced < frames) {
        std::memset(out + produced * 2, 0, sizeof(float) * 2 * (frames - produced));
    }
    published[index].position.store(static_cast<uint32_t>(std::min<uint64_t>(v.phase >> 32, data.frames)),
                                    std::memory_order_relaxed);
    RunDsps(v.dsps, v.numDsps, out, frames);
    float* dest = mGroups[mGroups[v.group].used ? v.group : kMasterGroup].buffer;
    for (int f = 0; f < frames * 2; ++f) {
        dest[f] += out[f];
    }
    if (v.reverbWet > 0.0f) {
        const float wet = v.reverbWet;
        for (int f = 0; f < frames * 2; ++f) {
            mReverbBuffer[f] += out[f] * wet;
        }
        mReverbActive = true;
    }
    if (ended) {
        EndVoice(index, v);
    }
}

void Mixer::MixBlock(float* out, int frames) {
    for (int k = 0; k < mNumOrdered; ++k) {
        std::memset(mGroups[mGroupOrder[k]].buffer, 0, sizeof(float) * 2 * frames);
    }
    if (mReverbActive) {
        std::memset(mReverbBuffer.data(), 0, sizeof(float) * 2 * frames);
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
        float* buffer = g.buffer;
        if (mGroupOrder[k] == kMasterGroup && (mReverbActive || reverbWasActive)) {
            mReverb.Process(mReverbBuffer.data(), buffer, frames);
        }
        if (g.paused) {
            std::memset(buffer, 0, sizeof(float) * 2 * frames);
        }
        RunDsps(g.dsps, g.numDsps, buffer, frames);
        g.gain.Set(g.mute ? 0.0f : g.volume, false);
        const float pl = std::min(1.0f, 1.0f - g.pan), pr = std::min(1.0f, 1.0f + g.pan);
        if (g.gain.left == 0 && g.gain.current == 1.0f && g.pan == 0.0f) {
            // Unity: leave the submix as it is (bit-exact).
        } else {
            for (int f = 0; f < frames; ++f) {
                const float gain = g.gain.Next();
                buffer[f * 2] *= gain * pl;
                buffer[f * 2 + 1] *= gain * pr;
            }
        }
        if (mGroupOrder[k] == kMasterGroup) {
            std::memcpy(out, buffer, sizeof(float) * 2 * frames);
        } else {
            const int parent = g.parent >= 0 && mGroups[g.parent].used ? g.parent : kMasterGroup;
            float* dest = mGroups[parent].buffer;
            for (int f = 0; f < frames * 2; ++f) {
                dest[f] += buffer[f];
            }
        }
    }
}

void Mixer::Render(float* out, int frames) {
    DrainCommands();
    while (frames > 0) {
        const int block = std::min(frames, kDeviceBlockFrames);
        MixBlock(out, block);
        out += block * 2;
        frames -= block;
        framesMixed.fetch_add(static_cast<uint64_t>(block), std::memory_order_relaxed);
    }
}

}  // namespace AudioRuntime
