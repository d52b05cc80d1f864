#pragma once
// Hands work that a network completion (on the "HTTP" worker) has prepared to the main thread, where the
// records, property sets, the object cache and files are changed. The work runs once from the main thread's
// conditional queue; when the queues refuse it or drop it unrun (shutdown), `dropped` runs instead on
// whichever thread lets go of it, so what the work owns is freed either way.
#include <functional>
#include <utility>

#include "jobs/MTQueuedAction.h"
#include "jobs/MainThreadActions.h"

namespace NetMainThread {

class WorkAction final : public MTQueuedAction {
public:
    WorkAction(std::function<void()> work, std::function<void()> dropped)
        : mWork(std::move(work)), mDropped(std::move(dropped)) {}
    ~WorkAction() override {
        if (!mbRan && mDropped) mDropped();
    }

protected:
    void DoExecute() override {
        mbRan = true;
        if (mWork) mWork();
    }

private:
    std::function<void()> mWork;
    std::function<void()> mDropped;
    bool mbRan = false;
};

// Runs at once on the main thread; queued from any other thread.
inline void Post(std::function<void()> work, std::function<void()> dropped) {
    Ptr<MTQueuedAction> action(new WorkAction(std::move(work), std::move(dropped)));
    MainThreadActions::AddFireAndForgetActionWithNoCondition(action);
}

}  // namespace NetMainThread
