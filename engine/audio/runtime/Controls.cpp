#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/SystemState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace AudioRuntime {

namespace {
uint32_t ToPcm(unsigned int value, TimeUnit unit, int rate) {
    return unit == kTimeUnitMs ? static_cast<uint32_t>(static_cast<uint64_t>(value) * rate / 1000) : value;
}
unsigned int FromPcm(uint32_t value, TimeUnit unit, int rate) {
    return unit == kTimeUnitMs ? static_cast<unsigned int>(static_cast<uint64_t>(value) * 1000 / rate) : value;
}
bool ValidUnit(TimeUnit unit) { return unit == kTimeUnitMs || unit == kTimeUnitPcm; }
}  // namespace

// ---- ChannelControl ------------------------------------------------------------------------------------

// A channel lives while its voice plays; a group until it is released.
bool ChannelControl::Live() const {
    if (mIsGroup) return !static_cast<const ChannelGroup*>(this)->mReleased;
    return mMixIndex >= 0;
}

#define VH_REQUIRE_LIVE() \
    if (!Live()) return ErrInvalidHandle

Result ChannelControl::setVolume(float volume) {
    VH_REQUIRE_LIVE();
    if (!std::isfinite(volume)) return ErrInvalidParam;
    mVolume = volume;
    mState->SendControl(*this, CommandOp::Volume, volume);
    return Ok;
}

Result ChannelControl::getVolume(float* volume) const {
    VH_REQUIRE_LIVE();
    if (volume) *volume = mVolume;
    return Ok;
}

Result ChannelControl::setPitch(float pitch) {
    VH_REQUIRE_LIVE();
    if (!std::isfinite(pitch) || pitch < 0) return ErrInvalidParam;
    mPitch = pitch;
    if (!mIsGroup) mState->SendControl(*this, CommandOp::Pitch, pitch);
    return Ok;
}

Result ChannelControl::getPitch(float* pitch) const {
    VH_REQUIRE_LIVE();
    if (pitch) *pitch = mPitch;
    return Ok;
}

Result ChannelControl::setPan(float pan) {
    VH_REQUIRE_LIVE();
    if (!std::isfinite(pan)) return ErrInvalidParam;
    mPan = std::clamp(pan, -1.0f, 1.0f);
    mState->SendControl(*this, CommandOp::Pan, mPan);
    return Ok;
}

Result ChannelControl::setPaused(bool paused) {
    VH_REQUIRE_LIVE();
    mPaused = paused;
    mState->SendControl(*this, CommandOp::Paused, 0, paused ? 1 : 0);
    return Ok;
}

Result ChannelControl::getPaused(bool* paused) const {
    VH_REQUIRE_LIVE();
    if (paused) *paused = mPaused;
    return Ok;
}

Result ChannelControl::setMute(bool mute) {
    VH_REQUIRE_LIVE();
    mMute = mute;
    mState->SendControl(*this, CommandOp::Mute, 0, mute ? 1 : 0);
    return Ok;
}

Result ChannelControl::getMute(bool* mute) const {
    VH_REQUIRE_LIVE();
    if (mute) *mute = mMute;
    return Ok;
}

Result ChannelControl::setMode(Mode mode) {
    VH_REQUIRE_LIVE();
    const Mode oldLoop = mMode & kModeLoopNormal;
    mMode = ModeAfterSet(mMode, mode);
    if (!mIsGroup) {
        mState->SendControl(*this, CommandOp::Mode, 0, 0, mMode);
        if ((mMode & kModeLoopNormal) != oldLoop) mState->RestartStream(*static_cast<Channel*>(this), false, 0, 0);
    }
    return Ok;
}

Result ChannelControl::getMode(Mode* mode) const {
    VH_REQUIRE_LIVE();
    if (mode) *mode = mMode;
    return Ok;
}

Result ChannelControl::set3DAttributes(const Vector* position, const Vector*, const Vector*) {
    VH_REQUIRE_LIVE();
    if (!position) return Ok;
    mPosition = *position;
    if (!mIsGroup && mMixIndex >= 0) {
        Command c{CommandOp::Position3D};
        c.index = mMixIndex;
        c.f[0] = position->x;
        c.f[1] = position->y;
        c.f[2] = position->z;
        mState->Send(c);
    }
    return Ok;
}

