#include "sound/system/SoundSystem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "animation/PlaybackController.h"
#include "audio/AudioMainThreadLegacy.h"
#include "audio/SoundSystemUtil.h"
#include "chore/ChoreInst.h"
#include "foundation/Metrics.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/system/SoundSystemImplementation.h"

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;

namespace {

// The name a channel holder hangs under on its controller: its own address.
Symbol HolderName(const void* holder) {
    char name[32];
    std::snprintf(name, sizeof name, "anon%p", holder);
    return Symbol(name);
}

Symbol LocationName(const HandleBase& handle) {
    Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    return location ? location->GetName() : Symbol();
}

Ptr<SoundBankWaveMap> LoadWaveMapResource(const Symbol& name) {
    Handle<SoundBankWaveMap> handle;
    handle = name;
    const auto* map = static_cast<const SoundBankWaveMap*>(handle.GetHandleObjectPointer());
    if (map == nullptr) return {};
    // A copy of our own: the resource may be unloaded while the wave map is in use.
    auto* copy = new SoundBankWaveMap();
    copy->mWaveMap = map->mWaveMap;
    return Ptr<SoundBankWaveMap>(copy);
}

// The play message of a sound file's channel: its name and location, the followed controller's voice flag,
// the stream flag and the channel block.
bool PushPlaySoundData(MainThread::Context& context, MainThread::ContextUpdateContext& ctx,
                       MainThreadChannelId id, MainThread::Channel& channel) {
    const PlaybackParameters& params = channel.mpContents->mParams;
    const HandleBase& handle = params.mHandle.mHandle;
    if (handle.GetObjectName() == Symbol()) return false;
    MainToAudio::PlaySoundData m{};
    m.mChannelId = id;
    m.mSoundName = handle.GetObjectName();
    m.mLocation = LocationName(handle);
    m.mbVoice = params.mpController && (params.mpController->mFlags.mFlags & PlaybackController::eVoice) != 0;
    const auto stream = SoundSystem::smSoundDataAccess.mpIsLoadAsStream;
    m.mbLoadAsStream = stream != nullptr && stream(handle);
    m.mChannelData = channel.mChannelData;
    if (!ctx.mpMessageQueue->Push(m))
        context.NotePlayPushRefused();  // the channel keeps its play for the next frame
    else
        MainThread::PushPlaySnapshot(context, ctx, id, channel);
    return true;
}

template <class T>
void ReleaseReplyOf(const void* payload) {
    ReadPayload<T>(payload).mpReply->Release();
}

// Drops the message holds of the replies in the commands of one queue; a rendezvous's lock goes too (its
// sender left it).
void ReleaseReplies(const MessageQueue& queue) {
    namespace Q = MainToAudio::Query;
    Symbol id;
    const void* cursor = nullptr;
    while (queue.PopMessage(id, &cursor)) {
        if (id == Q::ChannelTimelinePosition::kMessageId)
            ReleaseReplyOf<Q::ChannelTimelinePosition>(cursor);
        else if (id == Q::SoundLength::kMessageId)
            ReleaseReplyOf<Q::SoundLength>(cursor);
        else if (id == Q::SoundEventLength::kMessageId)
            ReleaseReplyOf<Q::SoundEventLength>(cursor);
        else if (id == Q::SoundEventGuidFromDisplayName::kMessageId)
            ReleaseReplyOf<Q::SoundEventGuidFromDisplayName>(cursor);
        else if (id == Q::ShutdownTemporarily::kMessageId)
            ReleaseReplyOf<Q::ShutdownTemporarily>(cursor);
        else if (id == Q::RestartFromTemporaryShutdown::kMessageId)
            ReleaseReplyOf<Q::RestartFromTemporaryShutdown>(cursor);
        else if (id == MainToAudio::WaitForPreloads::kMessageId)
            ReadPayload<MainToAudio::WaitForPreloads>(cursor).mpDone->Release();
        else if (id == Bidi::Synchronize::kMessageId) {
            const auto m = ReadPayload<Bidi::Synchronize>(cursor);
            m.mpReply->Release();
            DeleteCriticalSection(m.mpLock);
            delete m.mpLock;
        }
    }
}

// The batch in flight and the queue still being filled.
void ReleaseUntakenCommands(MessageTransport& transport) {
    if (const MessageQueue* published = transport.Receive()) ReleaseReplies(*published);
    ReleaseReplies(*transport.GetThisThreadQueue());
    transport.GetThisThreadQueue()->Clear();
}

void CleanupInvalidResourcesHook() {
    if (SoundSystem* system = SoundSystem::Get()) system->GetImplementation().CleanupInvalidResources();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Channel holder

SoundSystem::Implementation::ChannelHolder::~ChannelHolder() {
    if (mChannelId == kNoChannel) return;
    if (SoundSystem* system = SoundSystem::Get()) system->StopChannel(mChannelId);
}

void SoundSystem::Implementation::ChannelHolder::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ChannelHolder>(d, {});
}

// ---------------------------------------------------------------------------------------------------------
// Implementation: construction, start-up and the frame

SoundSystem::Implementation::Implementation() {
    if (smLoadWaveMap == nullptr) smLoadWaveMap = &LoadWaveMapResource;
    mMainContext.mpAudioThreadEvent = &mAudioContext.GetWakeEvent();
    mMainContext.mpOutboundTransport = &mAudioContext.GetInboundTransport();
    mMainContext.mpOutboundControlTransport = &mAudioContext.GetInboundControlTransport();
    mMainContext.mpSharedContext = &mSharedContext;
    mAudioContext.SetOutboundTransport(&mMainContext.GetInboundTransport());
    mAudioContext.SetSharedContext(&mSharedContext);
    AudioRuntime::InitSettings settings;
    settings.output = static_cast<AudioRuntime::OutputKind>(smStartUp.mRuntimeOutput);
    mAudioContext.SetRuntimeSettings(settings);
    MainThread::Context::smHooks.mpCleanupInvalidResources = &CleanupInvalidResourcesHook;
    if (MainThread::Context::smHooks.mpUpdateDirtyChannelPlaySoundData == nullptr)
        MainThread::Context::smHooks.mpUpdateDirtyChannelPlaySoundData = &PushPlaySoundData;
    MainThread::InstallLegacySoundDataPath();
    if (smStartUp.mpRuntimeHook != nullptr)
        mAudioContext.SetRuntimeHook(smStartUp.mpRuntimeHook, smStartUp.mpRuntimeHookData);
    // The defaults of every sound file's playback properties: named now, loaded on first use.
    hDefaultSoundDataProps = ResourceAddress(Symbol(SoundData::kSoundDataPropName));
    LoadMasterBusData();
}

void SoundSystem::Implementation::LoadMasterBusData() {
    Handle<SoundBusSystem::BusHolder> handle;
    handle = Symbol(kMasterBusFileName);
    const auto* loaded = static_cast<const SoundBusSystem::BusHolder*>(handle.GetHandleObjectPointer());
    if (loaded == nullptr) return;
    // A copy of our own: the resource cache may drop the loaded one.
    Ptr<SoundBusSystem::BusHolder> copy(new SoundBusSystem::BusHolder());
    copy->masterBus = loaded->masterBus;
    copy->assetMap = loaded->assetMap;
    sgpMasterBusData = copy;
}

SoundSystem::Implementation::~Implementation() {
    if (SoundSystemInternalInterface::Get() == this) SoundSystemInternalInterface::Set(nullptr);
    if (mAudioContext.IsThreadStarted()) mAudioContext.Shutdown();
    if (mbSteppedRuntime) mAudioContext.StopRuntime();
    // The audio side is gone: commands it never took drop their holds on their replies.
    ReleaseUntakenCommands(mAudioContext.GetInboundControlTransport());
    hDefaultSoundDataProps.Clear();
    sgpMasterBusData = nullptr;
    if (MainThread::Context::smHooks.mpCleanupInvalidResources == &CleanupInvalidResourcesHook)
        MainThread::Context::smHooks.mpCleanupInvalidResources = nullptr;
    if (MainThread::Context::smHooks.mpUpdateDirtyChannelPlaySoundData == &PushPlaySoundData)
        MainThread::Context::smHooks.mpUpdateDirtyChannelPlaySoundData = nullptr;
    MainThread::UninstallLegacySoundDataPath();
}

void SoundSystem::Implementation::Start() {
    mMainContext.mbEventBankMapsChanged = mbUpdateSoundEventBankMaps;
    // No bank request waits yet: ready until the first one.
    mMainContext.mbBankRequestsFlushed = true;
    mSharedContext.Initialize();
    switch (smStartUp.mMode) {
        case StartUp::eThread:
            mAudioContext.Initialize();
            break;
        case StartUp::eStepped: {
            mAudioContext.SetWakeInterval(0);
            const auto [master, strings] = AudioThread::Context::GetMasterBankLocation();
            mAudioContext.StartRuntime(master, strings);
            mbSteppedRuntime = true;
            break;
        }
        case StartUp::eExternal:
            break;
    }
    const bool started = WaitBounded([this] {
        ReceiveAndDispatch(mMainContext.GetInboundTransport(), mMainContext.mMessageDispatcher);
        return mMainContext.mbInitComplete;
    });
    if (!started) {
        mMainContext.mbInitFailed = true;
        std::fprintf(stderr, "sound: the audio thread did not report its start within %.1f s; sound is off\n",
                     smStartUp.mWaitBoundSeconds);
    }
    SoundSystemInternalInterface::Set(this);
}

void SoundSystem::Implementation::WaitPoll(uint64_t poll) {
    switch (smStartUp.mMode) {
        case StartUp::eStepped:
            mAudioContext.RunOneRound();
            break;
        case StartUp::eExternal:
            if (smStartUp.mpServeAudio != nullptr) {
                smStartUp.mpServeAudio(mAudioContext, smStartUp.mpServeAudioData);
                break;
            }
            [[fallthrough]];
        case StartUp::eThread:
            BackOff(WaitPolicy::Default(), poll);
            break;
    }
}

template <class Done>
bool SoundSystem::Implementation::WaitBounded(Done done) {
    const uint64_t start = TimeStamp::GetCycles();
    const double perCycle = TimeStamp::SecondsPerCycle();
    for (uint64_t poll = 0;; ++poll) {
        if (done()) return true;
        if (static_cast<double>(TimeStamp::GetCycles() - start) * perCycle > smStartUp.mWaitBoundSeconds)
            return false;
        WaitPoll(poll);
    }
}

void SoundSystem::Implementation::Update() {
    // Frame messages that did not fit last frame go first.
    MessageQueue* queue = mMainContext.mpOutboundTransport->GetThisThreadQueue();
    size_t sent = 0;
    for (; sent < mOverflow.size(); ++sent) {
        const Overflow& o = mOverflow[sent];
        if (!queue->PushMessage(o.mId, o.mPayload.data(), static_cast<uint32_t>(o.mPayload.size()))) break;
    }
    mOverflow.erase(mOverflow.begin(), mOverflow.begin() + static_cast<std::ptrdiff_t>(sent));
    mMainContext.Update();
    if (smStartUp.mMode == StartUp::eStepped && !IsDisabled()) mAudioContext.RunOneRound();
}

// ---------------------------------------------------------------------------------------------------------
// The call forms

namespace {
enum class Sent { eNotPushed, eNotTaken, eTaken };
}

template <class T>
static Sent SendImmediateImpl(SoundSystem::Implementation& impl, const T& record) {
    MessageTransport& transport = impl.mAudioContext.GetInboundControlTransport();
    Event& wake = impl.mAudioContext.GetWakeEvent();
    auto handOver = [&] {
        if (!impl.WaitBounded([&] { return transport.IsReadyToSend(); })) return false;
        if (transport.Send()) wake.Signal();
        return impl.WaitBounded([&] { return transport.IsReadyToSend(); });
    };
    if (!transport.GetThisThreadQueue()->Push(record)) {
        // Full: hand what waits over, then push again.
        if (!impl.mbImmediateWaitSaid) {
            impl.mbImmediateWaitSaid = true;
            std::fprintf(stderr,
                         "sound: the command queue is full; waiting for the audio thread to take it\n");
        }
        if (!handOver() || !transport.GetThisThreadQueue()->Push(record)) return Sent::eNotPushed;
    }
    return handOver() ? Sent::eTaken : Sent::eNotTaken;
}

template <class T>
bool SoundSystem::Implementation::SendImmediate(const T& record) {
    return SendImmediateImpl(*this, record) == Sent::eTaken;
}

template <class T>
void SoundSystem::Implementation::PushFrameMessage(const T& record) {
    if (mOverflow.empty() && mMainContext.mpOutboundTransport->GetThisThreadQueue()->Push(record)) return;
    if (!mbOverflowSaid) {
        mbOverflowSaid = true;
        std::fprintf(stderr, "sound: the frame queue is full; messages wait for the next frame\n");
    }
    Overflow o{T::kMessageId, {}};
    if constexpr (!std::is_empty_v<T>) {
        o.mPayload.resize(sizeof record);
        std::memcpy(o.mPayload.data(), &record, sizeof record);
    }
    mOverflow.push_back(std::move(o));
}

template <class T>
typename T::Result SoundSystem::Implementation::QueryOtherThread(T record,
                                                                 const typename T::Result& fallback) {
    using Result = typename T::Result;
    QueryReply<Result>* reply = QueryReply<Result>::Create();
    reply->AddRef();  // the message's hold
    record.mpReply = reply;
    const Sent sent = SendImmediateImpl(*this, record);
    if (sent == Sent::eNotPushed) reply->Release();
    Result result = fallback;
    if (sent != Sent::eNotPushed && WaitBounded([&] { return reply->IsAnswered(); }))
        result = reply->GetResult();
    reply->Release();
    return result;
}

template <class Functor>
bool SoundSystem::Implementation::SynchronizeWithOtherThread(Functor functor) {
    // An audio side served on this thread is parked whenever this code runs.
    if (smStartUp.mMode == StartUp::eStepped ||
        (smStartUp.mMode == StartUp::eExternal && smStartUp.mpServeAudio != nullptr)) {
        functor();
        return true;
    }
    auto* lock = new CriticalSection;
    InitializeCriticalSectionAndSpinCount(lock, 4000);
    EnterCriticalSection(lock);
    QueryReply<bool>* reply = QueryReply<bool>::Create();
    reply->AddRef();
    const Sent sent = SendImmediateImpl(*this, Bidi::Synchronize{reply, lock});
    bool parked = false;
    if (sent == Sent::eNotPushed) {
        reply->Release();
    } else {
        parked = WaitBounded([&] { return reply->IsAnswered(); });
    }
    reply->Release();
    if (parked) functor();
    LeaveCriticalSection(lock);
    if (sent == Sent::eNotPushed) {
        DeleteCriticalSection(lock);
        delete lock;
    }
    return parked;
}

bool SoundSystem::Implementation::RunWhileAudioParked(const std::function<void()>& functor) {
    return SynchronizeWithOtherThread(functor);
}

// ---------------------------------------------------------------------------------------------------------
// Playing

float SoundSystem::Implementation::GetSoundDataLength(const HandleBase& handle, bool* lengthPending) {
    const float cached =
        smSoundDataAccess.mpGetCachedLength != nullptr ? smSoundDataAccess.mpGetCachedLength(handle) : 0.0f;
    if (cached > 0.0f) {
        *lengthPending = false;
        return cached;
    }
    *lengthPending = true;
    const bool stream =
        smSoundDataAccess.mpIsLoadAsStream != nullptr && smSoundDataAccess.mpIsLoadAsStream(handle);
    PushFrameMessage(
        MainToAudio::QueryAsyncSoundDataLength{{handle.GetObjectName(), LocationName(handle)}, stream});
    return 1000.0f;
}

SoundSystem::PlayResult SoundSystem::Implementation::PlayHandle(const HandleBase& handle, int32_t kind,
                                                                const PlayParameters& parameters) {
    if (IsDisabled()) return {};
    Ptr<PlaybackController> controller = parameters.mpController;
    bool lengthPending = false;
    if (!controller) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        float length = 0.0f;
        if (kind == PlayableHandle::eSoundData) {
            length = GetSoundDataLength(handle, &lengthPending);
        } else if (void* object = handle.GetHandleObjectPointer()) {
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            PerformMetaOperation(object, info->mpClassDescription, nullptr, eMetaOpGetLength, nullptr,
                                 &length);
        }
        controller->SetLength(length);
        controller->SetName(handle.GetObjectName());
    }
    if (parameters.mfContribution < 1.0f) controller->SetContribution(parameters.mfContribution);
    controller->SetFlagBits(static_cast<int32_t>(parameters.mControllerFlags));
    if (parameters.mbLoop) controller->SetFlagBits(PlaybackController::eLoop);
    if (parameters.mpScene) controller->SetScene(parameters.mpScene);

