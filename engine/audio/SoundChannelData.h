#pragma once
// The parameter block of one playing sound (ChannelData) and the event-parameter values of one channel
// (ChannelEventParameterData). The game thread keeps a block in each of its channels and changes it only
// through the setters, which set a dirty flag when a value really changes; its per-frame update turns the
// flags into messages and clears the mask. Every play message carries a whole copy of the block, so it is
// plain bytes.

#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "foundation/math/Vector.h"
#include "foundation/text/Symbol.h"

namespace SoundSystemInternal {

class ChannelData {
public:
    // One bit per change waiting to be sent.
    enum DirtyFlags : uint32_t {
        eDirty_Play = 0x1,
        eDirty_Stop = 0x2,
        eDirty_Time = 0x4,
        eDirty_Volume = 0x8,
        eDirty_Pitch = 0x10,
        eDirty_Position = 0x20,
        eDirty_Pan = 0x40,
        eDirty_WetMix = 0x80,
        eDirty_3dMinDistance = 0x100,
        eDirty_3dMaxDistance = 0x200,
        eDirty_Bus = 0x400,
        eDirty_Paused = 0x800,
        eDirty_Looping = 0x1000,
        eDirty_LowPassEnabled = 0x2000,
        eDirty_HighPassEnabled = 0x4000,
        eDirty_LowPassCutoff = 0x8000,
        eDirty_HighPassCutoff = 0x10000,
        eDirty_SurroundPannerEnabled = 0x20000,
        eDirty_SurroundDirection = 0x40000,
        eDirty_SurroundExtent = 0x80000,
        eDirty_LfeSend = 0x100000,
        eDirty_LegacySnapshotName = 0x200000,
        eDirty_LegacySnapshotIntensity = 0x400000,
        eDirty_SyncWindow = 0x800000,
    };
    // A change of the surround-panner switch sends pan, direction, extent and LFE again.
    static constexpr uint32_t kSurroundPannerFlags = eDirty_SurroundPannerEnabled | eDirty_SurroundDirection |
                                                     eDirty_SurroundExtent | eDirty_LfeSend | eDirty_Pan;

    // The initial values; the time stamp is the host tick count now.
    ChannelData();

    // Each setter changes its field and flag only on a real change: floats by more than 1e-6, the position
    // by a squared distance above 1e-6, bools and symbols when they differ.
    void SetVolume(float volume) { SetFloat(mVolume, volume, eDirty_Volume); }
    void SetPitch(float pitch) { SetFloat(mPitch, pitch, eDirty_Pitch); }
    void SetPan(float pan) { SetFloat(mPan, pan, eDirty_Pan); }
    void SetLfeSend(float level) { SetFloat(mLfeSend, level, eDirty_LfeSend); }
    void SetWetMix(float mix) { SetFloat(mWetMix, mix, eDirty_WetMix); }
    void SetLowPassFilterCutoff(float hz) { SetFloat(mLowPassFilterCutoff, hz, eDirty_LowPassCutoff); }
    void SetHighPassFilterCutoff(float hz) { SetFloat(mHighPassFilterCutoff, hz, eDirty_HighPassCutoff); }
    void SetLegacySnapshotIntensity(float intensity) {
        SetFloat(mLegacySnapshotIntensity, intensity, eDirty_LegacySnapshotIntensity);
    }
    void SetSurroundParameters(float direction, float extent) {
        SetFloat(mSurroundDirection, direction, eDirty_SurroundDirection);
        SetFloat(mSurroundExtent, extent, eDirty_SurroundExtent);
    }
    void Set3dMinMax(float minDistance, float maxDistance) {
        SetFloat(m3dMinDistance, minDistance, eDirty_3dMinDistance);
        SetFloat(m3dMaxDistance, maxDistance, eDirty_3dMaxDistance);
    }
    void SetPaused(bool paused) { SetBool(mbPaused, paused, eDirty_Paused); }
    void SetLooping(bool looping) { SetBool(mbLooping, looping, eDirty_Looping); }
    void SetLowPassFilterEnabled(bool on) { SetBool(mbLowPassFilterEnabled, on, eDirty_LowPassEnabled); }
    void SetHighPassFilterEnabled(bool on) { SetBool(mbHighPassFilterEnabled, on, eDirty_HighPassEnabled); }
    void SetSurroundPannerEnabled(bool on) { SetBool(mbSurroundPannerEnabled, on, kSurroundPannerFlags); }
    void SetBus(const Symbol& bus) { SetSymbol(mBus, bus, eDirty_Bus); }
    void SetLegacySnapshotName(const Symbol& name) {
        SetSymbol(mLegacySnapshotName, name, eDirty_LegacySnapshotName);
    }
    void SetPosition(const Vector3& position) {
        const float dx = position.x - mPosition.x, dy = position.y - mPosition.y, dz = position.z - mPosition.z;
        if (!(dx * dx + dy * dy + dz * dz > kEpsilon)) return;
        mPosition = position;
        mDirtyFlags |= eDirty_Position;
    }
    // Only widens the window: a smaller value is ignored.
    void SetSyncWindow(float seconds) {
        if (!(seconds - mSyncWindow > kEpsilon)) return;
        mSyncWindow = seconds;
        mDirtyFlags |= eDirty_SyncWindow;
    }
    // Sets the stop request once; later calls change nothing.
    void SetStopped() {
        if (mbStopped) return;
        mbStopped = true;
        mDirtyFlags |= eDirty_Stop;
    }
    // Keeps the requested timeline position in step with the game thread's estimate of where the sound has
    // reached, so that small drifts send no seek. A negative request changes nothing at all. The estimate
    // advances by the host time since the last call; a request within the sync window of it is stored
    // without a flag unless `force`; otherwise a change of more than 1e-6 sets the time flag, and the
    // estimate becomes the request either way.
    void SetTime(float seconds, bool force);
    // The same with the host clock `now` read by the caller (one read serves a whole frame).
    void SetTime(float seconds, bool force, uint64_t now);
    // The same with the clock's rate already read (a pass over many channels reads it once).
    void SetTime(float seconds, bool force, uint64_t now, double secondsPerCycle) {
        if (seconds < 0.0f) return;
        SetTimeAfter(seconds, force, now, ElapsedSeconds(mTimeStamp, now, secondsPerCycle));
    }
    // The seconds between two clock readings, as SetTime adds them to the estimate.
    static float ElapsedSeconds(uint64_t from, uint64_t to, double secondsPerCycle) {
        return static_cast<float>(static_cast<double>(to - from) * secondsPerCycle);
    }
    // SetTime with the seconds since the last call already computed (the same for many channels).
    void SetTimeAfter(float seconds, bool force, uint64_t now, float elapsed) {
        if (seconds < 0.0f) return;
        mEstimatedTime += elapsed;
        if (!force && std::fabs(mEstimatedTime - seconds) < mSyncWindow) {
            mTime = seconds;
        } else {
            if (std::fabs(mTime - seconds) > kEpsilon) {
                mTime = seconds;
                mDirtyFlags |= eDirty_Time;
            }
            mEstimatedTime = seconds;
        }
        mTimeStamp = now;
    }

