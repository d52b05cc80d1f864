#include "audio/AudioThreadContext.h"
#include "audio/AmbienceChannel.h"
#include "audio/AudioThreadBus.h"
#include "audio/EventChannel.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/LowLevelBus.h"
#include "audio/LowLevelChannel.h"
#include "audio/SoundFileIO.h"
#include "audio/SoundMemory.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"

namespace SoundSystemInternal::AudioThread {

namespace {

using namespace Messages;
using namespace Messages::MainToAudio;

AudioRuntime::Result SystemCallback(AudioRuntime::System* system, uint32_t type, void*, void*, void*) {
    if (type & (AudioRuntime::kSystemCallbackDeviceListChanged | AudioRuntime::kSystemCallbackDeviceLost)) {
        int drivers = 0;
        if (system->getNumDrivers(&drivers) == AudioRuntime::Ok && drivers > 0) {
            // The runtime plays on the default device; there is no driver to choose.
        }
    }
    SoundMemory::NoteSystemCallback(type);
    return AudioRuntime::Ok;
}

// The path of an id from the loaded strings; empty when none names it.
String LookupPathByGuid(AudioRuntime::Events::System* studio, const AudioRuntime::Guid& guid) {
    int length = 0;
    char probe[1];
    const AudioRuntime::Result first = studio->lookupPath(&guid, probe, 0, &length);
    if ((first != AudioRuntime::Ok && first != AudioRuntime::ErrInvalidParam) || length <= 0) return String();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (studio->lookupPath(&guid, buffer.data(), length + 1, &length) != AudioRuntime::Ok) return String();
    return String(buffer.data());
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void AddGuid(std::map<Symbol, Context::FmodGuid>& map, const AudioRuntime::Guid& guid, const char* shortPath) {
    map[Context::GetGuidKey(guid)] = Context::FmodGuid{guid, Symbol(shortPath), String(shortPath)};
}

SoundCache::Key CacheKey(const SoundCacheKey& key) { return SoundCache::Key{key.mName, key.mLocation, false}; }

}  // namespace

Context::Context()
    : mSoundCache(this),
      mReverbFrom(0),
      mReverbCurrent(0),
      mLastReverbUpdateTime(TimeStamp::GetCycles()),
      mMessageDispatcher(this),
      mControlMessageDispatcher(this),
      mLastHeartbeatTime(mLastReverbUpdateTime) {
    RegisterMessages();
}

Context::~Context() {
    Shutdown();
    if (mbRuntimeStarted) StopRuntime();
    // Channels still here go while the index they leave is alive.
    ChannelList channels = std::move(mChannels);
    ChannelList pending = std::move(mPendingChannels);
    mChannels.clear();
    mPendingChannels.clear();
}

void Context::RegisterMessages() {
    BindMessages(mMessageDispatcher, kAudioThreadMessageIds, [](const Symbol& id) -> MessageDispatcher<Context>::Handler {
        if (id == AdjustUserControlVolume::kMessageId) return &Context::HandleAdjustUserControlVolumeMessage;
        if (id == OverrideMuteUserControlBus::kMessageId) return &Context::HandleOverrideMuteUserControlBusMessage;
        if (id == PlaySoundData::kMessageId) return &Context::HandlePlaySoundDataMessage;
        if (id == PlaySoundEventData::kMessageId) return &Context::HandlePlaySoundEventDataMessage;
        if (id == PlayAmbience::kMessageId) return &Context::HandlePlayAmbienceMessage;
        if (id == StopChannel::kMessageId) return &Context::HandleStopChannelMessage;
        if (id == PauseChannel::kMessageId) return &Context::HandlePauseChannelMessage;
        if (id == SetChannelLooped::kMessageId) return &Context::HandleSetChannelLoopedMessage;
        if (id == ChangeChannelEffectEnabled::kMessageId) return &Context::HandleChangeChannelEffectEnabledMessage;
        if (id == ChangeChannelParameter::kMessageId) return &Context::HandleChangeChannelParameterMessage;
        if (id == ChangeChannelEventParameter::kMessageId) return &Context::HandleChangeChannelEventParameterMessage;
        if (id == ChangeBusParameter::kMessageId) return &Context::HandleChangeBusParameterMessage;
        if (id == ChangeChannel3dPostion::kMessageId) return &Context::HandleChangeChannel3dPositionMessage;
        if (id == UpdateListener::kMessageId) return &Context::HandleUpdateListenerMessage;
        if (id == ChangeReverb::kMessageId) return &Context::HandleChangeReverbMessage;
        if (id == UnloadSoundData::kMessageId) return &Context::HandleUnloadSoundDataMessage;
        if (id == LoadEventBank::kMessageId) return &Context::HandleLoadEventBankMessage;
        if (id == UnloadEventBank::kMessageId) return &Context::HandleUnloadEventBankMessage;
        if (id == LoadDialogSoundBank::kMessageId) return &Context::HandleLoadDialogSoundBankMessage;
        if (id == UnloadDialogSoundBank::kMessageId) return &Context::HandleUnloadDialogSoundBankMessage;
        if (id == ChangeChannelBus::kMessageId) return &Context::HandleChangeChannelBusMessage;
        if (id == ChangeChannelSnapshot::kMessageId) return &Context::HandleChangeChannelSnapshotMessage;
        if (id == QueryAsyncSoundDataLength::kMessageId) return &Context::HandleQueryAsyncSoundDataLength;
        if (id == PreloadEventFolders::kMessageId) return &Context::HandlePreloadEventFoldersMessage;
        if (id == Heartbeat::kMessageId) return &Context::HandleHeartbeat;
        return nullptr;
    });
    BindMessages(mControlMessageDispatcher, kAudioThreadControlMessageIds,
                 [](const Symbol& id) -> MessageDispatcher<Context>::Handler {
                     if (id == QueueSoundEventDataForPreload::kMessageId) return &Context::HandleQueueSoundEventDataForPreload;
                     if (id == QueueSoundDataForPreload::kMessageId) return &Context::HandleQueueSoundDataForPreload;
                     if (id == WaitForPreloads::kMessageId) return &Context::HandleWaitForPreloadsMessage;
                     if (id == MuteSystem::kMessageId) return &Context::HandleMuteSystemMessage;
                     if (id == PauseSystem::kMessageId) return &Context::HandlePauseSystemMessage;
                     if (id == LoadEventBank::kMessageId) return &Context::HandleLoadEventBankMessage;
                     if (id == UnloadEventBank::kMessageId) return &Context::HandleUnloadEventBankMessage;
                     if (id == LoadDialogSoundBank::kMessageId) return &Context::HandleLoadDialogSoundBankMessage;
                     if (id == UnloadDialogSoundBank::kMessageId) return &Context::HandleUnloadDialogSoundBankMessage;
                     if (id == Query::ChannelTimelinePosition::kMessageId)
                         return &Context::HandleQueryChannelTimelinePositionMessage;
                     if (id == Query::SoundLength::kMessageId) return &Context::HandleQuerySoundLengthMessage;
                     if (id == Query::SoundEventLength::kMessageId) return &Context::HandleQuerySoundEventLengthMessage;
                     if (id == Query::SoundEventGuidFromDisplayName::kMessageId)
                         return &Context::HandleQuerySoundEventGuidFromDisplayNameMessage;
                     if (id == Query::ShutdownTemporarily::kMessageId) return &Context::HandleQueryShutdownTemporarily;
                     if (id == Query::RestartFromTemporaryShutdown::kMessageId)
                         return &Context::HandleQueryRestartFromTemporaryShutdown;
                     if (id == Bidi::Synchronize::kMessageId) return &Context::HandleSynchronize;
                     return nullptr;
                 });
}

// ---- the thread ----------------------------------------------------------------------------------------

std::pair<Symbol, Symbol> Context::GetMasterBankLocation() {
    std::pair<Symbol, Symbol> locations;
    Ptr<ResourceConcreteLocation> master = ResourceFinder::LocateResource(Symbol(kMasterBankName));
    if (!master) return locations;
    locations.first = master->GetName();
    Ptr<ResourceConcreteLocation> strings = ResourceFinder::LocateResource(Symbol(kMasterStringsBankName));
    if (strings) locations.second = strings->GetName();
    return locations;
}

void Context::Initialize() {
    if (mpThread != nullptr) return;
    auto* record = new StartRecord{this, Symbol(), Symbol()};
    const std::pair<Symbol, Symbol> locations = GetMasterBankLocation();
    if (locations.first != Symbol() && locations.second != Symbol()) {
        record->mMasterBankLocation = locations.first;
        record->mStringsBankLocation = locations.second;
    }
    const uint64_t ticks = TimeStamp::GetCycles();
    const uint32_t lo = static_cast<uint32_t>(ticks);
    uint32_t hi = static_cast<uint32_t>(ticks >> 32);
    if (hi == 0) hi = lo ^ 0x600D600Fu;
    const uint32_t r1 = Random::Global::gtRand();
    const uint32_t r2 = Random::Global::gtRand();
    mRandom.SetSeeds(lo, hi, r1, r2);

    ThreadParams params;
    params.mName = "Audio Thread";
    params.mpEntryFunction = &Context::ThreadFunction;
    params.mpUserData = record;
    params.mThreadType = -2;
    params.mPrivileges = 0;
    params.mPriorityClass = 1;
    params.mStackSize = 0x20000;
    params.mTempBufferSize = 8192;
    params.mProcessorIndex = 2;
    mpThread = Thread::Create(params);
}

void Context::Shutdown() {
    if (mpThread == nullptr) return;
    RequestQuit();
    mWakeEvent.Signal();
    mpThread->Wait();
    delete mpThread;
    mpThread = nullptr;
}

int Context::ThreadFunction(void* startRecord) {
    auto* record = static_cast<StartRecord*>(startRecord);
    Context* context = record->mpContext;
    const bool started = context->StartRuntime(record->mMasterBankLocation, record->mStringsBankLocation);
    delete record;
    if (started) {
        while (context->mQuitRequests.load(std::memory_order_acquire) == 0) context->RunOneRound();
        context->StopRuntime();
    }
    // The device output's library keeps per-thread state it frees only on its own threads.
    AudioRuntime::ReleaseThreadState();
    return started ? 0 : -1;
}

bool Context::StartRuntime(const Symbol& masterBankLocation, const Symbol& stringsBankLocation) {
    if (!InitializeFmod()) {
        // What was made is released before the thread ends.
        ReleaseRuntime();
        (void)PushToMain(AudioToMain::InitComplete{true, mbHasMasterBusData, mbEventSystemActive});
        if (mpOutboundTransport != nullptr) mpOutboundTransport->Send();
        return false;
    }
    mbRuntimeStarted = true;
    if (masterBankLocation != Symbol() && stringsBankLocation != Symbol() &&
        LoadMasterBank(masterBankLocation, stringsBankLocation)) {
        mbEventSystemActive = true;
        mMasterBankLocation = masterBankLocation;
        mMasterStringsBankLocation = stringsBankLocation;
    }
    ReloadEventPathGuidMaps();
    CreateBuses();
    (void)PushToMain(AudioToMain::InitComplete{false, mbHasMasterBusData, mbEventSystemActive});
    if (mpOutboundTransport != nullptr) mpOutboundTransport->Send();
    return true;
}

void Context::RunOneRound() {
    mSoundCache.Update();
    Update();
    if (mpStudioSystem != nullptr) mpStudioSystem->update();
}

void Context::StopRuntime() {
    if (!mbRuntimeStarted) return;
    mbStoppingRuntime = true;
    for (size_t i = 0; i < mChannels.size(); ++i) mChannels[i].second->Stop(true);
    {
        // Emptied before the channels go, so that none finds another half destroyed.
        ChannelList channels = std::move(mChannels);
        ChannelList pending = std::move(mPendingChannels);
        mChannels.clear();
        mPendingChannels.clear();
        mChannelsByMainThreadId.clear();
    }
    mSoundCache.Shutdown();
    CleanupBuses();
    for (SoundLengthQuery& query : mSoundLengthQueries)
        if (query.mpReply != nullptr) AnswerQuery(query.mpReply, 0.0f);
    mSoundLengthQueries.clear();
    ShutdownFmod();
    mbRuntimeStarted = false;
    mbStoppingRuntime = false;
}

bool Context::InitializeFmod() {
    AudioRuntime::System* core = nullptr;
    if (AudioRuntime::System::create(&core) != AudioRuntime::Ok || core == nullptr) return false;
    mpLowLevelSystem = core;
    // Both before anything can fail: the release undoes both.
    SoundMemory::Initialize(core);
    SoundFileIO2::Initialize(core);
    if (AudioRuntime::Events::System::create(core, &mpStudioSystem) != AudioRuntime::Ok) {
        mpStudioSystem = nullptr;
        return false;
    }
    core->setCallback(&SystemCallback, AudioRuntime::kSystemCallbackDeviceListChanged |
                                           AudioRuntime::kSystemCallbackDeviceLost |
                                           AudioRuntime::kSystemCallbackMemoryAllocationFailed);
    if (mpRuntimeHook != nullptr && !mpRuntimeHook(core, mpRuntimeHookData)) return false;
    // The runtime mixes stereo at its own rate: there is no speaker mode to force.
    if (mpStudioSystem->initialize(snMaxFmodChannels, 4, &mRuntimeSettings) != AudioRuntime::Ok) return false;
    // The runtime's own resting listener faces the other way round; until the game moves it, the listener
    // stands where this context keeps it, turned as an unturned agent is.
    ApplyListener();
    return true;
}

void Context::ReleaseRuntime() {
    if (mpStudioSystem != nullptr) mpStudioSystem->release();
    mpStudioSystem = nullptr;
    if (mpLowLevelSystem != nullptr) {
        SoundMemory::Shutdown(mpLowLevelSystem);
        mpLowLevelSystem->release();
        SoundFileIO2::Shutdown();
    }
    mpLowLevelSystem = nullptr;
    mpMasterBank = mpMasterStringsBank = nullptr;
    // Nothing is left to look up in.
    mEventGuids.clear();
    mSnapshotGuids.clear();
    mLocalizedEventGuids.clear();
    mMixerGuids.clear();
}

void Context::ShutdownFmod() { ReleaseRuntime(); }

bool Context::LoadMasterBank(const Symbol& location, const Symbol& stringsLocation) {
    if (location == Symbol() || stringsLocation == Symbol() || mpStudioSystem == nullptr) return false;
    char name[SoundFileIO2::kAddressTextSize];
    SoundFileIO2::ResourceAddressToString(name, Symbol(kMasterBankName), location);
    if (mpStudioSystem->loadBankFile(name, 0, &mpMasterBank) != AudioRuntime::Ok || mpMasterBank == nullptr) {
        mpMasterBank = nullptr;
        return false;
    }
    SoundFileIO2::ResourceAddressToString(name, Symbol(kMasterStringsBankName), stringsLocation);
    if (mpStudioSystem->loadBankFile(name, 0, &mpMasterStringsBank) == AudioRuntime::Ok &&
        mpMasterStringsBank != nullptr)
        return true;
    mpMasterStringsBank = nullptr;
    mpMasterBank->unload();
    mpMasterBank = nullptr;
    return false;
}

bool Context::ReloadMasterBanks(const Symbol& location, const Symbol& stringsLocation) {
    if (mpMasterStringsBank != nullptr) mpMasterStringsBank->unload();
    mpMasterStringsBank = nullptr;
    if (mpMasterBank != nullptr) mpMasterBank->unload();
    mpMasterBank = nullptr;
    const bool loaded = LoadMasterBank(location, stringsLocation);
    if (loaded) {
        mMasterBankLocation = location;
        mMasterStringsBankLocation = stringsLocation;
    }
    ReloadEventPathGuidMaps();
    return loaded;
}

// ---- GUIDs ---------------------------------------------------------------------------------------------

Symbol Context::GetGuidKey(const Guid& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                  guid.data4[5], guid.data4[6], guid.data4[7]);
    return Symbol(text);
}

void Context::ReloadEventPathGuidMaps() {
    mEventGuids.clear();
    mSnapshotGuids.clear();
    mLocalizedEventGuids.clear();
    mMixerGuids.clear();
    if (mpStudioSystem == nullptr) return;
    mpStudioSystem->flushCommands();
    int bankCount = 0;
    if (mpStudioSystem->getBankCount(&bankCount) != AudioRuntime::Ok || bankCount <= 0) return;
    std::vector<AudioRuntime::Events::Bank*> banks(static_cast<size_t>(bankCount));
    if (mpStudioSystem->getBankList(banks.data(), bankCount, &bankCount) != AudioRuntime::Ok) return;
    for (int b = 0; b < bankCount; ++b) {
        AudioRuntime::Events::Bank* bank = banks[static_cast<size_t>(b)];
        int count = 0;
        if (bank->getEventCount(&count) == AudioRuntime::Ok && count > 0) {
            std::vector<AudioRuntime::Events::EventDescription*> events(static_cast<size_t>(count));
            if (bank->getEventList(events.data(), count, &count) == AudioRuntime::Ok)
                for (int e = 0; e < count; ++e) {
                    Guid guid;
                    if (events[static_cast<size_t>(e)]->getID(&guid) != AudioRuntime::Ok) continue;
                    const String path = LookupPathByGuid(mpStudioSystem, guid);
                    const char* text = path.c_str();
                    if (StartsWith(text, "event:")) {
                        const char* rest = text + 6;
                        AddGuid(StartsWith(rest, "/Langs") ? mLocalizedEventGuids : mEventGuids, guid, rest);
                    } else if (StartsWith(text, "snapshot:")) {
                        AddGuid(mSnapshotGuids, guid, text + 9);
                    }
                }
        }
        count = 0;
        if (bank->getBusCount(&count) == AudioRuntime::Ok && count > 0) {
            std::vector<AudioRuntime::Events::Bus*> buses(static_cast<size_t>(count));
            if (bank->getBusList(buses.data(), count, &count) == AudioRuntime::Ok)
                for (int i = 0; i < count; ++i) {
                    Guid guid;
                    if (buses[static_cast<size_t>(i)]->getID(&guid) != AudioRuntime::Ok) continue;
                    const String path = LookupPathByGuid(mpStudioSystem, guid);
                    if (StartsWith(path.c_str(), "bus:")) AddGuid(mMixerGuids, guid, path.c_str() + 4);
                }
        }
    }
}

const Context::Guid* Context::GetGuid(const Symbol& key) const {
    for (const auto* map : {&mEventGuids, &mSnapshotGuids, &mLocalizedEventGuids}) {
        auto it = map->find(key);
        if (it != map->end()) return &it->second.mGuid;
    }
    return nullptr;
}

const Context::Guid* Context::GetMixerGuid(const Symbol& key) const {
    auto it = mMixerGuids.find(key);
    return it == mMixerGuids.end() ? nullptr : &it->second.mGuid;
}

Symbol Context::GetGuidSymbolFromDisplayName(const Symbol& name) const {
    for (const auto* map : {&mEventGuids, &mSnapshotGuids, &mLocalizedEventGuids, &mMixerGuids})
        for (const auto& [key, value] : *map)
            if (value.mDisplayNameSymbol == name) return key;
    return Symbol();
}

Symbol Context::GetMixerGuidSymbolFromDisplayName(const Symbol& name) const {
    for (const auto& [key, value] : mMixerGuids)
        if (value.mDisplayNameSymbol == name) return key;
    return Symbol();
}

// ---- channels ------------------------------------------------------------------------------------------

namespace {

Context::ChannelList::iterator FindChannelSlot(Context::ChannelList& list, AudioThreadChannelId id) {
    return std::lower_bound(list.begin(), list.end(), id,
                            [](const auto& entry, AudioThreadChannelId key) { return entry.first < key; });
}

// Puts `channel` under `id`, replacing a different channel held there.
void PlaceChannel(Context::ChannelList& list, AudioThreadChannelId id, Channel* channel) {
    if (list.empty() || list.back().first < id) {
        list.emplace_back(id, channel);
        return;
    }
    auto at = FindChannelSlot(list, id);
    if (at == list.end() || at->first != id)
        list.emplace(at, id, channel);
    else if (at->second.get() != channel)
        at->second = Ptr<Channel>(channel);
}

}  // namespace

void Context::AddChannelToChannelMaps(Channel* channel, AudioThreadChannelId id, MainThreadChannelId mainId) {
    if (channel == nullptr) return;
    PlaceChannel(mbUpdatingChannels ? mPendingChannels : mChannels, id, channel);
    if (mainId < 0) return;
    Channel* indexed = channel;
    if (indexed->mIndexedMainThreadId >= 0 && indexed->mIndexedMainThreadId != mainId)
        ForgetMainThreadChannel(indexed);
    indexed->mIndexedMainThreadId = mainId;
    auto& ids = mChannelsByMainThreadId;
    if (ids.empty() || ids.back().first < mainId) {
        ids.emplace_back(mainId, indexed);
        return;
    }
    auto at = std::lower_bound(ids.begin(), ids.end(), mainId,
                               [](const auto& entry, MainThreadChannelId id) { return entry.first < id; });
    if (at != ids.end() && at->first == mainId)
        at->second = indexed;
    else
        ids.emplace(at, mainId, indexed);
}

Ptr<Channel> Context::CreateSoundEvent(const PlaySoundEventData* message, AudioThreadChannelId id) {
    const ChannelData& data = message->mChannelData;
    switch (message->mEventKind) {
        case 0: return Ptr<Channel>(new EventChannel(*this, id, data, message->mEvent));
        case 1: return Ptr<Channel>(new EventSnapshotChannel(*this, id, data, message->mEvent));
        case 2:
            return Ptr<Channel>(new EventDialogChannel(
                *this, id, data, message->mEvent,
                SoundCache::Key{message->mDialogFile.mName, message->mDialogFile.mLocation, false},
                message->mDialogBank, message->mWaveBankMapKey, message->mWaveLengthSeconds));
        default: return nullptr;
    }
}

Ptr<Channel> Context::CreateAmbience(const MainToAudio::PlayAmbience* message, AudioThreadChannelId id) {
    ChannelData data = message->mChannelData;
    data.mMainThreadChannelId = message->mChannelId;
    return Ptr<Channel>(new AmbienceChannel(*this, id, data, message->mpAmbience, message->mAmbienceName));
}

namespace {

Channel* MakeLegacySoundData(Context& context, const PlaySoundData* message, AudioThreadChannelId id) {
    auto* channel = new LowLevelChannel(context, id, message->mChannelData, message->mSoundName, message->mLocation,
                                        message->mbVoice, message->mbLoadAsStream);
    channel->SetMainThreadChannelId(message->mChannelId);
    return channel;
}

}  // namespace

Ptr<Channel> Context::CreateLegacySoundData(const PlaySoundData* message, AudioThreadChannelId id) {
    return Ptr<Channel>(MakeLegacySoundData(*this, message, id));
}

void Context::AnswerUnmadeChannel(MainThreadChannelId id) {
    if (id >= 0) (void)PushToMain(AudioToMain::ChannelStopped{id, false});
}

AudioThreadChannelId Context::PlaySoundEvent(const PlaySoundEventData* message) {
    const AudioThreadChannelId id = GetNextChannelId();
    Ptr<Channel> channel = CreateSoundEvent(message, id);
    if (!channel) AnswerUnmadeChannel(message->mChannelId);
    AddChannelToChannelMaps(channel, id, message->mChannelId);
    return id;
}

AudioThreadChannelId Context::PlayAmbience(const MainToAudio::PlayAmbience* message) {
    const AudioThreadChannelId id = GetNextChannelId();
    Ptr<Channel> channel = CreateAmbience(message, id);
    if (!channel) AnswerUnmadeChannel(message->mChannelId);
    AddChannelToChannelMaps(channel, id, message->mChannelId);
    return id;
}

AudioThreadChannelId Context::PlayLegacySoundData(const PlaySoundData* message) {
    const AudioThreadChannelId id = GetNextChannelId();
    Channel* channel = MakeLegacySoundData(*this, message, id);
    if (channel == nullptr) AnswerUnmadeChannel(message->mChannelId);
    AddChannelToChannelMaps(channel, id, message->mChannelId);
    return id;
}

Channel* Context::GetChannel(MainThreadChannelId id) const {
    const auto& ids = mChannelsByMainThreadId;
    auto it = std::lower_bound(ids.begin(), ids.end(), id,
                               [](const auto& entry, MainThreadChannelId key) { return entry.first < key; });
    return it == ids.end() || it->first != id ? nullptr : it->second;
}

void Context::ForgetMainThreadChannel(Channel* channel) {
    auto& ids = mChannelsByMainThreadId;
    const MainThreadChannelId id = channel->mIndexedMainThreadId;
    channel->mIndexedMainThreadId = -1;
    auto it = std::lower_bound(ids.begin(), ids.end(), id,
                               [](const auto& entry, MainThreadChannelId key) { return entry.first < key; });
    if (it != ids.end() && it->first == id && it->second == channel) it->second = nullptr;
}

Channel* Context::GetChannelByAudioThreadId(AudioThreadChannelId id) const {
    for (const ChannelList* list : {&mChannels, &mPendingChannels}) {
        auto it = FindChannelSlot(const_cast<ChannelList&>(*list), id);
        if (it != list->end() && it->first == id) return it->second.get();
    }
    return nullptr;
}

Vector3 Context::GetFmodPosition(const Vector3& position, bool ignorePlayerOrigin) const {
    if (!mbUsePlayerOrigin || ignorePlayerOrigin) return position;
    const float d = (mPlayerOrigin - position).Length();
    const Vector3 v = position - mListenerPosition;
    const float lengthSquared = v.LengthSquared();
    if (lengthSquared < 1e-20f) return mListenerPosition + v * d;
    return mListenerPosition + v * (d / v.Length());
}

// ---- legacy snapshots ----------------------------------------------------------------------------------

int Context::CreateLegacySnapshot(const Ptr<SoundBusSnapshot::Snapshot>& snapshot, float intensity) {
    if (!snapshot) return -1;
    const int id = mNextLegacySnapshotId++;
    LegacySnapshotInstance instance;
    instance.mpSnapshot = snapshot;
    instance.mIntensity = intensity;
    mLegacySnapshots[id] = instance;
    mbLegacySnapshotsDirty = true;
    return id;
}

void Context::DestroyLegacySnapshot(int id) {
    auto it = mLegacySnapshots.find(id);
    if (it == mLegacySnapshots.end()) return;
    it->second.mbPendingDestroy = true;
    mbLegacySnapshotsDirty = true;
}

void Context::SetLegacySnapshotIntensity(int id, float intensity) {
    auto it = mLegacySnapshots.find(id);
    if (it == mLegacySnapshots.end()) return;
    it->second.mIntensity = intensity;
    mbLegacySnapshotsDirty = true;
}

void Context::UpdateLegacySnapshots() {
    if (!mbLegacySnapshotsDirty) return;
    mbLegacySnapshotsDirty = false;
    LowLevelBus::ApplyLegacySnapshots(*this);
    for (auto it = mLegacySnapshots.begin(); it != mLegacySnapshots.end();) {
        if (it->second.mbPendingDestroy || !it->second.mpSnapshot) {
            it = mLegacySnapshots.erase(it);
        } else {
            it->second.mbNew = false;
            ++it;
        }
    }
}

// ---- length queries ------------------------------------------------------------------------------------

bool Context::PerformSoundLengthQuery(SoundLengthQuery& query) {
    float length = 0.0f;
    if (AudioRuntime::Sound* sound = mSoundCache.GetFmodSound(query.mKey, false)) {
        AudioRuntime::OpenState state = AudioRuntime::kOpenError;
        if (sound->getOpenState(&state, nullptr, nullptr, nullptr) == AudioRuntime::Ok &&
            state != AudioRuntime::kOpenError) {
            unsigned int ms = 0;
            AudioRuntime::Result result = AudioRuntime::ErrNotReady;
            for (int i = 0; i < SoundCache::kNotReadyRetries && result == AudioRuntime::ErrNotReady; ++i)
                result = sound->getLength(&ms, AudioRuntime::kTimeUnitMs);
            if (result == AudioRuntime::ErrNotReady) return false;  // asked again next round
            if (result == AudioRuntime::Ok) length = static_cast<float>(ms) * 0.001f;
        }
    } else if (!mSoundCache.GetLoadFailed(query.mKey)) {
        return false;
    }
    if (query.mbAsynchronous) {
        (void)PushToMain(AudioToMain::AsyncSoundDataLengthResult{query.mKey.mResourceName, length});
        query.mbAsynchronous = false;
    } else if (query.mpReply != nullptr) {
        AnswerQuery(query.mpReply, length);
    }
    return true;
}

void Context::StartLengthQuery(const SoundCacheKey& key, bool loadAsStream, QueryReply<float>* reply) {
    SoundLengthQuery query{CacheKey(key), reply, reply == nullptr};
    if (PerformSoundLengthQuery(query)) return;
    mSoundCache.LoadSound(query.mKey, loadAsStream ? SoundCache::eLoadStream : SoundCache::eLoadSample, false, 0.0f,
                          -1.0f, -1);
    mSoundLengthQueries.push_back(query);
}

// ---- temporary shutdown --------------------------------------------------------------------------------

void Context::UnloadTemporarily() {
    for (size_t i = 0; i < mChannels.size(); ++i) mChannels[i].second->UnloadTemporarily();
    EventSystemBus::UnloadBuses(*this);
    mSoundCache.ForceReleaseAllLegacySounds();
    mSoundCache.UnloadEventBanksTemporarily(true);
    LowLevelBus::UnloadBuses(*this);
    if (mpMasterStringsBank != nullptr) mpMasterStringsBank->unload();
    if (mpMasterBank != nullptr) mpMasterBank->unload();
    mpMasterStringsBank = mpMasterBank = nullptr;
    mbTemporarilyUnloaded = true;
}

void Context::ResetFromTemporaryUnload() {
    mbTemporarilyUnloaded = false;
    LoadMasterBank(mMasterBankLocation, mMasterStringsBankLocation);
    mSoundCache.ReloadTemporarilyUnloadedEventBanks();
    ReloadEventPathGuidMaps();
    LowLevelBus::ReloadBuses(*this);
    EventSystemBus::ReloadBuses(*this);
    for (size_t i = 0; i < mChannels.size(); ++i) mChannels[i].second->ReloadFromTemporaryUnload();
}

// ---- buses ---------------------------------------------------------------------------------------------

void Context::CreateBuses() {
    for (Ptr<Bus>& bus : mUserControlBuses) bus = nullptr;
    if (mbEventSystemActive) {
        EventSystemBus::CreateBuses(*this);
        for (const auto& [key, bus] : mBuses) {
            AudioToMain::CreateBus message{};
            message.SetName(bus->mName.c_str());
            message.mKey = key;
            message.mParentKey = bus->GetParent() != nullptr ? Symbol(bus->GetParent()->mName.c_str()) : Symbol();
            message.mUserControlType = static_cast<UserControlVolumeType>(bus->mUserControlVolumeType);
            message.mbLowPassEnabled = bus->LowPassFilterEnabled();
            message.mbHighPassEnabled = bus->HighPassFilterEnabled();
            (void)PushToMain(message);
        }
    } else {
        LowLevelBus::CreateBuses(*this);
        LowLevelBus::ReportBuses(*this);
    }
}

void Context::CleanupBuses() {
    mBuses.clear();
    for (Ptr<Bus>& bus : mUserControlBuses) bus = nullptr;
}

void Context::SetUserControlBus(UserControlVolumeType type, const Ptr<Bus>& bus) {
    if (type >= eUserControl_Master && type <= eUserControl_Sfx) mUserControlBuses[type] = bus;
}

Bus* Context::GetUserControlBus(int32_t type) const {
    return type >= eUserControl_Master && type <= eUserControl_Sfx ? mUserControlBuses[type].get() : nullptr;
}

// ---- one round -----------------------------------------------------------------------------------------

void Context::Update() {
    // A stepped caller that does not wait only looks.
    const bool woken = mWakeIntervalMs == 0 ? mWakeEvent.TryWait() : mWakeEvent.TimedWait(mWakeIntervalMs);
    if (woken) {
        mWakeEvent.Reset();
        ReceiveAndDispatch(mInboundControlTransport, mControlMessageDispatcher);
        mSoundCache.PerformBankLoadsAndUnloads();
        ReceiveAndDispatch(mInboundTransport, mMessageDispatcher);
    }

    const uint64_t now = TimeStamp::GetCycles();
    const double secondsPerCycle = TimeStamp::SecondsPerCycle();
    const double silence = static_cast<double>(now - mLastHeartbeatTime) * secondsPerCycle;
    const bool wanted = silence > mHeartbeatPauseThreshold;
    if (Channel::msGlobalPause != wanted) {
        Channel::msGlobalPause = wanted;
        for (size_t i = 0; i < mChannels.size(); ++i) mChannels[i].second->ResetPaused();
    }

    if (!mbEventSystemActive && mReverbBlend < 1.0f) {
        const float dt = static_cast<float>(static_cast<double>(now - mLastReverbUpdateTime) * secondsPerCycle);
        if (dt > 1e-6f) {
            mLastReverbUpdateTime = now;
            mReverbBlend += dt >= 0.05f ? 0.1f : 2.0f * dt;
            mReverbCurrent = SoundReverbDefinition::Lerp(mReverbFrom, mReverbTarget, mReverbBlend);
            if (mpLowLevelSystem != nullptr) {
                const SoundReverbProperties p = mReverbCurrent.GetRuntimeProperties();
                const AudioRuntime::ReverbProperties r{p.mDecayTime,    p.mEarlyDelay,        p.mLateDelay,
                                                       p.mHFReference,  p.mHFDecayRatio,      p.mDiffusion,
                                                       p.mDensity,      p.mLowShelfFrequency, p.mLowShelfGain,
                                                       p.mHighCut,      p.mEarlyLateMix,      p.mWetLevel};
                mpLowLevelSystem->setReverbProperties(0, &r);
            }
        }
    }

    for (SoundLengthQuery& query : mSoundLengthQueries)
        if (PerformSoundLengthQuery(query)) {
            query.mpReply = nullptr;
            mSoundCache.ReleaseSound(query.mKey, false);
        }
    mSoundLengthQueries.erase(
        std::remove_if(mSoundLengthQueries.begin(), mSoundLengthQueries.end(), &SoundLengthQuery::EmptyPredicate),
        mSoundLengthQueries.end());

    mChannelPassCycles = now;
    mChannelPassSecondsPerCycle = secondsPerCycle;
    if (!mbSystemPaused) {
        mbUpdatingChannels = true;
        // Nothing joins or leaves mChannels during the pass (new channels wait in mPendingChannels), so its
        // storage stays where it is.
        const ChannelList::value_type* const entries = mChannels.data();
        const size_t count = mChannels.size();
        for (size_t i = 0; i < count; ++i) {
            Channel* channel = entries[i].second.get();
            // Most channels are playing: theirs is the short way.
            if (channel->UpdateSteady(now)) continue;
            if (channel->GetState() == Channel::ePlaying) {
                channel->UpdatePlaying(now, secondsPerCycle);
                continue;
            }
            channel->Update();
            if (channel->StateIsFullyStopped()) mStoppedChannels.push_back(channel);
        }
        mbUpdatingChannels = false;
    }
    mbReverbLevelsChanged = false;

    if (!mPendingChannels.empty()) {
        for (auto& [id, channel] : mPendingChannels) {
            if (mChannels.empty() || mChannels.back().first < id) {
                mChannels.emplace_back(id, nullptr);
                mChannels.back().second.swap(channel);
            } else {
                PlaceChannel(mChannels, id, channel.get());
            }
        }
        mPendingChannels.clear();
    }

    if (!mbEventSystemActive) {
        if (mbBusFadesMoving) {
            mbUpdatingBuses = true;
            bool moving = false;
            for (auto& [key, bus] : mBuses) {
                bus->Update();
                moving = moving || bus->IsFading();
            }
            mbUpdatingBuses = false;
            mbBusFadesMoving = moving;
        }
        UpdateLegacySnapshots();
    }

    if (!mStoppedChannels.empty()) {
        // The list holds them until the sweep below.
        for (Channel* channel : mStoppedChannels)
            if (channel->GetMainThreadChannelId() >= 0)
                (void)PushToMain(
                    AudioToMain::ChannelStopped{channel->GetMainThreadChannelId(), channel->BankIsUnloaded()});
        // They come in the list's order: one sweep takes them out, into mLeavingChannels, so that they are
        // destroyed only once the list is whole again.
        size_t kept = 0, next = 0;
        for (size_t i = 0; i < mChannels.size(); ++i) {
            if (next < mStoppedChannels.size() && mChannels[i].second.get() == mStoppedChannels[next]) {
                ++next;
                mLeavingChannels.emplace_back();
                mLeavingChannels.back().swap(mChannels[i].second);
                continue;
            }
            if (kept != i) {
                mChannels[kept].first = mChannels[i].first;
                mChannels[kept].second.swap(mChannels[i].second);
            }
            ++kept;
        }
        mChannels.resize(kept);
        mStoppedChannels.clear();
        mLeavingChannels.clear();
        mbMainThreadIdsStale = true;
    }

    // Entries die only with their channels, which leave in the loop above.
    if (mbMainThreadIdsStale) {
        mbMainThreadIdsStale = false;
        std::erase_if(mChannelsByMainThreadId, [](const auto& entry) { return entry.second == nullptr; });
    }

    if (mpOutboundTransport != nullptr) mpOutboundTransport->Send();
}

// ---- handlers ------------------------------------------------------------------------------------------

void Context::HandleAdjustUserControlVolumeMessage(const void* payload) {
    const auto message = ReadPayload<AdjustUserControlVolume>(payload);
    Bus* bus = GetUserControlBus(message.mType);
    if (bus == nullptr) return;
    const bool always = message.mType == eUserControl_Master || message.mType == eUserControl_Music;
    if (always || (!mbHasMasterBusData && !mbEventSystemActive)) bus->SetUserControlVolumePercent(message.mVolumePercent);
}

void Context::HandleOverrideMuteUserControlBusMessage(const void* payload) {
    const auto message = ReadPayload<OverrideMuteUserControlBus>(payload);
    if (Bus* bus = GetUserControlBus(message.mType)) {
        bus->SetOverrideMute(message.mbMute);
        bus->DoSetMute();
    }
}

void Context::HandlePlaySoundDataMessage(const void* payload) {
    const auto message = ReadPayload<PlaySoundData>(payload);
    PlayLegacySoundData(&message);
}

void Context::HandlePlaySoundEventDataMessage(const void* payload) {
    const auto message = ReadPayload<PlaySoundEventData>(payload);
    PlaySoundEvent(&message);
}

void Context::HandlePlayAmbienceMessage(const void* payload) {
    const auto message = ReadPayload<MainToAudio::PlayAmbience>(payload);
    PlayAmbience(&message);
    // The message's count of the definition was handed over; the channel holds its own.
    if (message.mpAmbience != nullptr) PtrModifyRefCount(message.mpAmbience, -1);
}

void Context::HandleStopChannelMessage(const void* payload) {
    const auto message = ReadPayload<StopChannel>(payload);
    Channel* channel = GetChannel(message.mChannelId);
    if (channel == nullptr) return;
    channel->RequestStop();
    if (!channel->IsPlaying()) return;
    const bool looped = channel->IsLooped();
    const float left = channel->GetLengthSeconds() - channel->GetTimelinePosition();
    if (looped || left >= channel->GetData().mSyncWindow)
        channel->Stop(channel->IsMusic());
    else if (channel->IsPaused())
        channel->Stop(channel->IsMusic());
}

void Context::HandlePauseChannelMessage(const void* payload) {
    const auto message = ReadPayload<PauseChannel>(payload);
    if (Channel* channel = GetChannel(message.mChannelId)) channel->SetPaused(message.mbPaused);
}

namespace {
LowLevelControls* LowLevel(Channel* channel) {
    if (channel == nullptr || channel->GetChannelType() != Channel::eLowLevel) return nullptr;
    return dynamic_cast<LowLevelControls*>(channel);
}
}  // namespace

void Context::HandleSetChannelLoopedMessage(const void* payload) {
    const auto message = ReadPayload<SetChannelLooped>(payload);
    if (LowLevelControls* channel = LowLevel(GetChannel(message.mChannelId))) channel->SetLooped(message.mbLooped);
}

void Context::HandleChangeChannelEffectEnabledMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannelEffectEnabled>(payload);
    LowLevelControls* channel = LowLevel(GetChannel(message.mChannelId));
    if (channel == nullptr) return;
    switch (message.mEffect) {
        case 0: channel->SetSurroundPannerEnabled(message.mbEnabled); break;
        case 1: channel->SetLowPassFilterEnabled(message.mbEnabled); break;
        case 2: channel->SetHighPassFilterEnabled(message.mbEnabled); break;
        default: break;
    }
}

void Context::HandleChangeChannelParameterMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannelParameter>(payload);
    Channel* channel = GetChannel(message.mChannelId);
    if (channel == nullptr) return;
    switch (message.mKind) {
        case eChannelParameter_SyncWindow: channel->SetSyncWindow(message.mValue); break;
        case eChannelParameter_Volume: {
            const bool silence = message.mValue <= 1e-6f && message.mValue >= -1e-6f;
            const bool nearEnd = !channel->IsLooped() && channel->GetLengthSeconds() - channel->GetTimelinePosition() <
                                                             channel->GetData().mSyncWindow;
            if (!(silence && nearEnd)) channel->SetVolume(message.mValue);
            break;
        }
        case eChannelParameter_Time: channel->SetTimelinePosition(message.mValue); break;
        default: break;
    }
    if (message.mKind == eChannelParameter_Time || message.mKind == eChannelParameter_Volume ||
        message.mKind == eChannelParameter_SyncWindow)
        return;
    if (message.mKind < eChannelParameter_Pitch || message.mKind > eChannelParameter_SnapshotIntensity) return;
    if (LowLevelControls* lowLevel = LowLevel(channel)) lowLevel->SetLegacyParameter(message.mKind, message.mValue);
}

void Context::HandleChangeChannelEventParameterMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannelEventParameter>(payload);
    if (Channel* channel = GetChannel(message.mChannelId)) channel->SetEventParameter(message.mName, message.mValue);
}

