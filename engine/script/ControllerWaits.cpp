#include "script/ControllerWaits.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "animation/PlaybackController.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "scene/Scene.h"
#include "script/ScriptThread.h"

namespace {

class ControllerWaitSource;

// The completed callback a wait source keeps on its controller; equal to another for the same source.
class ControllerCompletedCall final : public FunctionBase {
public:
    explicit ControllerCompletedCall(ControllerWaitSource* source) : mpSource(source) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* call = dynamic_cast<const ControllerCompletedCall*>(&other);
        return call != nullptr && call->mpSource == mpSource;
    }
    void Call(void* value, const MetaClassDescription* type) override;

private:
    ControllerWaitSource* mpSource;
};

// The wait source of one controller address. It holds the controller (counted) only while threads wait.
class ControllerWaitSource final : public ScriptWaitSource {
public:
    explicit ControllerWaitSource(PlaybackController* controller) : mpAddress(controller) {}

    bool AddCompletionWaiter(ScriptThread* thread) override {
        if (std::find(mWaiters.begin(), mWaiters.end(), thread) != mWaiters.end()) return true;
        if (mWaiters.empty()) {
            mpHeld = mpAddress;
            // The end comes first when there is one: a controller that holds at its end (end pause) runs
            // its end callbacks there and does not complete; a controller stopped by a fade completes
            // without an end.
            mpAddress->mEndCallbacks.AddCallbackBase(new ControllerCompletedCall(this));
            mpAddress->mCompletedCallbacks.AddCallbackBase(new ControllerCompletedCall(this));
        }
        mWaiters.push_back(thread);
        return true;
    }
    void RemoveCompletionWaiter(ScriptThread* thread) override {
        auto at = std::find(mWaiters.begin(), mWaiters.end(), thread);
        if (at == mWaiters.end()) return;
        mWaiters.erase(at);
        if (!mWaiters.empty()) return;
        ControllerCompletedCall probe(this);
        mpAddress->mEndCallbacks.RemoveCallbackBase(&probe);
        mpAddress->mCompletedCallbacks.RemoveCallbackBase(&probe);
        // The last reference may go here; the controller's callbacks are left before it is freed.
        Ptr<PlaybackController> release;
        release.swap(mpHeld);
    }
    String GetWaitName() const override { return String(mpAddress->mName.CRCAsCstr()); }

    void Completed() {
        Ptr<PlaybackController> hold = mpHeld;
        const std::vector<ScriptThread*> waiting = mWaiters;
        for (ScriptThread* thread : waiting) {
            // A thread resumed before may have ended (and left) others.
            if (std::find(mWaiters.begin(), mWaiters.end(), thread) != mWaiters.end()) thread->WaitSourceCompleted(this);
        }
    }
    bool HasWaiters() const { return !mWaiters.empty(); }

private:
    PlaybackController* mpAddress;
    Ptr<PlaybackController> mpHeld;
    std::vector<ScriptThread*> mWaiters;
};

void ControllerCompletedCall::Call(void*, const MetaClassDescription*) {
    mpSource->Completed();
}

// One source per controller address, kept for the run: a source without waiters holds nothing, and a
// later controller at the same address is the same waitable object to it.
std::map<PlaybackController*, std::unique_ptr<ControllerWaitSource>>& ControllerWaitSources() {
    static std::map<PlaybackController*, std::unique_ptr<ControllerWaitSource>> sources;
    return sources;
}

}  // namespace

int ControllerWaits::Wait(lua_State* L, PlaybackController* controller, int kept) {
    ScriptWaitSource* source = nullptr;
    if (controller != nullptr) {
        // A controller in a paused scene (time scale 0) does not move: the wait may never end. It is said
        // on the console (no text), and the thread still waits.
        if (Ptr<Scene> scene = controller->GetScene(); scene && scene->mTimeScale == 0.0f)
            ConsoleBase::SetTags(0, nullptr);
        auto& slot = ControllerWaitSources()[controller];
        if (!slot) slot = std::make_unique<ControllerWaitSource>(controller);
        source = slot.get();
    }
    return ScriptThread::WaitOnController(L, source, kept);
}

int ControllerWaits::CountWaitedControllers() {
    int count = 0;
    for (const auto& entry : ControllerWaitSources()) count += entry.second->HasWaiters() ? 1 : 0;
    return count;
}
