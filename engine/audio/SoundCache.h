#pragma once
// The audio thread's store of runtime objects that outlive one channel: sounds of legacy sound data (opened
// non-blocking, shared by every channel that plays the same resource through a count, released when no
// longer wanted and no longer busy) and event banks (loaded while at least one owner wants them).
//
// Threads: the audio thread, except the sound-open callback, which the runtime runs inside its `update` on
// the audio thread as well, and CleanupInvalidResources, which the game thread runs while the audio thread
// is parked by a Synchronize.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Events.h"
#include "foundation/text/Symbol.h"

namespace SoundSystemInternal {

namespace AudioThread {
class Context;
}

class SoundCache {
public:
    struct Key {
        Symbol mResourceName;
        Symbol mLocationName;
        bool mbEvent = false;

        // The event flag takes no part in the order.
        bool operator<(const Key& other) const {
            if (mResourceName != other.mResourceName) return mResourceName < other.mResourceName;
            return mLocationName < other.mLocationName;
        }
        bool operator==(const Key& other) const {
            return mResourceName == other.mResourceName && mLocationName == other.mLocationName &&
                   mbEvent == other.mbEvent;
        }
    };

    enum LoadState : int {
        eSoundLoadFailedOutOfMemory = 0,
        eSoundLoadFailed = 1,
        eSoundLoading = 2,
        eSoundLoaded = 3,
        eSoundReleasePending = 4,
        eSoundReleased = 5,
    };

    // Load modes: bit 0 stream, bit 1 preload (the caller takes no reference).
    enum LoadMode : int { eLoadSample = 0, eLoadStream = 1, ePreloadSample = 2, ePreloadStream = 3 };

    struct Entry {
        Entry() = default;
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Stops the voices that play the sound, then releases it, pumping the runtime a bounded number of
        // rounds while it is still opening; false when it could not be released (it stays as it is).
        bool ForceRelease();
        // Releases the sound unless the runtime is still busy with it (then false).
        bool TryRelease();
        static AudioRuntime::Result sFmodSoundNonblockCallback(AudioRuntime::Sound* sound, AudioRuntime::Result result);

        AudioThread::Context* mpContext = nullptr;
        Key mKey;
        AudioRuntime::Sound* mpSound = nullptr;
        AudioRuntime::Sound* mpPlayableSound = nullptr;
        int mLoadState = eSoundLoadFailed;
        int mRefCount = 0;
        bool mbWholeSound = false;
        bool mbStream = false;
    };

    struct EventEntry {
        EventEntry() = default;
        ~EventEntry();
        EventEntry(const EventEntry&) = delete;
        EventEntry& operator=(const EventEntry&) = delete;
        bool IsLoaded() const;

        AudioRuntime::Events::Bank* mpBank = nullptr;
        std::set<Symbol> mOwners;
    };

    // Rounds the forced release pumps the runtime for a sound that is still opening.
    static constexpr int kForceReleaseRounds = 64;
    // Calls made again while the runtime answers "not ready", before the answer is left to a later round.
    static constexpr int kNotReadyRetries = 8;

    explicit SoundCache(AudioThread::Context* context) : mpContext(context) {}
    ~SoundCache();
    SoundCache(const SoundCache&) = delete;
    SoundCache& operator=(const SoundCache&) = delete;

    void LoadSound(const Key& key, int mode, bool wholeSound, float neededTime, float holdUntilTime, int preloadBatch);
    AudioRuntime::Sound* GetFmodSound(const Key& key, bool addReference);
    void ReleaseSound(const Key& key, bool releaseWhenUnused);
    bool GetLoadFailed(const Key& key) const;
    bool GetLoadFailedDueToOutOfMemory(const Key& key) const;
    // GetFmodSound(key, false) with one look-up; `outOfMemory` tells whether the open failed for want of
    // memory (GetLoadFailedDueToOutOfMemory).
    AudioRuntime::Sound* GetPlayableSound(const Key& key, bool* outOfMemory) const;
    void TryRelease(Entry& entry);
    void RemoveFromReleaseList(const Key& key);
    void RemoveFromLruList(const Key&) {}
    void EventPlayed(const Key&) {}
    void Update();

    void LoadEventBank(const Key& bank, const Symbol& owner);
    void UnloadEventBank(const Key& bank, const Symbol& owner);
    void UnloadEventBank(const Symbol& bankName, const Symbol& owner);
    void UnloadEventBank(const Symbol& owner);
    void PerformBankLoadsAndUnloads();
    void UnloadEventBanksTemporarily(bool all);
    void ReloadTemporarilyUnloadedEventBanks();

    void ForceReleaseAllLegacySounds();
    // Game thread, while the audio thread is parked.
    void CleanupInvalidResources();
    void Shutdown();