    SoundPlaybackSchedulerData data;
    data.mHandle = PlayableHandle(handle);
    data.mHandle.mHandleType = kind;
    data.mpController = controller;
    data.mpAgent = parameters.mpAgent.get();
    data.mBus = parameters.mBus;
    data.mPosition = parameters.mPosition;
    data.mbIs3d = parameters.mb3d;
    data.mbUsePosition = parameters.mbUsePosition;
    data.mbLengthPending = lengthPending;
    const ChannelId id = PlayRecord(data, true);

    if (parameters.mbPlay) {
        if (parameters.mfFadeInTime > 0.0f)
            controller->FadeIn(parameters.mfFadeInTime, PlaybackController::eFadeLinear);
        else
            controller->Play();
    }
    return {controller, id};
}

SoundSystem::ChannelId SoundSystem::Implementation::PlayRecord(const SoundPlaybackSchedulerData& data,
                                                               bool attachHolder) {
    if (IsDisabled()) return kNoChannel;
    MainThread::PlaybackScheduler* scheduler = mMainContext.PlaySoundHandle(data);
    if (scheduler == nullptr) return kNoChannel;
    const ChannelId id = scheduler->mId;
    if (attachHolder && !data.mbDoNotAttachHolder && data.mpController) AttachHolder(*data.mpController, id);
    return id;
}

