#include "resource/HandleActions.h"

#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "jobs/MTQueuedAction.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

namespace {

class AsyncLoadingOfHandleComplete final : public MTQACondition {
public:
    explicit AsyncLoadingOfHandleComplete(const HandleBase& handle) : mHandle(handle) {}
    bool IsTrue() const override {
        const HandleObjectInfo* info = mHandle.GetHandleObjectInfo();
        return info == nullptr || !info->IsAsyncLoading();
    }

private:
    HandleBase mHandle;
};

class EnsureHandleObjectInfoReverted final : public MTQueuedAction {
public:
    EnsureHandleObjectInfoReverted(const HandleBase& handle, const String& name) : mHandle(handle), mName(name) {}

protected:
    void DoExecute() override { mHandle.Revert(mName); }

private:
    HandleBase mHandle;
    String mName;
};

}  // namespace

Ptr<MTQACondition> CreateAsyncLoadOfHandleCompleteCondition(const HandleBase& handle) {
    return Ptr<MTQACondition>(new AsyncLoadingOfHandleComplete(handle));
}

void RequestEnsureHandleObjectReverted(HandleBase& handle, const String& name) {
    if (Thread::IsMainThread()) {
        handle.Revert(name);
        return;
    }
    Ptr<MTQueuedAction> action(new EnsureHandleObjectInfoReverted(handle, name));
    MTADealWithRequest(action.get());
}
