#include "audio/SoundChannelData.h"

#include <algorithm>
#include <cmath>

#include "foundation/Metrics.h"

namespace SoundSystemInternal {

ChannelData::ChannelData() : mTimeStamp(TimeStamp::GetCycles()) {}

void ChannelData::SetTime(float seconds, bool force) {
    if (seconds < 0.0f) return;
    SetTime(seconds, force, TimeStamp::GetCycles());
}

void ChannelData::SetTime(float seconds, bool force, uint64_t now) {
    if (seconds < 0.0f) return;
    SetTime(seconds, force, now, TimeStamp::SecondsPerCycle());
}

void ChannelEventParameterData::SetParameter(const Symbol& name, float value) {
    float& stored = mParameterValues.try_emplace(name, 0.0f).first->second;
    if (stored == value || (std::isnan(stored) && std::isnan(value))) return;
    stored = value;
    if (std::find(mChangedParameters.begin(), mChangedParameters.end(), name) == mChangedParameters.end())
        mChangedParameters.push_back(name);
}

}  // namespace SoundSystemInternal