void Context::HandleChangeBusParameterMessage(const void* payload) {
    const auto message = ReadPayload<ChangeBusParameter>(payload);
    auto it = mBuses.find(message.mBus);
    if (mbEventSystemActive || it == mBuses.end()) return;
    if (message.mParameter == 2) mbReverbLevelsChanged = true;
    if (auto* bus = dynamic_cast<LowLevelBus*>(it->second.get())) {
        if (message.mParameter == 1) bus->VolumeAutomationCallback(message.mValue);
        if (message.mParameter == 2) bus->ReverbWetLevelAutomationCallback(message.mValue);
        if (message.mParameter == 3) bus->LowPassCutoffAutomationCallback(message.mValue);
        if (message.mParameter == 4) bus->HighPassCutoffAutomationCallback(message.mValue);
    }
}

void Context::HandleChangeChannel3dPositionMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannel3dPostion>(payload);
    if (Channel* channel = GetChannel(message.mChannelId))
        channel->Set3dPosition(Vector3{message.mX, message.mY, message.mZ});
}

void Context::HandleUpdateListenerMessage(const void* payload) {
    const auto message = ReadPayload<UpdateListener>(payload);
    mListenerPosition = message.mPosition;
    mListenerOrientation = message.mOrientation;
    mbUsePlayerOrigin = message.mbPlaceFromPlayerOrigin;
    mPlayerOrigin = message.mPlayerOrigin;
    ApplyListener();
    for (size_t i = 0; i < mChannels.size(); ++i) mChannels[i].second->Reset3dPosition();
}