void SoundSystem::Implementation::AttachHolder(PlaybackController& controller, ChannelId id) {
    auto* holder = new ChannelHolder(id);
    controller.AddObjData(holder, HolderName(holder));
}

MainThread::ChannelContents* SoundSystem::Implementation::GetContents(ChannelId id) {
    auto it = mMainContext.mPlaybackSchedulers.find(id);
    if (it == mMainContext.mPlaybackSchedulers.end()) return nullptr;
    PlaybackStateSignal::Raise();  // the caller changes them
    return it->second.mpContents.get();
}

void SoundSystem::Implementation::StopChannel(ChannelId id) {
    auto it = mMainContext.mPlaybackSchedulers.find(id);
    if (it != mMainContext.mPlaybackSchedulers.end()) {
        it->second.Stop();
        return;
    }
    mMainContext.StopChannel(id);
}

// ---------------------------------------------------------------------------------------------------------
// The internal interface

bool SoundSystem::Implementation::GetEventLength(const Symbol& eventGuid, float* length) {
    if (IsDisabled()) return false;
    *length = QueryOtherThread(MainToAudio::Query::SoundEventLength{nullptr, eventGuid}, 0.0f);
    return true;
}

float SoundSystem::Implementation::GetSoundLength(const Symbol& name, const Symbol& location,
                                                  bool loadAsStream) {
    if (IsDisabled()) return 0.0f;
    return QueryOtherThread(MainToAudio::Query::SoundLength{nullptr, {name, location}, loadAsStream}, 0.0f);
}