Result ChannelControl::get3DAttributes(Vector* position, Vector* velocity) const {
    VH_REQUIRE_LIVE();
    if (position) *position = mPosition;
    if (velocity) *velocity = Vector();
    return Ok;
}

Result ChannelControl::set3DMinMaxDistance(float minDistance, float maxDistance) {
    VH_REQUIRE_LIVE();
    mMinDistance = minDistance;
    mMaxDistance = maxDistance;
    if (!mIsGroup && mMixIndex >= 0) {
        Command c{CommandOp::MinMax3D};
        c.index = mMixIndex;
        c.f[0] = minDistance;
        c.f[1] = maxDistance;
        mState->Send(c);
    }
    return Ok;
}

Result ChannelControl::get3DMinMaxDistance(float* minDistance, float* maxDistance) const {
    VH_REQUIRE_LIVE();
    if (minDistance) *minDistance = mMinDistance;
    if (maxDistance) *maxDistance = mMaxDistance;
    return Ok;
}

Result ChannelControl::setReverbProperties(int instance, float wet) {
    VH_REQUIRE_LIVE();
    if (instance != 0 || !std::isfinite(wet)) return ErrInvalidParam;
    mReverbWet = std::max(0.0f, wet);
    if (!mIsGroup) mState->SendControl(*this, CommandOp::ReverbWet, mReverbWet);
    return Ok;
}

Result ChannelControl::getReverbProperties(int instance, float* wet) const {
    VH_REQUIRE_LIVE();
    if (instance != 0) return ErrInvalidParam;
    if (wet) *wet = mReverbWet;
    return Ok;
}

namespace {
// The mixer's copy of a DSP chain is rewritten slot by slot, ending with the new length.
void SendChain(SystemState* state, int mixIndex, bool group, int count, const int* slots) {
    if (mixIndex < 0) return;
    for (int i = 0; i < std::max(count, 1); ++i) {
        Command c{CommandOp::DspSlot};
        c.group = group;
        c.index = mixIndex;
        c.u[0] = static_cast<uint32_t>(i);
        c.u[1] = static_cast<uint32_t>(count);
        c.arg = i < count ? slots[i] : 0;
        state->Send(c);
    }
}
}  // namespace

void ChannelControl::SendChainOf(const ChannelControl& control) {
    int slots[kMaxDspsPerControl] = {};
    for (int i = 0; i < control.mNumDsps; ++i) slots[i] = control.mDsps[i]->mMixIndex;
    SendChain(control.mState, control.mMixIndex, control.mIsGroup, control.mNumDsps, slots);
}

Result ChannelControl::addDSP(int index, Dsp* dsp) {
    VH_REQUIRE_LIVE();
    if (!dsp || dsp->mOwner || mNumDsps >= kMaxDspsPerControl) return ErrInvalidParam;
    index = index < 0 || index > mNumDsps ? mNumDsps : index;
    std::copy_backward(mDsps + index, mDsps + mNumDsps, mDsps + mNumDsps + 1);
    mDsps[index] = dsp;
    ++mNumDsps;
    dsp->mOwner = this;
    SendChainOf(*this);
    return Ok;
}

Result ChannelControl::removeDSP(Dsp* dsp) {
    if (!dsp) return ErrInvalidParam;
    Dsp** end = mDsps + mNumDsps;
    Dsp** found = std::find(mDsps, end, dsp);
    if (found == end) return ErrInvalidParam;
    std::copy(found + 1, end, found);
    mDsps[--mNumDsps] = nullptr;
    dsp->mOwner = nullptr;
    SendChainOf(*this);
    return Ok;
}

Result ChannelControl::getDSP(int index, Dsp** dsp) const {
    if (!dsp) return ErrInvalidParam;
    if (index == -1) index = 0;
    if (index == -2) index = mNumDsps - 1;
    *dsp = index >= 0 && index < mNumDsps ? mDsps[index] : nullptr;
    return Ok;
}

Result ChannelControl::getNumDSPs(int* count) const {
    if (count) *count = mNumDsps;
    return Ok;
}