void Context::ApplyListener() {
    if (mpStudioSystem == nullptr) return;
    const Vector3 forward = Vector3::Forward * mListenerOrientation;
    const Vector3 up = Vector3::Up * mListenerOrientation;
    AudioRuntime::Events::Attributes3D attributes;
    attributes.position = {mListenerPosition.x, mListenerPosition.y, mListenerPosition.z};
    attributes.forward = {forward.x, forward.y, forward.z};
    attributes.up = {up.x, up.y, up.z};
    mpStudioSystem->setListenerAttributes(0, &attributes);
}

void Context::HandleChangeReverbMessage(const void* payload) {
    const auto message = ReadPayload<ChangeReverb>(payload);
    // The blend starts from what is heard now, so a change in the middle of a blend does not jump.
    mReverbFrom = mReverbCurrent;
    mReverbTarget = message.mReverb;
    mReverbBlend = 0.0f;
}

void Context::HandleUnloadSoundDataMessage(const void* payload) {
    const auto message = ReadPayload<UnloadSoundData>(payload);
    mSoundCache.ReleaseSound(CacheKey(message.mKey), false);
}

void Context::HandleLoadEventBankMessage(const void* payload) {
    const auto message = ReadPayload<LoadEventBank>(payload);
    mSoundCache.LoadEventBank(CacheKey(message.mBank), message.mCategory);
}

