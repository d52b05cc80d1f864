#include "audio/SoundSystemMessages.h"

#include <sched.h>

#include "foundation/threads/Thread.h"

namespace SoundSystemInternal {

bool GetChannelParameter(const ChannelData& data, int32_t kind, float* value, uint32_t* dirtyFlag) {
    for (const ChannelParameterFlag& entry : kChannelParameterFlags) {
        if (entry.mKind != kind) continue;
        *value = data.*entry.mpField;
        *dirtyFlag = entry.mDirtyFlag;
        return true;
    }
    return false;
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
    void Yield() override {
        sched_yield();
    }
    void Sleep(int milliseconds) override {
        Thread_Sleep(milliseconds);
    }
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
