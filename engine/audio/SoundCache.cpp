#include "audio/SoundCache.h"

#include <algorithm>
#include <limits>

#include "audio/AudioThreadBus.h"
#include "audio/AudioThreadContext.h"
#include "audio/EventChannel.h"
#include "audio/SoundFileIO.h"
#include "audio/SoundMemory.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"

namespace SoundSystemInternal {

namespace {

using AudioRuntime::OpenState;
using AudioRuntime::Result;

// The open state, or error when the call fails.
OpenState QueryOpenState(AudioRuntime::Sound* sound) {
    OpenState state = AudioRuntime::kOpenError;
    if (sound->getOpenState(&state, nullptr, nullptr, nullptr) != AudioRuntime::Ok) return AudioRuntime::kOpenError;
    return state;
}

bool OpenFinished(OpenState state) { return state == AudioRuntime::kOpenReady || state == AudioRuntime::kOpenError; }

void ReleaseNow(SoundCache::Entry& entry) {
    if (entry.mpSound != nullptr) {
        entry.mpSound->setUserData(nullptr);
        entry.mpSound->release();
    }
    entry.mpSound = nullptr;
    entry.mpPlayableSound = nullptr;
    entry.mLoadState = SoundCache::eSoundReleased;
}

// Stops every voice under `group` that plays `sound`, children first.
void StopChannelsFromSound(AudioRuntime::ChannelGroup* group, AudioRuntime::Sound* sound) {
    int groups = 0;
    if (group->getNumGroups(&groups) == AudioRuntime::Ok)
        for (int i = 0; i < groups; ++i) {
            AudioRuntime::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == AudioRuntime::Ok && child != nullptr) StopChannelsFromSound(child, sound);
        }
    int channels = 0;
    if (group->getNumChannels(&channels) != AudioRuntime::Ok) return;
    for (int i = 0; i < channels; ++i) {
        AudioRuntime::Channel* channel = nullptr;
        AudioRuntime::Sound* current = nullptr;
        if (group->getChannel(i, &channel) == AudioRuntime::Ok && channel != nullptr &&
            channel->getCurrentSound(&current) == AudioRuntime::Ok && current == sound)
            channel->stop();
    }
}

}  // namespace

SoundCache::Entry::~Entry() {
    if (mpContext != nullptr) mpContext->GetSoundCache().RemoveFromReleaseList(mKey);
    // A sound still opening after the bounded wait goes with its entry all the same: its user data is
    // cleared first, so its late open finds nothing.
    if (!ForceRelease()) ReleaseNow(*this);
}

bool SoundCache::Entry::ForceRelease() {
    bool stopped = false;
    AudioRuntime::System* system = mpContext != nullptr ? mpContext->GetLowLevelSystem() : nullptr;
    if (system != nullptr && mpSound != nullptr) {
        for (int i = 0; i < AudioThread::Context::snMaxFmodChannels; ++i) {
            AudioRuntime::Channel* channel = nullptr;
            AudioRuntime::Sound* current = nullptr;
            if (system->getChannel(i, &channel) != AudioRuntime::Ok || channel == nullptr) continue;
            if (channel->getCurrentSound(&current) != AudioRuntime::Ok) continue;
            if (current != nullptr && (current == mpSound || current == mpPlayableSound)) {
                channel->stop();
                stopped = true;
            }
        }
    }
    if (stopped) {
        // A sound still opening is released once its open finished; the runtime is pumped a bounded number
        // of rounds for it, and a sound that is not done by then stays.
        for (int round = 0; mpSound != nullptr; ++round) {
            if (OpenFinished(QueryOpenState(mpSound))) break;
            if (round >= kForceReleaseRounds) return false;
            if (AudioRuntime::Events::System* studio = mpContext->GetStudioSystem())
                studio->update();
            else
                system->update();
        }
    }
    ReleaseNow(*this);
    return true;
}

