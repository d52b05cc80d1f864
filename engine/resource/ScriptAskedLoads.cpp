#include "resource/ScriptAskedLoads.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/MacHeap.h"
#include "resource/HandleObjectInfo.h"

namespace {

struct Entry {
    HandleObjectInfo* mpInfo;  // null once the record died
    int64_t mBytes;
};

// The list and its lock live for the process. The list holds no handle count (a count of its own would keep
// flushes and deletions that expect their callers' counts from working): a record in it carries
// HandleObjectInfo::eScriptAsked, and its destruction, on any thread, takes it out. The lock is recursive: an
// unload the list makes may destroy other records of it.
struct List {
    std::recursive_mutex mLock;
    std::vector<Entry> mEntries;
    size_t mDead = 0;
};

List& TheList() {
    static auto* list = new List;
    return *list;
}

int64_t sNestedBytes = 0;  // measured by loads that ended, for the loads around them (main thread)
ScriptAskedLoads::LoadedHook sLoadedHook = nullptr;

bool HoldsObject(const HandleObjectInfo* info) {
    return info != nullptr && info->mpObject.load(std::memory_order_acquire) != nullptr;
}

void Compact(List& list) {
    list.mEntries.erase(std::remove_if(list.mEntries.begin(), list.mEntries.end(),
                                       [](const Entry& e) { return e.mpInfo == nullptr; }),
                        list.mEntries.end());
    list.mDead = 0;
}

}  // namespace

void ScriptAskedLoads::SetBound(int64_t bytes) {
    sBound = bytes;
}

int64_t ScriptAskedLoads::GetBound() {
    return sBound;
}

int64_t ScriptAskedLoads::GetBytes() {
    return sBytes.load(std::memory_order_relaxed);
}

int ScriptAskedLoads::GetCount() {
    List& list = TheList();
    std::lock_guard<std::recursive_mutex> hold(list.mLock);
    return static_cast<int>(list.mEntries.size() - list.mDead);
}

ScriptAskedLoads::Measure::Measure() : mThreadBytes(MacHeap::GetThreadCount()), mNestedBytes(sNestedBytes) {}

int64_t ScriptAskedLoads::Measure::Bytes() const {
    const int64_t own = MacHeap::GetThreadCount() - mThreadBytes - (sNestedBytes - mNestedBytes);
    return std::max<int64_t>(own, 0);
}

void ScriptAskedLoads::Note(HandleObjectInfo* info, int64_t bytes) {
    sNestedBytes += bytes;
    if (info == nullptr) return;
    {
        // The list's own blocks are the process's, whichever call's load made them.
        ChargedBlocks::Scope uncharged(false);
        List& list = TheList();
        std::lock_guard<std::recursive_mutex> hold(list.mLock);
        if (info->HasFlags(HandleObjectInfo::eScriptAsked)) {
            for (Entry& entry : list.mEntries) {
                if (entry.mpInfo != info) continue;
                sBytes.fetch_add(bytes - entry.mBytes, std::memory_order_relaxed);
                entry.mBytes = bytes;
                break;
            }
        } else {
            if (list.mDead > list.mEntries.size() / 2) Compact(list);
            info->SetFlag(HandleObjectInfo::eScriptAsked, true);
            list.mEntries.push_back(Entry{info, bytes});
            sBytes.fetch_add(bytes, std::memory_order_relaxed);
        }
    }
    if (sLoadedHook != nullptr) sLoadedHook(info);
}

void ScriptAskedLoads::Forget(HandleObjectInfo* info) {
    List& list = TheList();
    std::lock_guard<std::recursive_mutex> hold(list.mLock);
    for (Entry& entry : list.mEntries) {
        if (entry.mpInfo != info) continue;
        sBytes.fetch_sub(entry.mBytes, std::memory_order_relaxed);
        entry.mpInfo = nullptr;
        entry.mBytes = 0;
        ++list.mDead;
        return;
    }
}

namespace {

// Takes a handle count on a record that still has one, never on one whose last count is going (its
// destruction may be waiting for the list's lock).
bool Pin(HandleObjectInfo* info) {
    int32_t count = info->mHandleCount.load(std::memory_order_acquire);
    while (count > 0)
        if (info->mHandleCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    return false;
}

// An entry whose object is gone, unloaded by the list or by anyone: it no longer stays loaded for the
// script. The list's lock is held.
void DropIfUnloaded(List& list, Entry& entry, std::atomic<int64_t>& bytes) {
    HandleObjectInfo* info = entry.mpInfo;
    if (info == nullptr || HoldsObject(info)) return;
    bytes.fetch_sub(entry.mBytes, std::memory_order_relaxed);
    info->SetFlag(HandleObjectInfo::eScriptAsked, false);
    entry.mpInfo = nullptr;
    ++list.mDead;
}

}  // namespace

void ScriptAskedLoads::Reclaim() {
    ChargedBlocks::Scope uncharged(false);
    List& list = TheList();
    // The unloads run outside the list's lock: an unload takes its record's bucket lock, and a record
    // destroyed while a cache walk holds the bucket locks takes the list's (Forget). Bucket locks come
    // first; the list's lock is never held while one is taken. Each record unloaded is pinned by a handle
    // count meanwhile, so that no other thread destroys it under the unload.
    // By index: until the last Compact the entries only change by being marked (Forget, on any thread).
    std::vector<std::pair<size_t, HandleObjectInfo*>> pinned;
    {
        std::lock_guard<std::recursive_mutex> hold(list.mLock);
        Compact(list);
        // Least recently used first; among equals, the earlier load.
        std::stable_sort(list.mEntries.begin(), list.mEntries.end(), [](const Entry& a, const Entry& b) {
            return a.mpInfo->mLastUsedFrame.load(std::memory_order_relaxed) <
                   b.mpInfo->mLastUsedFrame.load(std::memory_order_relaxed);
        });
        for (size_t i = 0; i < list.mEntries.size(); ++i) {
            Entry& entry = list.mEntries[i];
            DropIfUnloaded(list, entry, sBytes);
            if (entry.mpInfo != nullptr && Pin(entry.mpInfo)) pinned.emplace_back(i, entry.mpInfo);
        }
    }
    const int64_t goal = sBound - sBound / 4;
    for (const auto& [index, info] : pinned) {
        if (HoldsObject(info) && GetBytes() > goal) info->Unload();
        {
            std::lock_guard<std::recursive_mutex> hold(list.mLock);
            Entry& entry = list.mEntries[index];
            if (entry.mpInfo == info) DropIfUnloaded(list, entry, sBytes);
        }
        info->ModifyHandleCount(-1);
    }
    std::lock_guard<std::recursive_mutex> hold(list.mLock);
    Compact(list);
}

void ScriptAskedLoads::Clear() {
    List& list = TheList();
    std::lock_guard<std::recursive_mutex> hold(list.mLock);
    for (Entry& entry : list.mEntries)
        if (entry.mpInfo != nullptr) entry.mpInfo->SetFlag(HandleObjectInfo::eScriptAsked, false);
    list.mEntries.clear();
    list.mDead = 0;
    sBytes.store(0, std::memory_order_relaxed);
}

void ScriptAskedLoads::SetLoadedHook(LoadedHook hook) {
    sLoadedHook = hook;
}