    // ---- preloads: queues worked off a few entries per update, earliest needed first, and the holds that
    // keep what they loaded until their time passes, their batch grows old or memory runs short.
    struct PreloadEntry {
        float mNeededTime = 0.0f;
        float mHoldUntilTime = -1.0f;  // negative: no time limit
        int mPreloadBatch = 0;
    };
    struct PreloadQueueEntry {
        AudioRuntime::Sound* mpPlayableSound = nullptr;
        AudioRuntime::Sound* mpProbeSound = nullptr;
        Key mKey;
        float mNeededTime = 0.0f;
        float mHoldUntilTime = -1.0f;
        int mPreloadBatch = -1;
        bool mbDone = false;
    };
    struct PreloadEventQueueEntry {
        Symbol mEventName;
        float mNeededTime = 0.0f;
        float mHoldUntilTime = -1.0f;
        int mPreloadBatch = -1;
        bool mbDone = false;
    };
    // Entries examined per queue and update; sounds longer than this many milliseconds preload as streams.
    static constexpr int kPreloadEntriesPerUpdate = 10;
    static constexpr unsigned kPreloadStreamAboveMs = 9999;
    // The preload clock (the object cache's, in scaled game seconds) and the current preload batch; tests
    // put their own in place.
    static inline float (*smpPreloadClock)() = nullptr;
    static inline int (*smpPreloadBatch)() = nullptr;

    void QueueSoundDataForPreload(int preloadBatch, const Symbol& resourceName, const Symbol& locationName,
                                  float neededTime, float holdUntilTime);
    void QueueSoundEventDataForPreload(int preloadBatch, const Symbol& eventName, float neededTime,
                                       float holdUntilTime);
    // True when both queues are empty.
    bool WaitForPreloadsDone() const { return mPreloadQueue.empty() && mEventPreloadQueue.empty(); }
    // The event folder lists change nothing here.
    void SetPreloadFolders(const void*, const void*) {}
    void _PreloadSoundData(int maxEntries);
    void _PreloadSoundEventData(int maxEntries);
    const std::vector<PreloadQueueEntry>& GetPreloadQueue() const { return mPreloadQueue; }
    const std::vector<PreloadEventQueueEntry>& GetEventPreloadQueue() const { return mEventPreloadQueue; }
    const std::map<Key, PreloadEntry>& GetPreloadHolds() const { return mPreloadHolds; }

    // Inspection (tests, the context).
    const Entry* FindEntry(const Key& key) const;
    const std::map<Key, Entry>& GetEntries() const { return mEntries; }
    const std::map<Key, EventEntry>& GetEventEntries() const { return mEventEntries; }
    const std::vector<Key>& GetReleaseList() const { return mReleaseList; }
    bool IsEventMapsDirty() const { return mbEventMapsDirty; }
    bool IsBanksDirty() const { return mbBanksDirty; }

private:
    AudioRuntime::Result ReleaseEntrySound(Entry& entry);
    void ExpirePreloadHolds(uint32_t memoryUsed);
    void ReleaseHold(std::map<Key, PreloadEntry>::iterator& it);
    void ReleaseProbe(PreloadQueueEntry& entry);
    void PreloadSoundDataPass(int maxEntries);
    Entry* Lookup(const Key& key);
    std::map<Key, Entry>::iterator EraseEntry(std::map<Key, Entry>::iterator it);

    // The entries by key, open addressing with linear probing: a hit must stay cheap. The event flag takes
    // no part, as in the order.
    class EntryIndex {
    public:
        Entry* Find(const Key& key) const;
        void Insert(const Key& key, Entry* entry);
        void Erase(const Key& key);
        void Clear();

    private:
        struct Slot {
            uint64_t mResource = 0;
            uint64_t mLocation = 0;
            Entry* mpEntry = nullptr;  // null: free
        };
        static size_t Hash(uint64_t resource, uint64_t location) {
            const uint64_t h = (resource ^ (location * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
            return static_cast<size_t>(h ^ (h >> 31));
        }
        void Grow();
        std::vector<Slot> mSlots;  // a power of two in size, at most half full
        size_t mCount = 0;
        // The last key found, asked again at once by a channel's start (its load state, then its sound);
        // forgotten by every insertion and removal.
        mutable Slot mLastFound;
    };

    AudioThread::Context* mpContext;
    std::map<Key, Entry> mEntries;
    // The entries by key for the load and release calls, which a hit must keep cheap.
    EntryIndex mEntryIndex;
    std::map<Key, EventEntry> mEventEntries;
    std::vector<Key> mReleaseList;
    bool mbEventMapsDirty = false;
    bool mbBanksDirty = false;
    bool mbInUpdate = false;
    std::map<Key, PreloadEntry> mPreloadHolds;
    std::vector<PreloadQueueEntry> mPreloadQueue;
    std::vector<PreloadEventQueueEntry> mEventPreloadQueue;
    bool mbPreloadQueueDirty = false;
    bool mbEventPreloadQueueDirty = false;
};

}  // namespace SoundSystemInternal