bool SoundCache::Entry::TryRelease() {
    if (mpSound != nullptr && !OpenFinished(QueryOpenState(mpSound))) return false;
    ReleaseNow(*this);
    return true;
}

AudioRuntime::Result SoundCache::Entry::sFmodSoundNonblockCallback(AudioRuntime::Sound* sound, AudioRuntime::Result) {
    void* user = nullptr;
    if (sound == nullptr || sound->getUserData(&user) != AudioRuntime::Ok || user == nullptr) return AudioRuntime::Ok;
    Entry* entry = static_cast<Entry*>(user);
    if (entry->mLoadState != eSoundLoading) return AudioRuntime::Ok;
    if (QueryOpenState(sound) == AudioRuntime::kOpenError) {
        entry->mLoadState = eSoundLoadFailed;
        return AudioRuntime::Ok;
    }
    if (!entry->mbWholeSound) {
        int count = 0;
        Result result = AudioRuntime::ErrNotReady;
        for (int i = 0; i < kNotReadyRetries && result == AudioRuntime::ErrNotReady; ++i)
            result = sound->getNumSubSounds(&count);
        if (result == AudioRuntime::Ok && count > 0 && QueryOpenState(sound) != AudioRuntime::kOpenError) {
            AudioRuntime::Sound* sub = nullptr;
            result = AudioRuntime::ErrNotReady;
            for (int i = 0; i < kNotReadyRetries && result == AudioRuntime::ErrNotReady; ++i)
                result = sound->getSubSound(0, &sub);
            if (result == AudioRuntime::Ok) entry->mpPlayableSound = sub;
        }
    }
    if (entry->mpPlayableSound == nullptr) entry->mpPlayableSound = sound;
    entry->mLoadState = eSoundLoaded;
    return AudioRuntime::Ok;
}

SoundCache::EventEntry::~EventEntry() {
    if (mpBank != nullptr && mpBank->isValid()) mpBank->unload();
}

bool SoundCache::EventEntry::IsLoaded() const {
    if (mpBank == nullptr || !mpBank->isValid()) return true;
    AudioRuntime::Events::LoadingState state = AudioRuntime::Events::kLoadingUnloaded;
    return mpBank->getLoadingState(&state) == AudioRuntime::Ok && state == AudioRuntime::Events::kLoadingLoaded;
}

SoundCache::~SoundCache() { Shutdown(); }

SoundCache::Entry* SoundCache::EntryIndex::Find(const Key& key) const {
    if (mSlots.empty()) return nullptr;
    const uint64_t r = key.mResourceName.GetCRC(), l = key.mLocationName.GetCRC();
    if (mLastFound.mpEntry != nullptr && mLastFound.mResource == r && mLastFound.mLocation == l)
        return mLastFound.mpEntry;
    const size_t mask = mSlots.size() - 1;
    for (size_t i = Hash(r, l) & mask;; i = (i + 1) & mask) {
        const Slot& slot = mSlots[i];
        if (slot.mpEntry == nullptr) return nullptr;
        if (slot.mResource == r && slot.mLocation == l) {
            mLastFound = slot;
            return slot.mpEntry;
        }
    }
}

void SoundCache::EntryIndex::Insert(const Key& key, Entry* entry) {
    mLastFound = Slot{};
    if ((mCount + 1) * 2 > mSlots.size()) Grow();
    const uint64_t r = key.mResourceName.GetCRC(), l = key.mLocationName.GetCRC();
    const size_t mask = mSlots.size() - 1;
    for (size_t i = Hash(r, l) & mask;; i = (i + 1) & mask) {
        Slot& slot = mSlots[i];
        if (slot.mpEntry != nullptr && (slot.mResource != r || slot.mLocation != l)) continue;
        if (slot.mpEntry == nullptr) ++mCount;
        slot = Slot{r, l, entry};
        return;
    }
}