void SoundSystem::Implementation::QueueSoundDataForPreload(int batch, const Symbol& name,
                                                           const Symbol& location, float start, float end) {
    if (IsDisabled()) return;
    (void)SendImmediate(MainToAudio::QueueSoundDataForPreload{name, location, start, end, batch});
}

void SoundSystem::Implementation::QueueSoundEventDataForPreload(int batch, const Symbol& name, float start,
                                                                float end) {
    if (IsDisabled()) return;
    (void)SendImmediate(MainToAudio::QueueSoundEventDataForPreload{name, start, end, batch});
}

void SoundSystem::Implementation::WaitForPreloads() {
    if (IsDisabled()) return;
    const bool done = WaitBounded([this] {
        QueryReply<bool>* reply = QueryReply<bool>::Create();
        reply->AddRef();
        const Sent sent = SendImmediateImpl(*this, MainToAudio::WaitForPreloads{reply});
        if (sent == Sent::eNotPushed) reply->Release();
        const bool finished = sent == Sent::eTaken && reply->IsAnswered() && reply->GetResult();
        reply->Release();
        if (!finished && smStartUp.mMode == StartUp::eThread) Thread::PlatformSleep(1);
        return finished;
    });
    if (!done) std::fprintf(stderr, "sound: the preloads did not finish in time; going on without them\n");
}