Result ChannelControl::getAudibility(float* audibility) const {
    VH_REQUIRE_LIVE();
    if (!audibility) return ErrInvalidParam;
    if (mIsGroup) {
        *audibility = mState->GroupAudibility(static_cast<const ChannelGroup*>(this));
        return Ok;
    }
    const VoicePublished& published = mState->mixer->published[mMixIndex];
    const auto* channel = static_cast<const Channel*>(this);
    if ((mMode & kMode3D) && published.serial.load(std::memory_order_relaxed) == channel->mSerial) {
        // 3D attenuation is known once the mixer placed the voice.
        *audibility = mPaused ? 0.0f : published.audibility.load(std::memory_order_relaxed);
    } else {
        *audibility = (mMute || mPaused ? 0.0f : mVolume) * mState->GroupAudibility(mParent);
    }
    return Ok;
}

Result ChannelControl::isPlaying(bool* playing) const {
    if (!playing) return ErrInvalidParam;
    if (mIsGroup) {
        *playing = false;
        for (Channel* c : mState->voiceOwner) {
            bool p = false;
            if (c && c->mParent == this && c->isPlaying(&p) == Ok && p) *playing = true;
        }
        return Ok;
    }
    if (mMixIndex < 0) {
        *playing = false;
        return ErrInvalidHandle;
    }
    const auto* channel = static_cast<const Channel*>(this);
    *playing = mState->mixer->published[mMixIndex].endedSerial.load(std::memory_order_acquire) != channel->mSerial;
    return Ok;
}

Result ChannelControl::stop() {
    VH_REQUIRE_LIVE();
    if (mIsGroup) {
        for (Channel* c : mState->voiceOwner) {
            if (c && c->mParent == this) c->stop();
        }
        return Ok;
    }
    mState->DetachChannel(static_cast<Channel*>(this), true);
    return Ok;
}

Result ChannelControl::setCallback(ChannelCallback callback) {
    VH_REQUIRE_LIVE();
    mCallback = callback;
    return Ok;
}

Result ChannelControl::setUserData(void* userData) {
    VH_REQUIRE_LIVE();
    mUserData = userData;
    return Ok;
}

Result ChannelControl::getUserData(void** userData) const {
    // A channel keeps its user data until it serves a new play, so its end callback can read it.
    if (mIsGroup) VH_REQUIRE_LIVE();
    if (userData) *userData = mUserData;
    return Ok;
}

Result ChannelControl::getSystemObject(System** system) const {
    if (system) *system = mState->owner;
    return Ok;
}

// ---- Channel -------------------------------------------------------------------------------------------

Result Channel::setPosition(unsigned int position, TimeUnit unit) {
    VH_REQUIRE_LIVE();
    if (!ValidUnit(unit)) return ErrInvalidParam;
    const SoundData* data = mSound->mData;
    const uint32_t pcm = ToPcm(position, unit, data->rate);
    if (pcm >= data->frames) return ErrInvalidParam;
    const uint32_t stamp = ++mState->nextPositionStamp;
    mPendingPosition = pcm;
    mPendingStamp = stamp;
    if (mStream) {
        mState->RestartStream(*this, true, pcm, stamp);  // a stream reads on from there
        return Ok;
    }
    Command c{CommandOp::Position};
    c.index = mMixIndex;
    c.u[0] = pcm;
    c.u[1] = stamp;
    mState->Send(c);
    return Ok;
}

Result Channel::getPosition(unsigned int* position, TimeUnit unit) const {
    VH_REQUIRE_LIVE();
    if (!position || !ValidUnit(unit)) return ErrInvalidParam;
    const VoicePublished& published = mState->mixer->published[mMixIndex];
    uint32_t pcm = 0;
    if (published.serial.load(std::memory_order_acquire) == mSerial) {
        // A position set here and not yet taken by the mixer is the answer until it is.
        const uint32_t stamp = published.positionStamp.load(std::memory_order_acquire);
        pcm = mPendingStamp && static_cast<int32_t>(stamp - mPendingStamp) < 0
                  ? mPendingPosition
                  : published.position.load(std::memory_order_relaxed);
    } else {
        pcm = mPendingStamp ? mPendingPosition : 0;
    }
    *position = FromPcm(pcm, unit, mSound->mData->rate);
    return Ok;
}

Result Channel::setLoopCount(int count) {
    VH_REQUIRE_LIVE();
    mLoopCount = std::max(-1, count);
    mState->SendControl(*this, CommandOp::LoopCount, 0, mLoopCount);
    mState->RestartStream(*this, false, 0, 0);
    return Ok;
}