void SoundCache::EntryIndex::Erase(const Key& key) {
    mLastFound = Slot{};
    if (mSlots.empty()) return;
    const uint64_t r = key.mResourceName.GetCRC(), l = key.mLocationName.GetCRC();
    const size_t mask = mSlots.size() - 1;
    size_t i = Hash(r, l) & mask;
    for (;; i = (i + 1) & mask) {
        if (mSlots[i].mpEntry == nullptr) return;
        if (mSlots[i].mResource == r && mSlots[i].mLocation == l) break;
    }
    // Backward shift: later slots of the run move up unless they already sit at or after their home.
    for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
        if (mSlots[j].mpEntry == nullptr) break;
        const size_t home = Hash(mSlots[j].mResource, mSlots[j].mLocation) & mask;
        if (((j - home) & mask) < ((j - i) & mask)) continue;
        mSlots[i] = mSlots[j];
        i = j;
    }
    mSlots[i] = Slot{};
    --mCount;
}

void SoundCache::EntryIndex::Clear() {
    mLastFound = Slot{};
    mSlots.clear();
    mCount = 0;
}

void SoundCache::EntryIndex::Grow() {
    std::vector<Slot> old = std::move(mSlots);
    mSlots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const size_t mask = mSlots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.mpEntry == nullptr) continue;
        size_t i = Hash(slot.mResource, slot.mLocation) & mask;
        while (mSlots[i].mpEntry != nullptr) i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}

const SoundCache::Entry* SoundCache::FindEntry(const Key& key) const { return mEntryIndex.Find(key); }

SoundCache::Entry* SoundCache::Lookup(const Key& key) { return mEntryIndex.Find(key); }

std::map<SoundCache::Key, SoundCache::Entry>::iterator SoundCache::EraseEntry(std::map<Key, Entry>::iterator it) {
    mEntryIndex.Erase(it->first);
    return mEntries.erase(it);
}

void SoundCache::LoadSound(const Key& key, int mode, bool wholeSound, float neededTime, float holdUntilTime,
                           int preloadBatch) {
    const bool callerReference = mode != ePreloadSample && mode != ePreloadStream;
    if (Entry* found = Lookup(key)) {
        Entry& entry = *found;
        auto listed = std::find(mReleaseList.begin(), mReleaseList.end(), key);
        if (entry.mLoadState == eSoundReleasePending || listed != mReleaseList.end()) {
            if (listed != mReleaseList.end()) mReleaseList.erase(listed);
            entry.mLoadState = entry.mpPlayableSound != nullptr ? eSoundLoaded : eSoundLoading;
        }
        if (entry.mpSound != nullptr) {
            if (callerReference) ++entry.mRefCount;
            if (preloadBatch == -1) return;
            auto [hold, added] = mPreloadHolds.try_emplace(key);
            if (added) {
                ++entry.mRefCount;
                hold->second.mHoldUntilTime = holdUntilTime;
            } else if (holdUntilTime > hold->second.mHoldUntilTime) {
                hold->second.mHoldUntilTime = holdUntilTime;
            }
            hold->second.mPreloadBatch = preloadBatch;
            hold->second.mNeededTime = neededTime;
            return;
        }
        RemoveFromReleaseList(key);
    }
    // The update runs before the entry is taken: it erases released entries, this key's among them.
    Update();
    Entry& entry = mEntries[key];
    mEntryIndex.Insert(key, &entry);
    entry.mKey = key;

    AudioRuntime::CreateSoundExInfo info;
    info.nonBlockCallback = &Entry::sFmodSoundNonblockCallback;
    info.userData = &entry;
    info.suggestedSoundType = 5;
    char name[SoundFileIO2::kAddressTextSize];
    SoundFileIO2::ResourceAddressToString(name, key.mResourceName, key.mLocationName);
    entry.mpContext = mpContext;
    entry.mbWholeSound = wholeSound;
    entry.mbStream = mode == eLoadStream || mode == ePreloadStream;
    AudioRuntime::System* system = mpContext != nullptr ? mpContext->GetLowLevelSystem() : nullptr;
    AudioRuntime::Sound* sound = nullptr;
    const Result result = system == nullptr
                              ? AudioRuntime::ErrUninitialized
                              : system->createSound(name, entry.mbStream ? AudioRuntime::kModeCacheStream
                                                                         : AudioRuntime::kModeCacheSample,
                                                    &info, &sound);
    if (result == AudioRuntime::Ok && sound != nullptr) {
        entry.mLoadState = eSoundLoading;
        if (callerReference) ++entry.mRefCount;
        entry.mpSound = sound;
        if (preloadBatch != -1) {
            mPreloadHolds[key] = PreloadEntry{neededTime, holdUntilTime, preloadBatch};
            ++entry.mRefCount;
        }
        return;
    }
    if (sound != nullptr) sound->release();
    // An open refused at once has failed: a length query answers 0 instead of waiting, and the next load
    // of the key tries again. The caller's reference is kept so that its release balances.
    entry.mLoadState = eSoundLoadFailed;
    if (callerReference) ++entry.mRefCount;
}