bool SoundSystem::Implementation::ScheduleEventForChoreInst(const Symbol& eventGuid, void* choreInst) {
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(choreInst);
    if (info == nullptr || eventGuid == Symbol() || IsDisabled()) return false;
    Ptr<Agent> agent;
    if (info->mpChoreAgentInst != nullptr) agent = Ptr<Agent>(info->mpChoreAgentInst->GetAgent());
    SoundPlaybackSchedulerData data(info->mpChoreResource, agent, Ptr<PlaybackController>(info->mpController),
                                    Ptr<HandleObjectInfo>());
    data.mHandle = PlayableHandle(SoundEventNameBase(eventGuid, SoundEventNameBase::eSoundEvent));
    return PlayRecord(data, true) != kNoChannel;
}

bool SoundSystem::Implementation::ScheduleSoundDataForChoreInst(HandleObjectInfo* sound, void* choreInst) {
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(choreInst);
    if (sound == nullptr || info == nullptr || IsDisabled()) return false;
    Ptr<Agent> agent;
    if (info->mpChoreAgentInst != nullptr) agent = Ptr<Agent>(info->mpChoreAgentInst->GetAgent());
    SoundPlaybackSchedulerData data(info->mpChoreResource, agent, Ptr<PlaybackController>(info->mpController),
                                    Ptr<HandleObjectInfo>(sound));
    return PlayRecord(data, true) != kNoChannel;
}

void SoundSystem::Implementation::UnloadAllEventBanks(const Symbol& owner) {
    mMainContext.UnloadEventBank(owner);
}

void SoundSystem::Implementation::LoadEventBank(const Symbol& bank, const Symbol& owner) {
    mMainContext.LoadEventBank(bank, owner);
}

void SoundSystem::Implementation::UnloadSoundData(const Symbol& name, const Symbol& location) {
    if (IsDisabled()) return;
    PushFrameMessage(MainToAudio::UnloadSoundData{{name, location}});
}

int SoundSystem::Implementation::GetMixerSampleRate() {
    if (smMixerSampleRate == 0) ReadMixerFormat();
    return smMixerSampleRate;
}

int SoundSystem::Implementation::GetMixerOutputChannelCount() {
    if (smMixerOutputChannels == 0) ReadMixerFormat();
    return smMixerOutputChannels;
}

void SoundSystem::Implementation::ReadMixerFormat() {
    AudioRuntime::System* system = mAudioContext.GetLowLevelSystem();
    if (system == nullptr) return;
    int rate = 0, speakers = 0;
    if (system->getSoftwareFormat(&rate, &speakers) != AudioRuntime::Ok) return;
    smMixerSampleRate = rate;
    smMixerOutputChannels = speakers;
}

void SoundSystem::Implementation::CleanupInvalidResources() {
    if (IsDisabled()) return;
    SynchronizeWithOtherThread([this] { mAudioContext.GetSoundCache().CleanupInvalidResources(); });
}

void SoundSystem::Implementation::OverrideChannel3dMinMaxDistance(int32_t channel, float minimum,
                                                                  float maximum) {
    if (MainThread::ChannelContents* contents = GetContents(channel)) {
        contents->mMinDistance = minimum;
        contents->mMaxDistance = maximum;
    }
}

// ---------------------------------------------------------------------------------------------------------
// SoundSystem

SoundSystem::SoundSystem() : mpImpl(std::make_unique<Implementation>()) {}
SoundSystem::~SoundSystem() = default;

void SoundSystem::Initialize() {
    if (SoundBusSystem::BusDescription::spEmptyBusDescription == nullptr)
        SoundBusSystem::BusDescription::spEmptyBusDescription = new SoundBusSystem::BusDescription();
    if (spInstance != nullptr) return;
    spInstance = new SoundSystem();
    spInstance->mpImpl->Start();
}

void SoundSystem::Shutdown() {
    // Holders that go while the contexts are torn down stop nothing.
    SoundSystem* instance = spInstance;
    spInstance = nullptr;
    delete instance;
    delete SoundBusSystem::BusDescription::spEmptyBusDescription;
    SoundBusSystem::BusDescription::spEmptyBusDescription = nullptr;
}