void Context::HandleUnloadEventBankMessage(const void* payload) {
    const auto message = ReadPayload<UnloadEventBank>(payload);
    if (message.mBankName != Symbol() && message.mLocation != Symbol())
        mSoundCache.UnloadEventBank(SoundCache::Key{message.mBankName, message.mLocation, false}, message.mCategory);
    else if (message.mBankName != Symbol())
        mSoundCache.UnloadEventBank(message.mBankName, message.mCategory);
    else
        mSoundCache.UnloadEventBank(message.mCategory);
}

void Context::HandleLoadDialogSoundBankMessage(const void* payload) {
    const auto message = ReadPayload<LoadDialogSoundBank>(payload);
    mSoundCache.LoadEventBank(CacheKey(message.mBank), kDialogBankCategory);
}

void Context::HandleUnloadDialogSoundBankMessage(const void* payload) {
    const auto message = ReadPayload<UnloadDialogSoundBank>(payload);
    mSoundCache.UnloadEventBank(CacheKey(message.mBank), kDialogBankCategory);
}

void Context::HandleChangeChannelBusMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannelBus>(payload);
    if (LowLevelControls* channel = LowLevel(GetChannel(message.mChannelId))) channel->AssignToBus(message.mBus);
}

void Context::HandleChangeChannelSnapshotMessage(const void* payload) {
    const auto message = ReadPayload<ChangeChannelSnapshot>(payload);
    LowLevelControls* channel = LowLevel(GetChannel(message.mChannelId));
    // A snapshot no channel keeps is freed here.
    if (channel == nullptr || !channel->SetSnapshot(message.mpSnapshot, message.mIntensity)) delete message.mpSnapshot;
}