AudioRuntime::Sound* SoundCache::GetFmodSound(const Key& key, bool addReference) {
    Entry* entry = Lookup(key);
    if (entry == nullptr || entry->mLoadState != eSoundLoaded) return nullptr;
    if (addReference) ++entry->mRefCount;
    return entry->mpPlayableSound;
}

void SoundCache::ReleaseSound(const Key& key, bool releaseWhenUnused) {
    if (key.mbEvent) {
        if (mpContext == nullptr || mpContext->GetStudioSystem() == nullptr) return;
        const AudioRuntime::Guid* guid = mpContext->GetGuid(key.mResourceName);
        AudioRuntime::Events::EventDescription* description = nullptr;
        if (guid != nullptr && mpContext->GetStudioSystem()->getEventByID(guid, &description) == AudioRuntime::Ok &&
            description != nullptr) {
            description->unloadSampleData();
            AudioRuntime::Events::LoadingState state;
            description->getSampleLoadingState(&state);
        }
        return;
    }
    Entry* entry = Lookup(key);
    if (entry == nullptr) return;
    if (--entry->mRefCount == 0 && releaseWhenUnused) TryRelease(*entry);
}

AudioRuntime::Sound* SoundCache::GetPlayableSound(const Key& key, bool* outOfMemory) const {
    const Entry* entry = FindEntry(key);
    *outOfMemory = entry != nullptr && entry->mLoadState == eSoundLoadFailedOutOfMemory;
    return entry != nullptr && entry->mLoadState == eSoundLoaded ? entry->mpPlayableSound : nullptr;
}

bool SoundCache::GetLoadFailed(const Key& key) const {
    const Entry* entry = FindEntry(key);
    return entry != nullptr && entry->mLoadState == eSoundLoadFailed;
}

bool SoundCache::GetLoadFailedDueToOutOfMemory(const Key& key) const {
    const Entry* entry = FindEntry(key);
    return entry != nullptr && entry->mLoadState == eSoundLoadFailedOutOfMemory;
}

void SoundCache::TryRelease(Entry& entry) {
    RemoveFromReleaseList(entry.mKey);
    if (entry.mpSound != nullptr && !OpenFinished(QueryOpenState(entry.mpSound))) {
        entry.mLoadState = eSoundReleasePending;
        mReleaseList.push_back(entry.mKey);
        return;
    }
    ReleaseNow(entry);
}

void SoundCache::RemoveFromReleaseList(const Key& key) {
    auto it = std::find(mReleaseList.begin(), mReleaseList.end(), key);
    if (it != mReleaseList.end()) mReleaseList.erase(it);
}

namespace {
// Queues sort by the time needed; a time that is not a number goes last (and keeps the order strict).
float NeededOrder(float time) {
    return time == time ? time : std::numeric_limits<float>::infinity();
}
}  // namespace

