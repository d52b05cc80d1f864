#pragma once
// Waits for the event log's file writes: a storage or page save runs its copy on the job pool and clears its
// save handle in a completion the main thread runs (JobCallbacks). The wait ends when no storage or page in
// the object cache holds a save handle, however long the writes take, and fails the test with the names of
// the files still being written once kEventLogSaveBound has passed (a write that never completes).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "eventlog/EventStorage.h"
#include "eventlog/EventStoragePage.h"
#include "jobs/JobCallbacks.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace testsupport {

// Far beyond any write on a loaded machine under a sanitizer: only a write that never ends meets it.
inline constexpr std::chrono::seconds kEventLogSaveBound{120};

// The names of the cached storages and pages whose saves have not completed (empty when none has).
inline std::string PendingEventLogSaves() {
    struct Walk {
        const MetaClassDescription* mpStorage = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
        const MetaClassDescription* mpPage = MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription();
        std::string mNames;
    } walk;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return {};
    cache->VisitCachedObjects(
        [](HandleObjectInfo* info, void* data) {
            auto& walk = *static_cast<Walk*>(data);
            void* object = info->mpObject.load();
            bool pending = false;
            if (object != nullptr && info->mpClassDescription == walk.mpStorage)
                pending = !static_cast<EventStorage*>(object)->mAsyncSaveJob.IsEmpty();
            else if (object != nullptr && info->mpClassDescription == walk.mpPage)
                pending = !static_cast<EventStoragePage*>(object)->mAsyncSaveJob.IsEmpty();
            if (pending) walk.mNames += std::string(walk.mNames.empty() ? "" : ", ") + info->mObjectName.CRCAsCstr();
            return static_cast<int>(HandleObjectInfoCache::eVisitContinue);
        },
        &walk);
    return walk.mNames;
}

// Runs the main thread's job callbacks until every save of a cached storage or page is written and its
// completion has run (each started save clears its handle there). Call on the main thread.
inline testing::AssertionResult EventLogSavesDone() {
    const auto end = std::chrono::steady_clock::now() + kEventLogSaveBound;
    for (;;) {
        if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(0);
        const std::string pending = PendingEventLogSaves();
        if (pending.empty()) return testing::AssertionSuccess();
        if (JobCallbacks::Get() == nullptr || std::chrono::steady_clock::now() > end)
            return testing::AssertionFailure() << "the event log's saves of " << pending << " did not complete within "
                                               << kEventLogSaveBound.count() << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testsupport