void SoundSystem::Update() {
    mpImpl->Update();
}

bool SoundSystem::IsReady() const {
    return !mpImpl->mMainContext.mbEventSystemActive || mpImpl->mMainContext.mbBankRequestsFlushed;
}

void SoundSystem::Mute(bool mute) {
    if (IsDisabled()) return;
    (void)mpImpl->SendImmediate(MainToAudio::MuteSystem{mute});
}

void SoundSystem::Pause(bool pause) {
    if (IsDisabled()) return;
    (void)mpImpl->SendImmediate(MainToAudio::PauseSystem{pause});
}

void SoundSystem::ShutdownTemporarily() {
    if (IsDisabled()) return;
    (void)mpImpl->QueryOtherThread(MainToAudio::Query::ShutdownTemporarily{nullptr}, false);
}

void SoundSystem::RestartFromTemporaryShutdown() {
    if (IsDisabled()) return;
    (void)mpImpl->QueryOtherThread(MainToAudio::Query::RestartFromTemporaryShutdown{nullptr}, false);
}

void SoundSystem::SetAudioThreadPauseThreshold(float seconds) {
    if (IsDisabled()) return;
    mpImpl->SynchronizeWithOtherThread(
        [this, seconds] { mpImpl->mAudioContext.SetHeartbeatPauseThreshold(static_cast<double>(seconds)); });
}

void SoundSystem::ReloadMasterAudioBus() {
    if (IsDisabled()) return;
    const auto [master, strings] = AudioThread::Context::GetMasterBankLocation();
    mpImpl->SynchronizeWithOtherThread([this, master = master, strings = strings] {
        mpImpl->mAudioContext.ReloadMasterBanks(master, strings);
    });
}

namespace {

using BusCallback = void (MainThread::Bus::*)(float);

// One control: a value the agent already has (its own or inherited) goes to the bus, otherwise the key is
// added with the bus's value; the callback that carries later changes is registered once.
void AddBusRuntimeProp(Agent& agent, MainThread::Bus& bus, const char* control, float initial, BusCallback callback) {
    PropertySet* runtime = agent.GetRuntimeProps();
    if (runtime == nullptr) return;
    const Symbol key(bus.GetDisplayName(control));
    float value = 0.0f;
    if (runtime->GetKeyValue(key, value, PropertySet::eSearchParents))
        (bus.*callback)(value);
    else
        runtime->SetKeyValue(key, initial);
    PropertySet* props = agent.GetAgentProps();
    if (props == nullptr) return;
    auto* function = new MethodOptimizedImpl<MainThread::Bus, void(float)>(&bus, callback);
    if (props->HasCallback(key, function))
        delete function;
    else
        props->AddCallbackBase(key, function);
}

}  // namespace

void SoundSystem::AddBusRuntimeProps(const Ptr<Agent>& agent) {
    if (!agent || IsDisabled() || mpImpl->mMainContext.mbEventSystemActive) return;
    for (auto& [key, bus] : mpImpl->mMainContext.mBuses) {
        AddBusRuntimeProp(*agent, bus, "Volume", bus.mfVolume, &MainThread::Bus::VolumeAutomationCallback);
        AddBusRuntimeProp(*agent, bus, "Reverb Wet Level", bus.mfReverbWetLevel,
                          &MainThread::Bus::ReverbWetLevelAutomationCallback);
        if (bus.mbLowPassEnabled)
            AddBusRuntimeProp(*agent, bus, "Low Pass Cutoff", 1.0f, &MainThread::Bus::LowPassCutoffAutomationCallback);
        if (bus.mbHighPassEnabled)
            AddBusRuntimeProp(*agent, bus, "High Pass Cutoff", 1.0f,
                              &MainThread::Bus::HighPassCutoffAutomationCallback);
    }
}

void SoundSystem::ResetBusFiltersForSceneTransition() {
    Ptr<Agent> agent = Agent::FindAgent(Symbol("audio_buses"));
    if (!agent) return;
    PropertySet* runtime = agent->GetRuntimeProps();
    if (runtime == nullptr) return;
    for (auto& [key, bus] : mpImpl->mMainContext.mBuses) {
        const bool voice = bus.mName == kBusVoxString;
        if (voice) bus.VolumeAutomationCallback(1.0f);
        bus.ReverbWetLevelAutomationCallback(1.0f);
        bus.LowPassCutoffAutomationCallback(1.0f);
        bus.HighPassCutoffAutomationCallback(1.0f);
        if (voice) runtime->SetKeyValue(Symbol(bus.GetDisplayName("Volume")), 1.0f);
        runtime->SetKeyValue(Symbol(bus.GetDisplayName("Reverb Wet Level")), 1.0f);
        for (const char* filter : {"Low Pass Cutoff", "High Pass Cutoff"}) {
            const Symbol filterKey(bus.GetDisplayName(filter));
            if (runtime->ExistKey(filterKey, true)) runtime->SetKeyValue(filterKey, 1.0f);
        }
    }
}