void SoundCache::Update() {
    if (mbInUpdate) return;
    mbInUpdate = true;
    ExpirePreloadHolds(SoundMemory::GetMemPoolUsedSize());
    for (size_t i = 0; i < mReleaseList.size();) {
        auto it = mEntries.find(mReleaseList[i]);
        if (it == mEntries.end()) {
            mReleaseList.erase(mReleaseList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Entry& entry = it->second;
        if (entry.mpSound != nullptr && !OpenFinished(QueryOpenState(entry.mpSound))) {
            ++i;
            continue;
        }
        ReleaseNow(entry);
        mReleaseList.erase(mReleaseList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto it = mEntries.begin(); it != mEntries.end();)
        it = it->second.mLoadState == eSoundReleased ? EraseEntry(it) : std::next(it);
    if (mbEventMapsDirty && mpContext != nullptr) {
        mbEventMapsDirty = false;
        mpContext->ReloadEventPathGuidMaps();
        AudioThread::EventSystemBus::ReloadBuses(*mpContext);
        for (const auto& [id, channel] : mpContext->GetChannels()) {
            (void)id;
            if (channel->GetChannelType() == AudioThread::Channel::eEvent ||
                channel->GetChannelType() == AudioThread::Channel::eEventDialog)
                static_cast<AudioThread::EventChannel*>(channel.get())
                    ->SetBankUnloaded(mpContext->GetGuid(channel->GetSoundName()) == nullptr);
            else if (channel->GetChannelType() == AudioThread::Channel::eEventSnapshot)
                static_cast<AudioThread::EventChannel*>(channel.get())
                    ->SetBankUnloaded(mpContext->GetMixerGuid(channel->GetSoundName()) == nullptr &&
                                      mpContext->GetGuid(channel->GetSoundName()) == nullptr);
        }
    }
    if (mbPreloadQueueDirty) {
        std::sort(mPreloadQueue.begin(), mPreloadQueue.end(),
                  [](const PreloadQueueEntry& a, const PreloadQueueEntry& b) {
                      return a.mNeededTime < b.mNeededTime;
                  });
        mbPreloadQueueDirty = false;
    }
    if (mbEventPreloadQueueDirty) {
        std::sort(mEventPreloadQueue.begin(), mEventPreloadQueue.end(),
                  [](const PreloadEventQueueEntry& a, const PreloadEventQueueEntry& b) {
                      return NeededOrder(a.mNeededTime) < NeededOrder(b.mNeededTime);
                  });
        mbEventPreloadQueueDirty = false;
    }
    _PreloadSoundData(kPreloadEntriesPerUpdate);
    _PreloadSoundEventData(kPreloadEntriesPerUpdate);
    SoundMemory::ClearOutOfMemory();
    mbInUpdate = false;
}

// ---- preloads ------------------------------------------------------------------------------------------

namespace {

float PreloadClockNow() {
    if (SoundCache::smpPreloadClock != nullptr) return SoundCache::smpPreloadClock();
    return ObjCacheMgr::spGlobalObjCache != nullptr ? ObjCacheMgr::spGlobalObjCache->GetPreloadTimer().Now()
                                                    : 0.0f;
}

int PreloadBatchNow() {
    if (SoundCache::smpPreloadBatch != nullptr) return SoundCache::smpPreloadBatch();
    return HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed);
}

bool ProbeBusy(AudioRuntime::OpenState state) {
    const int s = static_cast<int>(state);
    return s == 1 || s == 3 || s == 4 || s == 5 || s == 7;
}

}  // namespace

void SoundCache::QueueSoundDataForPreload(int preloadBatch, const Symbol& resourceName,
                                          const Symbol& locationName, float neededTime, float holdUntilTime) {
    PreloadQueueEntry entry;
    entry.mKey = Key{resourceName, locationName, false};
    entry.mNeededTime = neededTime;
    entry.mHoldUntilTime = holdUntilTime;
    entry.mPreloadBatch = preloadBatch;
    mPreloadQueue.push_back(entry);
    mbPreloadQueueDirty = true;
}

void SoundCache::QueueSoundEventDataForPreload(int preloadBatch, const Symbol& eventName, float neededTime,
                                               float holdUntilTime) {
    mEventPreloadQueue.push_back(
        PreloadEventQueueEntry{eventName, neededTime, holdUntilTime, preloadBatch, false});
    mbEventPreloadQueueDirty = true;
}

void SoundCache::ReleaseHold(std::map<Key, PreloadEntry>::iterator& it) {
    const Key key = it->first;
    it = mPreloadHolds.erase(it);
    ReleaseSound(key, true);
}

void SoundCache::ExpirePreloadHolds(uint32_t memoryUsed) {
    const float now = PreloadClockNow();
    const int batch = PreloadBatchNow();
    for (auto it = mPreloadHolds.begin(); it != mPreloadHolds.end();) {
        const PreloadEntry& hold = it->second;
        if ((hold.mHoldUntilTime >= 0.0f && hold.mHoldUntilTime < now) || hold.mPreloadBatch < batch - 1)
            ReleaseHold(it);
        else
            ++it;
    }
    // Under memory pressure every hold without a time limit goes; the figure read at the start stands.
    for (auto it = mPreloadHolds.begin(); it != mPreloadHolds.end();) {
        if (!SoundMemory::IsOutOfMemory() && memoryUsed <= SoundMemory::GetMemPoolManageMemorySize()) break;
        if (it->second.mHoldUntilTime < 0.0f)
            ReleaseHold(it);
        else
            ++it;
    }
}

void SoundCache::ReleaseProbe(PreloadQueueEntry& entry) {
    if (entry.mpProbeSound != nullptr) entry.mpProbeSound->release();
    entry.mpProbeSound = entry.mpPlayableSound = nullptr;
    entry.mbDone = true;
}

void SoundCache::_PreloadSoundData(int maxEntries) {
    if (maxEntries < 1 || mPreloadQueue.empty()) return;
    // The loads below run no update of their own meanwhile (it would work on this queue).
    const bool outer = mbInUpdate;
    mbInUpdate = true;
    PreloadSoundDataPass(maxEntries);
    mbInUpdate = outer;
}

void SoundCache::PreloadSoundDataPass(int maxEntries) {
    AudioRuntime::System* system = mpContext != nullptr ? mpContext->GetLowLevelSystem() : nullptr;
    int count = 0;
    for (size_t i = 0; i < mPreloadQueue.size();) {
        ++count;
        PreloadQueueEntry& entry = mPreloadQueue[i];
        AudioRuntime::OpenState state = AudioRuntime::kOpenError;
        if (entry.mpPlayableSound != nullptr) {
            entry.mpPlayableSound->getOpenState(&state, nullptr, nullptr, nullptr);
            if (state == AudioRuntime::kOpenReady) {
                unsigned int ms = 0;
                entry.mpPlayableSound->getLength(&ms, AudioRuntime::kTimeUnitMs);
                const Key key = entry.mKey;
                const float needed = entry.mNeededTime, hold = entry.mHoldUntilTime;
                const int batch = entry.mPreloadBatch;
                ReleaseProbe(entry);
                LoadSound(key, ms > kPreloadStreamAboveMs ? ePreloadStream : ePreloadSample, false, needed,
                          hold, batch);
            } else if (!ProbeBusy(state)) {
                ReleaseProbe(entry);
            }
        } else if (entry.mpProbeSound != nullptr) {
            entry.mpProbeSound->getOpenState(&state, nullptr, nullptr, nullptr);
            if (state == AudioRuntime::kOpenReady) {
                entry.mpPlayableSound = entry.mpProbeSound;
                int subSounds = 0;
                if (entry.mpProbeSound->getNumSubSounds(&subSounds) == AudioRuntime::Ok && subSounds > 0)
                    entry.mpProbeSound->getSubSound(0, &entry.mpPlayableSound);
            } else if (!ProbeBusy(state)) {
                ReleaseProbe(entry);
            }
        } else if (system != nullptr) {
            AudioRuntime::CreateSoundExInfo info;
            info.suggestedSoundType = 5;
            char name[SoundFileIO2::kAddressTextSize];
            SoundFileIO2::ResourceAddressToString(name, entry.mKey.mResourceName, entry.mKey.mLocationName);
            system->createSound(name, AudioRuntime::kModeProbe, &info, &entry.mpProbeSound);
        }
        // LoadSound may have run an update: take the entry again by its place.
        if (mPreloadQueue[i].mbDone) {
            mPreloadQueue.erase(mPreloadQueue.begin() + static_cast<std::ptrdiff_t>(i));
            if (count >= maxEntries) return;
            continue;
        }
        if (count >= maxEntries) return;
        ++i;
    }
}

void SoundCache::_PreloadSoundEventData(int maxEntries) {
    if (maxEntries < 1) return;
    for (int count = 0; count < maxEntries && !mEventPreloadQueue.empty(); ++count) {
        PreloadEventQueueEntry entry = mEventPreloadQueue.front();
        const AudioRuntime::Guid* guid =
            mpContext != nullptr ? mpContext->GetGuid(entry.mEventName) : nullptr;
        AudioRuntime::Events::EventDescription* description = nullptr;
        if (guid != nullptr && mpContext->GetStudioSystem() != nullptr)
            mpContext->GetStudioSystem()->getEventByID(guid, &description);
        if (description != nullptr) {
            const Key key{entry.mEventName, Symbol(), true};
            auto hold = mPreloadHolds.find(key);
            if (hold == mPreloadHolds.end()) {
                description->loadSampleData();
                if (entry.mPreloadBatch != -1)
                    mPreloadHolds[key] =
                        PreloadEntry{entry.mNeededTime, entry.mHoldUntilTime, entry.mPreloadBatch};
            } else if (entry.mPreloadBatch != -1) {
                hold->second.mPreloadBatch = entry.mPreloadBatch;
                if (entry.mHoldUntilTime > hold->second.mHoldUntilTime)
                    hold->second.mHoldUntilTime = entry.mHoldUntilTime;
                hold->second.mNeededTime = entry.mNeededTime;
            }
        }
        mEventPreloadQueue.erase(mEventPreloadQueue.begin());
    }
}

void SoundCache::LoadEventBank(const Key& bank, const Symbol& owner) {
    mEventEntries[bank].mOwners.insert(owner);
    mbBanksDirty = true;
}

void SoundCache::UnloadEventBank(const Key& bank, const Symbol& owner) {
    auto it = mEventEntries.find(bank);
    if (it == mEventEntries.end()) return;
    it->second.mOwners.erase(owner);
    mbBanksDirty = true;
}

void SoundCache::UnloadEventBank(const Symbol& bankName, const Symbol& owner) {
    for (auto& [key, entry] : mEventEntries)
        if (key.mResourceName == bankName) {
            entry.mOwners.erase(owner);
            mbBanksDirty = true;
            return;
        }
}

void SoundCache::UnloadEventBank(const Symbol& owner) {
    for (auto& [key, entry] : mEventEntries) entry.mOwners.erase(owner);
    mbBanksDirty = true;
}

void SoundCache::PerformBankLoadsAndUnloads() {
    if (!mbBanksDirty) return;
    mbBanksDirty = false;
    const size_t before = mEventEntries.size();
    for (auto it = mEventEntries.begin(); it != mEventEntries.end();)
        it = it->second.mOwners.empty() ? mEventEntries.erase(it) : std::next(it);
    if (mEventEntries.size() != before) mbEventMapsDirty = true;
    AudioRuntime::Events::System* studio = mpContext != nullptr ? mpContext->GetStudioSystem() : nullptr;
    if (studio == nullptr) return;
    for (auto& [key, entry] : mEventEntries) {
        if (entry.mpBank != nullptr && entry.mpBank->isValid()) continue;
        char name[SoundFileIO2::kAddressTextSize];
        SoundFileIO2::ResourceAddressToString(name, key.mResourceName, key.mLocationName);
        if (studio->loadBankFile(name, 0, &entry.mpBank) == AudioRuntime::Ok && entry.mpBank != nullptr)
            mbEventMapsDirty = true;
    }
}

namespace {
bool KeptForMusic(AudioThread::Context& context, AudioRuntime::Events::Bank* bank) {
    if (bank == nullptr || !bank->isValid()) return false;
    for (const auto& [id, channel] : context.GetChannels())
        if (channel->IsMusic() && channel->GetChannelType() == AudioThread::Channel::eEvent &&
            static_cast<AudioThread::EventChannel*>(channel.get())->IsFromBank(bank))
            return true;
    return false;
}
}  // namespace

void SoundCache::UnloadEventBanksTemporarily(bool all) {
    for (auto& [key, entry] : mEventEntries) {
        (void)key;
        // Unless all go, a bank that a playing music event comes from stays.
        if (!all && mpContext != nullptr && KeptForMusic(*mpContext, entry.mpBank)) continue;
        if (entry.mpBank != nullptr && entry.mpBank->isValid()) entry.mpBank->unload();
        entry.mpBank = nullptr;
    }
}

void SoundCache::ReloadTemporarilyUnloadedEventBanks() {
    AudioRuntime::Events::System* studio = mpContext != nullptr ? mpContext->GetStudioSystem() : nullptr;
    if (studio == nullptr) return;
    for (auto& [key, entry] : mEventEntries) {
        if (entry.mpBank != nullptr) continue;
        char name[SoundFileIO2::kAddressTextSize];
        SoundFileIO2::ResourceAddressToString(name, key.mResourceName, key.mLocationName);
        studio->loadBankFile(name, 0, &entry.mpBank);
    }
}

void SoundCache::ForceReleaseAllLegacySounds() {
    mReleaseList.clear();
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second.ForceRelease()) {
            it = EraseEntry(it);
        } else {
            // Still opening after the bounded wait: released by a later update.
            it->second.mLoadState = eSoundReleasePending;
            mReleaseList.push_back(it->first);
            ++it;
        }
    }
}

