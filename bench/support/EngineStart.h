#pragma once
// The engine services the benchmark programs start before their rooms: each program's own start-up calls
// what it needs, once.
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"

namespace vhbench {

// The stored forms of the intrinsic types, the heaps, and this thread as the main thread.
inline void StartHeapsAndStoredForms() {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    Thread::IsMainThread();
}

// A resource finder, the handle object cache and typed handles.
inline void StartHandleCache() {
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
}

}  // namespace vhbench
