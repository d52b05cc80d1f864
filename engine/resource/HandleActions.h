#pragma once

// The main-thread actions and conditions that act on handles. They live beside the handles: the
// main-thread action queues (core/actions) know nothing of resources.

#include "foundation/memory/Ptr.h"
#include "jobs/MTQACondition.h"

class HandleBase;
class String;

// A condition that holds once the handle's record has no asynchronous load pending. It keeps a handle
// (a reference on the record) while it lives. The handle must not be empty.
Ptr<MTQACondition> CreateAsyncLoadOfHandleCompleteCondition(const HandleBase& handle);

// Reverts the handle's object to its stored resource (HandleBase::Revert) on the main thread: at once
// when called there, else through a main-thread request while the caller blocks. Returns once the
// revert has run (or the queues were shut down); reports no result.
void RequestEnsureHandleObjectReverted(HandleBase& handle, const String& name);