Result Channel::getLoopCount(int* count) const {
    VH_REQUIRE_LIVE();
    if (count) *count = mLoopCount;
    return Ok;
}

Result Channel::setLoopPoints(unsigned int start, TimeUnit startUnit, unsigned int end, TimeUnit endUnit) {
    VH_REQUIRE_LIVE();
    if (!ValidUnit(startUnit) || !ValidUnit(endUnit)) return ErrInvalidParam;
    const SoundData* data = mSound->mData;
    const uint32_t s = ToPcm(start, startUnit, data->rate), e = ToPcm(end, endUnit, data->rate);
    if (s > e || e >= data->frames) return ErrInvalidParam;
    mLoopStart = s;
    mLoopEnd = e;
    Command c{CommandOp::LoopPoints};
    c.index = mMixIndex;
    c.u[0] = s;
    c.u[1] = e;
    mState->Send(c);
    mState->RestartStream(*this, false, 0, 0);
    return Ok;
}

Result Channel::setChannelGroup(ChannelGroup* group) {
    VH_REQUIRE_LIVE();
    if (!group) group = mState->groupSlots[kMasterGroup];
    if (group->mReleased) return ErrInvalidParam;
    mParent = group;
    mState->SendControl(*this, CommandOp::Parent, 0, group->mMixIndex);
    return Ok;
}

Result Channel::getChannelGroup(ChannelGroup** group) const {
    VH_REQUIRE_LIVE();
    if (group) *group = mParent;
    return Ok;
}

Result Channel::getCurrentSound(Sound** sound) const {
    VH_REQUIRE_LIVE();
    if (sound) *sound = mSound;
    return Ok;
}

Result Channel::getIndex(int* index) const {
    VH_REQUIRE_LIVE();
    if (index) *index = mMixIndex;
    return Ok;
}

// ---- ChannelGroup --------------------------------------------------------------------------------------

Result ChannelGroup::addGroup(ChannelGroup* group, bool, void*) {
    VH_REQUIRE_LIVE();
    if (!group || group == this || group->mReleased || group->mMixIndex == kMasterGroup) return ErrInvalidParam;
    for (const ChannelGroup* g = this; g; g = g->mParent) {
        if (g == group) return ErrInvalidParam;  // would make a cycle
    }
    group->mParent = this;
    mState->SendControl(*group, CommandOp::Parent, 0, mMixIndex);
    return Ok;
}

Result ChannelGroup::getNumGroups(int* count) const {
    if (!count) return ErrInvalidParam;
    *count = 0;
    for (ChannelGroup* g : mState->groupSlots) {
        if (g && g->mParent == this && !g->mReleased) ++*count;
    }
    return Ok;
}

Result ChannelGroup::getGroup(int index, ChannelGroup** group) const {
    if (!group) return ErrInvalidParam;
    *group = nullptr;
    for (ChannelGroup* g : mState->groupSlots) {
        if (g && g->mParent == this && !g->mReleased && index-- == 0) {
            *group = g;
            return Ok;
        }
    }
    return ErrInvalidParam;
}

Result ChannelGroup::getParentGroup(ChannelGroup** group) const {
    if (group) *group = mParent;
    return Ok;
}

Result ChannelGroup::getNumChannels(int* count) const {
    if (!count) return ErrInvalidParam;
    *count = 0;
    for (Channel* c : mState->voiceOwner) {
        if (c && c->mParent == this) ++*count;
    }
    return Ok;
}

Result ChannelGroup::getChannel(int index, Channel** channel) const {
    if (!channel) return ErrInvalidParam;
    *channel = nullptr;
    for (Channel* c : mState->voiceOwner) {
        if (c && c->mParent == this && index-- == 0) {
            *channel = c;
            return Ok;
        }
    }
    return ErrInvalidParam;
}

Result ChannelGroup::getName(char* name, int length) const {
    if (!name || length <= 0) return ErrInvalidParam;
    std::snprintf(name, static_cast<size_t>(length), "%s", mName);
    return Ok;
}