void SoundCache::CleanupInvalidResources() {
    std::vector<Entry*> collected;
    for (auto& [key, entry] : mEntries) {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(key.mResourceName);
        if (!location || location->GetName() != key.mLocationName) collected.push_back(&entry);
    }
    for (Entry* entry : collected) TryRelease(*entry);
}

void SoundCache::Shutdown() {
    mReleaseList.clear();
    for (PreloadQueueEntry& entry : mPreloadQueue)
        if (entry.mpProbeSound != nullptr) entry.mpProbeSound->release();
    mPreloadQueue.clear();
    mEventPreloadQueue.clear();
    for (auto& [key, entry] : mEntries) {
        for (AudioRuntime::Sound* sound : {entry.mpSound, entry.mpPlayableSound}) {
            if (sound == nullptr) continue;
            AudioRuntime::System* system = nullptr;
            AudioRuntime::ChannelGroup* master = nullptr;
            if (sound->getSystemObject(&system) == AudioRuntime::Ok && system != nullptr &&
                system->getMasterChannelGroup(&master) == AudioRuntime::Ok && master != nullptr)
                StopChannelsFromSound(master, sound);
        }
    }
    mEntryIndex.Clear();
    mEntries.clear();
    mEventEntries.clear();
    mPreloadHolds.clear();
}

}  // namespace SoundSystemInternal
