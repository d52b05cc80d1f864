#include "reflection/properties/PropertySetActions.h"

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "reflection/properties/PropertySet.h"

namespace {

// Reads one key of a property set on the main thread for a worker that waits. The set and the key are
// the requester's own: they stay valid because it blocks until the action has run.
template <class T>
class EnsureGetKeyValue final : public MTQueuedAction {
public:
    struct Results {
        bool mbFound = false;
        T mValue{};
    };

    EnsureGetKeyValue(PropertySet* set, const Symbol* key) : mpSet(set), mpKey(key) {}

protected:
    void DoExecute() override { mResults.mbFound = mpSet->GetKeyValue(*mpKey, mResults.mValue, PropertySet::eSearchParents); }
    void* DoGetResults() override { return &mResults; }

private:
    PropertySet* mpSet;
    const Symbol* mpKey;
    Results mResults;
};

template <class T>
bool RequestGetKeyValue(PropertySet* set, const Symbol& key, T& value) {
    if (set == nullptr) return false;
    if (Thread::IsMainThread()) return set->GetKeyValue(key, value, PropertySet::eSearchParents);
    Ptr<MTQueuedAction> action(new EnsureGetKeyValue<T>(set, &key));
    const int ticket = MTADealWithRequest(action.get());
    if (ticket == MTQueuedAction::kNoTicket) return false;
    Ptr<MTQueuedAction> holder;
    auto* results = static_cast<typename EnsureGetKeyValue<T>::Results*>(RetrieveResultFromTicket(holder, ticket));
    // The completed history keeps only the newest actions; the requester's own reference still holds
    // the results when the history has moved on.
    if (results == nullptr && action->IsDone() && !action->WasCancelled())
        results = static_cast<typename EnsureGetKeyValue<T>::Results*>(action->GetResults());
    if (results == nullptr || !results->mbFound) return false;
    value = results->mValue;
    return true;
}

}  // namespace

bool RequestGetStringKeyValue(PropertySet* set, const Symbol& key, String& value) { return RequestGetKeyValue(set, key, value); }

bool RequestGetBoolKeyValue(PropertySet* set, const Symbol& key, bool& value) { return RequestGetKeyValue(set, key, value); }

bool RequestGetIntKeyValue(PropertySet* set, const Symbol& key, int& value) { return RequestGetKeyValue(set, key, value); }

bool RequestGetFloatKeyValue(PropertySet* set, const Symbol& key, float& value) { return RequestGetKeyValue(set, key, value); }

void EnsureAllCallbacksRemoved::DoExecute() { mbResult = mpSet != nullptr && mpSet->RemoveAllCallbacks(mpOwner, Symbol()); }
