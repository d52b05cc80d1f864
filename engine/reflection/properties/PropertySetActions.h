#pragma once

// Main-thread requests that read or change property sets from other threads. Property sets are main-
// thread objects: a worker hands the work to the main-thread action queue and blocks until it has run.

#include "jobs/MTQueuedAction.h"

class PropertySet;
class String;
class Symbol;

// Reads `key` of `set`, searching its parents, as PropertySet::GetKeyValue does: at once on the main
// thread, else through an EnsureGetKeyValue action while the caller blocks. True (and `value` set) when
// the key holds a value of the requested type; otherwise false and `value` unchanged. Also false when
// the main-thread queue is shut down.
bool RequestGetStringKeyValue(PropertySet* set, const Symbol& key, String& value);
bool RequestGetBoolKeyValue(PropertySet* set, const Symbol& key, bool& value);
bool RequestGetIntKeyValue(PropertySet* set, const Symbol& key, int& value);
bool RequestGetFloatKeyValue(PropertySet* set, const Symbol& key, float& value);

// Removes every callback that `owner` registered on `set` (all keys). Its results record is a bool:
// true when at least one callback went. The engine defines it for callers that release modules from
// other threads; it makes none itself.
class EnsureAllCallbacksRemoved final : public MTQueuedAction {
public:
    EnsureAllCallbacksRemoved(PropertySet* set, void* owner) : mpSet(set), mpOwner(owner) {}

protected:
    void DoExecute() override;
    void* DoGetResults() override { return &mbResult; }

private:
    PropertySet* mpSet;
    void* mpOwner;
    bool mbResult = false;
};