void Context::HandleQueryAsyncSoundDataLength(const void* payload) {
    const auto message = ReadPayload<QueryAsyncSoundDataLength>(payload);
    StartLengthQuery(message.mKey, message.mbLoadAsStream, nullptr);
}

void Context::HandlePreloadEventFoldersMessage(const void* payload) {
    const auto message = ReadPayload<PreloadEventFolders>(payload);
    mSoundCache.SetPreloadFolders(message.mpIncludeFolders, message.mpExcludeFolders);
    delete message.mpExcludeFolders;
    delete message.mpIncludeFolders;
}

void Context::HandleHeartbeat(const void*) { mLastHeartbeatTime = TimeStamp::GetCycles(); }

void Context::HandleQueueSoundEventDataForPreload(const void* payload) {
    const auto m = ReadPayload<QueueSoundEventDataForPreload>(payload);
    mSoundCache.QueueSoundEventDataForPreload(m.mPreloadBatch, m.mEvent, m.mNeededTime, m.mHoldUntilTime);
}

void Context::HandleQueueSoundDataForPreload(const void* payload) {
    const auto m = ReadPayload<QueueSoundDataForPreload>(payload);
    mSoundCache.QueueSoundDataForPreload(m.mPreloadBatch, m.mSoundName, m.mLocation, m.mNeededTime, m.mHoldUntilTime);
}