    int32_t mMainThreadChannelId = -1;
    uint32_t mDirtyFlags = 0;
    uint64_t mTimeStamp = 0;
    float mTime = 0.0f;
    float mEstimatedTime = 0.0f;
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    float mSyncWindow = 0.5f;
    bool mbStopped = false;
    bool mbPaused = false;
    bool mbLooping = false;
    bool mbMusic = false;
    bool mb3d = false;
    Vector3 mPosition;
    Symbol mBus;
    Symbol mLegacySnapshotName;
    bool mbSurroundPannerEnabled = false;
    bool mbLowPassFilterEnabled = false;
    bool mbHighPassFilterEnabled = false;
    float mLegacySnapshotIntensity = 0.0f;
    float mPan = 0.0f;
    float mSurroundDirection = 0.0f;
    float mSurroundExtent = 0.0f;
    float mLfeSend = 0.0f;
    float mWetMix = 1.0f;
    float m3dMinDistance = -1.0f;
    float m3dMaxDistance = -1.0f;
    float mLowPassFilterCutoff = -1.0f;
    float mHighPassFilterCutoff = -1.0f;

private:
    // The smallest change a float setter takes (and the squared distance of a position).
    static constexpr float kEpsilon = 1e-6f;
    void SetFloat(float& field, float value, uint32_t flag) {
        if (!(std::fabs(field - value) > kEpsilon)) return;
        field = value;
        mDirtyFlags |= flag;
    }
    void SetBool(bool& field, bool value, uint32_t flag) {
        if (field == value) return;
        field = value;
        mDirtyFlags |= flag;
    }
    void SetSymbol(Symbol& field, const Symbol& value, uint32_t flag) {
        if (field == value) return;
        field = value;
        mDirtyFlags |= flag;
    }
};
static_assert(std::is_trivially_copyable_v<ChannelData>, "play messages copy the block as bytes");

// The event-parameter values of one channel and the names changed since the owner last cleared the list.
class ChannelEventParameterData {
public:
    // Stores `value` for `name` and lists the name once when the value changes. A name never set counts as
    // 0, and a NaN meeting a NaN counts as no change.
    void SetParameter(const Symbol& name, float value);
    void ClearChangedParameters() { mChangedParameters.clear(); }

    std::vector<Symbol> mChangedParameters;
    std::map<Symbol, float> mParameterValues;
};

}  // namespace SoundSystemInternal