Result ChannelGroup::release() {
    VH_REQUIRE_LIVE();
    if (mMixIndex == kMasterGroup) return ErrInvalidParam;
    ChannelGroup* master = mState->groupSlots[kMasterGroup];
    for (Channel* c : mState->voiceOwner) {
        if (c && c->mParent == this) c->mParent = master;
    }
    for (ChannelGroup* g : mState->groupSlots) {
        if (g && g->mParent == this) g->mParent = master;
    }
    while (mNumDsps > 0) removeDSP(mDsps[0]);
    mReleased = true;
    Command c{CommandOp::GroupRelease};
    c.index = mMixIndex;
    mState->Send(c);
    return Ok;
}

// ---- Dsp -----------------------------------------------------------------------------------------------

Result Dsp::setParameterFloat(int index, float value) {
    if (index < 0 || index >= 8 || !std::isfinite(value)) return ErrInvalidParam;
    mParams[index] = value;
    Command c{CommandOp::DspParam};
    c.index = mMixIndex;
    c.u[0] = static_cast<uint32_t>(index);
    c.f[0] = value;
    mState->Send(c);
    return Ok;
}

Result Dsp::getParameterFloat(int index, float* value) const {
    if (index < 0 || index >= 8 || !value) return ErrInvalidParam;
    *value = mParams[index];
    return Ok;
}

Result Dsp::setParameterInt(int index, int value) { return setParameterFloat(index, static_cast<float>(value)); }

Result Dsp::getParameterInt(int index, int* value) const {
    float f = 0;
    const Result r = getParameterFloat(index, &f);
    if (r == Ok && value) *value = static_cast<int>(f);
    return r;
}

Result Dsp::setChannelFormat(uint32_t, int channelCount, int) {
    // The mixer is stereo throughout; a format is accepted for callers' sake.
    return channelCount < 0 || channelCount > 8 ? ErrInvalidParam : Ok;
}

Result Dsp::getType(DspType* type) const {
    if (type) *type = mType;
    return Ok;
}

Result Dsp::setBypass(bool bypass) {
    mBypass = bypass;
    Command c{CommandOp::DspBypass};
    c.index = mMixIndex;
    c.arg = bypass ? 1 : 0;
    mState->Send(c);
    return Ok;
}

Result Dsp::release() {
    if (mOwner) mOwner->removeDSP(this);
    Command c{CommandOp::DspRelease};
    c.index = mMixIndex;
    mState->Send(c);
    // Freed by `update` once the mixer let its slot go.
    return Ok;
}

// ---- Sound ---------------------------------------------------------------------------------------------

// A stream's figures come from the rings of its plays that have more to read, the emptiest counting: the
// share of its ring decoded ahead of its voice, and starving while that is less than one device block.
Result Sound::getOpenState(OpenState* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy) const {
    unsigned int percent = mOpenState == kOpenReady ? 100 : 0;
    bool hungry = false;
    if (mOpenState == kOpenReady && mData && mData->stream) {
        for (const std::unique_ptr<Channel>& channel : mState->channels) {
            if (channel->mSound != this || !channel->mStream) continue;
            const StreamRing& ring = *channel->mStream->ring;
            if (ring.finished.load(std::memory_order_acquire)) continue;
            const uint64_t written = ring.written.load(std::memory_order_acquire);
            const uint64_t ahead = written - std::min(written, ring.consumed.load(std::memory_order_acquire));
            percent = std::min(percent, static_cast<unsigned int>(ahead * 100 / ring.capacity));
            hungry = hungry || ahead < static_cast<uint64_t>(kDeviceBlockFrames);
        }
    }
    if (state) *state = mOpenState;
    if (percentBuffered) *percentBuffered = percent;
    if (starving) *starving = hungry;
    if (diskBusy) *diskBusy = mOpenState == kOpenLoading;
    return Ok;
}

#define VH_REQUIRE_OPEN()                                  \
    if (mOpenState == kOpenLoading) return ErrNotReady;    \
    if (mOpenState != kOpenReady || !mData) return mOpenResult != Ok ? mOpenResult : ErrFileBad

Result Sound::getLength(unsigned int* length, TimeUnit unit) const {
    VH_REQUIRE_OPEN();
    if (!length || !ValidUnit(unit)) return ErrInvalidParam;
    *length = FromPcm(mData->frames, unit, mData->rate);
    return Ok;
}

Result Sound::getFormat(int* channels, int* bits) const {
    VH_REQUIRE_OPEN();
    if (channels) *channels = mData->fileChannels;
    if (bits) *bits = mData->bits;
    return Ok;
}