void SoundSystem::CleanupInvalidResources() {
    mpImpl->mMainContext.mbCleanupInvalidResourcesRequested = true;
}

void SoundSystem::UpdateSoundEventBankMaps() {
    if (spInstance == nullptr) {
        Implementation::mbUpdateSoundEventBankMaps = true;
        return;
    }
    spInstance->mpImpl->mMainContext.RequestEventBankMapScan();
}

void SoundSystem::EventPreloadBanksUpdated() {
    mpImpl->mMainContext.mbEventPreloadBanksUpdated = true;
}

SoundSystem::PlayResult SoundSystem::PlaySoundHandle(const PlayableHandle& handle,
                                                     const PlayParameters& parameters) {
    switch (handle.mHandleType) {
        case PlayableHandle::eSoundData:
        case PlayableHandle::eSoundEventData:
        case PlayableHandle::eSoundEventSnapshotData:
            return mpImpl->PlayHandle(handle.mHandle, handle.mHandleType, parameters);
        default:
            return {};
    }
}

void SoundSystem::SetChannelExtraPitch(ChannelId id, float pitch) {
    if (MainThread::ChannelContents* contents = mpImpl->GetContents(id)) contents->mPitchScale = pitch;
}

void SoundSystem::SetChannelEventParameter(ChannelId id, const Symbol& parameter, float value) {
    if (MainThread::ChannelContents* contents = mpImpl->GetContents(id))
        contents->mOverrideParameters[parameter] = value;
}

void SoundSystem::SetChannelTimelinePosition(ChannelId id, float seconds) {
    if (MainThread::ChannelContents* contents = mpImpl->GetContents(id)) contents->mStartTime = seconds;
}

float SoundSystem::GetChannelTimelinePosition(ChannelId id) {
    if (IsDisabled()) return 0.0f;
    auto it = mpImpl->mMainContext.mPlaybackSchedulers.find(id);
    if (it == mpImpl->mMainContext.mPlaybackSchedulers.end()) return 0.0f;
    const MainThread::PlaybackScheduler& scheduler = it->second;
    // Only direct plays: a chore's timed triggers start channels of their own.
    if (!scheduler.mbPlayImmediately || scheduler.mPlayingChannels.empty()) return 0.0f;
    const ChannelId first = scheduler.mPlayingChannels.begin()->second;
    if (!mpImpl->mMainContext.IsValidChannel(first)) return 0.0f;
    return mpImpl->QueryOtherThread(MainToAudio::Query::ChannelTimelinePosition{nullptr, first}, 0.0f);
}

void SoundSystem::PlayAmbienceForScene(const Ptr<Scene>& scene, const PlayableHandle& handle,
                                       float fadeTime) {
    if (smSceneEntryPoints.mpPlayAmbience != nullptr && !IsDisabled())
        smSceneEntryPoints.mpPlayAmbience(mpImpl->mMainContext, scene, handle, fadeTime);
}

void SoundSystem::PlayMusicForScene(const Ptr<Scene>& scene, const PlayableHandle& handle, float fadeTime) {
    if (smSceneEntryPoints.mpPlayMusic != nullptr && !IsDisabled())
        smSceneEntryPoints.mpPlayMusic(mpImpl->mMainContext, scene, handle, fadeTime);
}

void SoundSystem::MusicDriftForScene(const Ptr<Scene>& scene) {
    if (smSceneEntryPoints.mpMusicDrift != nullptr && !IsDisabled())
        smSceneEntryPoints.mpMusicDrift(mpImpl->mMainContext, scene);
}

void SoundSystem::StopChannel(ChannelId id) {
    mpImpl->StopChannel(id);
}

bool SoundSystem::IsValidChannel(ChannelId id) const {
    return mpImpl->mMainContext.mPlaybackSchedulers.count(id) != 0 || mpImpl->mMainContext.IsValidChannel(id);
}

SoundSystem::ChannelId SoundSystem::GetChannelIdFromController(PlaybackController* controller) {
    if (controller == nullptr) return kNoChannel;
    const MetaClassDescription* type =
        MetaClassDescription_Typed<Implementation::ChannelHolder>::GetMetaClassDescription();
    for (const ObjOwner::ObjDataEntry* entry = controller->mpOldest; entry != nullptr; entry = entry->mpNewer)
        if (entry->mpType == type)
            return static_cast<const Implementation::ChannelHolder*>(entry->mpObject)->mChannelId;
    return kNoChannel;
}

// Banks

void SoundSystem::LoadEventBank(const Symbol& bank, const Symbol& owner) {
    mpImpl->mMainContext.LoadEventBank(bank, owner);
}

void SoundSystem::UnloadEventBank(const Symbol& bank, const Symbol& owner) {
    mpImpl->mMainContext.UnloadEventBank(bank, owner);
}

void SoundSystem::UnloadAllEventBanks(const Symbol& owner) {
    mpImpl->mMainContext.UnloadEventBank(owner);
}