void Context::HandleWaitForPreloadsMessage(const void* payload) {
    const auto message = ReadPayload<WaitForPreloads>(payload);
    if (message.mpDone == nullptr) return;
    // Answered only once both queues are empty: while an entry (or its probe) is busy the sender hears
    // nothing and asks again.
    if (mSoundCache.WaitForPreloadsDone())
        AnswerQuery(message.mpDone, true);
    else
        message.mpDone->Release();
}

void Context::HandleMuteSystemMessage(const void* payload) {
    const auto message = ReadPayload<MuteSystem>(payload);
    if (Bus* master = GetUserControlBus(eUserControl_Master)) {
        master->SetSystemMute(message.mbMute);
        master->DoSetMute();
    }
}

void Context::HandlePauseSystemMessage(const void* payload) {
    const auto message = ReadPayload<PauseSystem>(payload);
    if (Bus* master = GetUserControlBus(eUserControl_Master)) master->SetPause(message.mbPause);
    if (mpLowLevelSystem != nullptr) {
        if (message.mbPause)
            mpLowLevelSystem->mixerSuspend();
        else
            mpLowLevelSystem->mixerResume();
    }
    mbSystemPaused = message.mbPause;
}

void Context::HandleQueryChannelTimelinePositionMessage(const void* payload) {
    const auto message = ReadPayload<Query::ChannelTimelinePosition>(payload);
    Channel* channel = GetChannel(message.mChannelId);
    AnswerQuery(message.mpReply, channel != nullptr ? channel->GetTimelinePosition() : 0.0f);
}