Result Sound::getDefaults(float* frequency, int* priority) const {
    VH_REQUIRE_OPEN();
    if (frequency) *frequency = static_cast<float>(mData->rate);
    if (priority) *priority = 128;
    return Ok;
}

Result Sound::getLoopPoints(unsigned int* start, TimeUnit startUnit, unsigned int* end, TimeUnit endUnit) const {
    VH_REQUIRE_OPEN();
    if (!ValidUnit(startUnit) || !ValidUnit(endUnit)) return ErrInvalidParam;
    if (start) *start = FromPcm(mLoopStart, startUnit, mData->rate);
    if (end) *end = FromPcm(mLoopEnd, endUnit, mData->rate);
    return Ok;
}

Result Sound::setLoopPoints(unsigned int start, TimeUnit startUnit, unsigned int end, TimeUnit endUnit) {
    VH_REQUIRE_OPEN();
    if (!ValidUnit(startUnit) || !ValidUnit(endUnit)) return ErrInvalidParam;
    const uint32_t s = ToPcm(start, startUnit, mData->rate), e = ToPcm(end, endUnit, mData->rate);
    if (s > e || e >= mData->frames) return ErrInvalidParam;
    mLoopStart = s;
    mLoopEnd = e;
    return Ok;
}

Result Sound::setLoopCount(int count) {
    mLoopCount = std::max(-1, count);
    return Ok;
}

Result Sound::getLoopCount(int* count) const {
    if (count) *count = mLoopCount;
    return Ok;
}

Result Sound::setMode(Mode mode) {
    if (mode & (kModeLoopOff | kModeLoopNormal)) {
        mMode = (mMode & ~(kModeLoopOff | kModeLoopNormal)) | (mode & kModeLoopNormal ? kModeLoopNormal : kModeLoopOff);
    }
    if (mode & (kMode2D | kMode3D)) {
        mMode = (mMode & ~(kMode2D | kMode3D)) | (mode & kMode3D ? kMode3D : kMode2D);
    }
    mMode |= mode & kMode3DLinearSquareRolloff;
    return Ok;
}

Result Sound::getMode(Mode* mode) const {
    if (mode) *mode = mMode;
    return Ok;
}

Result Sound::getNumSyncPoints(int* count) const {
    VH_REQUIRE_OPEN();
    if (count) *count = static_cast<int>(mData->syncPoints.size());
    return Ok;
}

Result Sound::getSyncPointOffset(int index, unsigned int* offset, TimeUnit unit) const {
    VH_REQUIRE_OPEN();
    if (index < 0 || index >= static_cast<int>(mData->syncPoints.size()) || !offset || !ValidUnit(unit)) {
        return ErrInvalidParam;
    }
    *offset = FromPcm(mData->syncPoints[static_cast<size_t>(index)], unit, mData->rate);
    return Ok;
}

Result Sound::getNumSubSounds(int* count) const {
    VH_REQUIRE_OPEN();
    if (count) *count = mNumSubSounds;
    return Ok;
}

Result Sound::getSubSound(int index, Sound** sound) {
    VH_REQUIRE_OPEN();
    if (!sound || index < 0 || index >= mNumSubSounds) return ErrInvalidParam;
    *sound = mSubSounds[index];
    return Ok;
}

Result Sound::setUserData(void* userData) {
    mUserData = userData;
    return Ok;
}

Result Sound::getUserData(void** userData) const {
    if (userData) *userData = mUserData;
    return Ok;
}

Result Sound::getSystemObject(System** system) const {
    if (system) *system = mState->owner;
    return Ok;
}

Result Sound::release() {
    if (mReleased || mParentSound) return ErrInvalidParam;  // sub-sounds go with their parent
    mReleased = true;
    if (mOpenState == kOpenLoading) {
        return Ok;  // `update` frees it when its open finishes
    }
    for (int i = 0; i < mNumSubSounds; ++i) {
        mSubSounds[i]->mParentSound = nullptr;
        mSubSounds[i]->release();
    }
    for (Channel* c : mState->voiceOwner) {
        if (c && c->mSound == this) mState->DetachChannel(c, true);
    }
    Command c{CommandOp::SoundRelease};
    c.ptr = mData ? static_cast<const void*>(mData) : static_cast<const void*>(this);
    mState->Send(c);
    return Ok;
}

}  // namespace AudioRuntime
