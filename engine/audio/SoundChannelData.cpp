#include "audio/SoundChannelData.h"

#include <algorithm>
#include <cmath>

#include "foundation/Metrics.h"

namespace SoundSystemInternal {

namespace {
constexpr float kChannelEpsilon = 1e-6f;
}

ChannelData::ChannelData() : mTimeStamp(TimeStamp::GetCycles()) {}

void ChannelData::SetFloat(float& field, float value, uint32_t flag) {
    if (!(std::fabs(field - value) > kChannelEpsilon)) return;
    field = value;
    mDirtyFlags |= flag;
}

void ChannelData::SetPosition(const Vector3& position) {
    const float dx = position.x - mPosition.x, dy = position.y - mPosition.y, dz = position.z - mPosition.z;
    if (!(dx * dx + dy * dy + dz * dz > kChannelEpsilon)) return;
    mPosition = position;
    mDirtyFlags |= eDirty_Position;
}

void ChannelData::SetSyncWindow(float seconds) {
    if (!(seconds - mSyncWindow > kChannelEpsilon)) return;
    mSyncWindow = seconds;
    mDirtyFlags |= eDirty_SyncWindow;
}

void ChannelData::SetStopped() {
    if (mbStopped) return;
    mbStopped = true;
    mDirtyFlags |= eDirty_Stop;
}

void ChannelData::SetTime(float seconds, bool force) {
    if (seconds < 0.0f) return;
    SetTime(seconds, force, TimeStamp::GetCycles());
}

void ChannelData::SetTime(float seconds, bool force, uint64_t now) {
    if (seconds < 0.0f) return;
    SetTime(seconds, force, now, TimeStamp::SecondsPerCycle());
}

void ChannelData::SetTime(float seconds, bool force, uint64_t now, double secondsPerCycle) {
    if (seconds < 0.0f) return;
    mEstimatedTime += static_cast<float>(static_cast<double>(now - mTimeStamp) * secondsPerCycle);
    if (!force && std::fabs(mEstimatedTime - seconds) < mSyncWindow) {
        mTime = seconds;
    } else {
        if (std::fabs(mTime - seconds) > kChannelEpsilon) {
            mTime = seconds;
            mDirtyFlags |= eDirty_Time;
        }
        mEstimatedTime = seconds;
    }
    mTimeStamp = now;
}

void ChannelEventParameterData::SetParameter(const Symbol& name, float value) {
    float& stored = mParameterValues.try_emplace(name, 0.0f).first->second;
    if (stored == value || (std::isnan(stored) && std::isnan(value))) return;
    stored = value;
    if (std::find(mChangedParameters.begin(), mChangedParameters.end(), name) == mChangedParameters.end())
        mChangedParameters.push_back(name);
}

}  // namespace SoundSystemInternal