void Context::HandleQuerySoundLengthMessage(const void* payload) {
    const auto message = ReadPayload<Query::SoundLength>(payload);
    StartLengthQuery(message.mKey, message.mbLoadAsStream, message.mpReply);
}

void Context::HandleQuerySoundEventLengthMessage(const void* payload) {
    const auto message = ReadPayload<Query::SoundEventLength>(payload);
    float seconds = 0.0f;
    const Guid* guid = GetGuid(message.mEvent);
    AudioRuntime::Events::EventDescription* description = nullptr;
    int ms = 0;
    if (guid != nullptr && mpStudioSystem != nullptr &&
        mpStudioSystem->getEventByID(guid, &description) == AudioRuntime::Ok && description != nullptr &&
        description->isValid() && description->getLength(&ms) == AudioRuntime::Ok)
        seconds = static_cast<float>(ms) * 0.001f;
    AnswerQuery(message.mpReply, seconds);
}

void Context::HandleQuerySoundEventGuidFromDisplayNameMessage(const void* payload) {
    const auto message = ReadPayload<Query::SoundEventGuidFromDisplayName>(payload);
    AnswerQuery(message.mpReply, GetGuidSymbolFromDisplayName(message.mDisplayName));
}

void Context::HandleQueryShutdownTemporarily(const void* payload) {
    const auto message = ReadPayload<Query::ShutdownTemporarily>(payload);
    UnloadTemporarily();
    ShutdownFmod();
    AnswerQuery(message.mpReply, true);
}

void Context::HandleQueryRestartFromTemporaryShutdown(const void* payload) {
    const auto message = ReadPayload<Query::RestartFromTemporaryShutdown>(payload);
    if (mpStudioSystem != nullptr) {
        AnswerQuery(message.mpReply, !mbTemporarilyUnloaded);
        return;
    }
    if (!InitializeFmod()) {
        // Nothing to call into: the runtime stays released, the context stays unloaded and its channels
        // wait (or stop, when they do not loop).
        ReleaseRuntime();
        AnswerQuery(message.mpReply, false);
        return;
    }
    ResetFromTemporaryUnload();
    AnswerQuery(message.mpReply, true);
}

void Context::HandleSynchronize(const void* payload) {
    const auto message = ReadPayload<Bidi::Synchronize>(payload);
    HandleSynchronizeMessage(&message);
}

}  // namespace SoundSystemInternal::AudioThread