void SoundSystem::LoadDialogSoundBank(const Symbol& owner, const Symbol& bank) {
    if (IsDisabled()) return;
    MainThread::Context& main = mpImpl->mMainContext;
    Symbol location;
    if (main.mBankResources.mpLocate == nullptr || !main.mBankResources.mpLocate(bank, &location)) return;
    main.mLoadedEventBanks[owner].insert(bank);

    // Another owner's copy of the bank's wave map is shared.
    Ptr<SoundBankWaveMap> shared;
    for (const auto& [other, maps] : mpImpl->mSharedContext.mLoadedSoundBankWaveMaps)
        for (const Shared::Context::LoadedSoundBankWaveMap& loaded : maps)
            if (loaded.mBank == bank && loaded.mpWaveMap) shared = loaded.mpWaveMap;

    enum { eLoad, eHaveIt, eNoMap } outcome = eLoad;
    mpImpl->SynchronizeWithOtherThread([&] {
        auto& set = mpImpl->mSharedContext.mLoadedSoundBankWaveMaps[owner];
        for (const Shared::Context::LoadedSoundBankWaveMap& loaded : set)
            if (loaded.mBank == bank) outcome = eHaveIt;
        if (outcome == eHaveIt) return;
        if (!shared) shared = Implementation::smLoadWaveMap(bank.AsConcat("wavemap"));
        if (shared)
            set.insert({shared, bank});
        else
            outcome = eNoMap;
    });
    if (outcome != eLoad) return;
    main.mbBankRequestsFlushed = false;
    mpImpl->PushFrameMessage(MainToAudio::LoadDialogSoundBank{{bank, location}});
}

void SoundSystem::UnloadDialogSoundBank(const Symbol& owner, const Symbol& bank) {
    if (IsDisabled()) return;
    MainThread::Context& main = mpImpl->mMainContext;
    // The owner's record goes even when the wave map never loaded.
    auto loaded = main.mLoadedEventBanks.find(owner);
    const bool wasLoaded = loaded != main.mLoadedEventBanks.end() && loaded->second.erase(bank) != 0;
    if (loaded != main.mLoadedEventBanks.end() && loaded->second.empty())
        main.mLoadedEventBanks.erase(loaded);

    auto& tables = mpImpl->mSharedContext.mLoadedSoundBankWaveMaps;
    auto set = tables.find(owner);
    bool hasMap = false;
    if (set != tables.end())
        for (const Shared::Context::LoadedSoundBankWaveMap& entry : set->second)
            hasMap |= entry.mBank == bank;
    if (!hasMap) return;
    mpImpl->SynchronizeWithOtherThread([&] {
        auto at = tables.find(owner);
        if (at == tables.end()) return;
        for (auto it = at->second.begin(); it != at->second.end(); ++it)
            if (it->mBank == bank) {
                at->second.erase(it);
                break;
            }
        if (at->second.empty()) tables.erase(at);
    });
    (void)wasLoaded;
    Symbol location;
    if (main.mBankResources.mpLocate != nullptr && main.mBankResources.mpLocate(bank, &location))
        mpImpl->PushFrameMessage(MainToAudio::UnloadDialogSoundBank{{bank, location}});
}

float SoundSystem::GetDialogLineLength(uint32_t lineId) const {
    return GetDialogLineLength(Shared::Context::GetWaveBankMapKey(lineId));
}

float SoundSystem::GetDialogLineLength(const Symbol& lineName) const {
    const SoundBankWaveMapEntry* entry =
        mpImpl->mSharedContext.FindSoundBankEntry(Symbol(), Shared::Context::GetWaveBankMapKey(lineName));
    return entry != nullptr ? entry->fLengthSeconds : 0.0f;
}

Symbol SoundSystem::GetGuidSymbolForEventByDisplayName(const Symbol& displayName) {
    if (IsDisabled()) return Symbol();
    return mpImpl->QueryOtherThread(MainToAudio::Query::SoundEventGuidFromDisplayName{nullptr, displayName},
                                    Symbol());
}

// The internal side

SoundSystemInternalInterface& SoundSystem::GetInternalInterface() {
    return *mpImpl;
}

SoundSystem::ChannelId SoundSystem::PlaySoundHandle(const PlaybackParameters& parameters) {
    return mpImpl->PlayRecord(SoundPlaybackSchedulerData(parameters), true);
}

SoundSystem::ChannelId SoundSystem::PlaySoundHandle(const SoundPlaybackSchedulerData& data) {
    return mpImpl->PlayRecord(data, true);
}

void SoundSystem::AddChannelHolderToPlaybackController(const Ptr<PlaybackController>& controller,
                                                       ChannelId id) {
    if (controller) mpImpl->AttachHolder(*controller, id);
}

MainThread::Channel* SoundSystem::GetMainThreadChannel(ChannelId id) {
    return mpImpl->mMainContext.GetChannel(id);
}

void SoundSystem::OverrideChannel3dMinMaxDistance(ChannelId id, float minimum, float maximum) {
    mpImpl->OverrideChannel3dMinMaxDistance(id, minimum, maximum);
}

bool SoundSystem::IsDisabled() const {
    return mpImpl->IsDisabled();
}

bool SoundSystem::IsEventSystemEnabled() const {
    return mpImpl->mMainContext.mbEventSystemActive;
}
