#include "audio/SoundSystemMessages.h"

#include <sched.h>

#include "foundation/threads/Thread.h"

namespace SoundSystemInternal {

bool GetChannelParameter(const ChannelData& data, int32_t kind, float* value, uint32_t* dirtyFlag) {
    const float* field = nullptr;
    switch (kind) {
        case eChannelParameter_Time: field = &data.mTime; break;
        case eChannelParameter_Volume: field = &data.mVolume; break;
        case eChannelParameter_Pitch: field = &data.mPitch; break;
        case eChannelParameter_SyncWindow: field = &data.mSyncWindow; break;
        case eChannelParameter_Pan: field = &data.mPan; break;
        case eChannelParameter_SurroundDirection: field = &data.mSurroundDirection; break;
        case eChannelParameter_SurroundExtent: field = &data.mSurroundExtent; break;
        case eChannelParameter_LfeSend: field = &data.mLfeSend; break;
        case eChannelParameter_WetMix: field = &data.mWetMix; break;
        case eChannelParameter_3dMinDistance: field = &data.m3dMinDistance; break;
        case eChannelParameter_3dMaxDistance: field = &data.m3dMaxDistance; break;
        case eChannelParameter_LowPassCutoff: field = &data.mLowPassFilterCutoff; break;
        case eChannelParameter_HighPassCutoff: field = &data.mHighPassFilterCutoff; break;
        case eChannelParameter_SnapshotIntensity: field = &data.mLegacySnapshotIntensity; break;
        default: return false;
    }
    *value = *field;
    *dirtyFlag = kChannelParameterFlags[kind - 1].mDirtyFlag;
    return true;
}

namespace Messages {

void HandleSynchronizeMessage(const Bidi::Synchronize* message) {
    CriticalSection* lock = message->mpLock;
    AnswerQuery(message->mpReply, true);
    // The sender holds the lock until its work on the shared state is done.
    EnterCriticalSection(lock);
    LeaveCriticalSection(lock);
    DeleteCriticalSection(lock);
    delete lock;
}

namespace {

class ThreadWaitPolicy final : public WaitPolicy {
public:
    void Pause() override {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    void Yield() override { sched_yield(); }
    void Sleep(int milliseconds) override { Thread_Sleep(milliseconds); }
};

}  // namespace

WaitPolicy& WaitPolicy::Default() {
    static ThreadWaitPolicy policy;
    return policy;
}

void BackOff(WaitPolicy& policy, uint64_t poll) {
    if (poll < WaitPolicy::kPausePolls)
        policy.Pause();
    else if (poll < WaitPolicy::kPausePolls + WaitPolicy::kYieldPolls)
        policy.Yield();
    else
        policy.Sleep(1);
}

}  // namespace Messages
}  // namespace SoundSystemInternal
