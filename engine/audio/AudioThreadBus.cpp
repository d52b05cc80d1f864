#include "audio/AudioThreadBus.h"

namespace SoundSystemInternal {
namespace AudioThread {

EventSystemBus::EventSystemBus(Context& context, const Symbol& key) {
    if (const AudioRuntime::Guid* guid = context.GetMixerGuid(key)) Refetch(context, *guid);
}

void EventSystemBus::Refetch(Context& context, const AudioRuntime::Guid& guid) {
    AudioRuntime::Events::Bus* previous = mpFmodBus;
    mpFmodBus = nullptr;
    if (context.GetStudioSystem() != nullptr) context.GetStudioSystem()->getBusByID(&guid, &mpFmodBus);
    // A runtime bus that went with its bank took its lock along (its pooled record may serve another bus).
    if (mpFmodBus != previous) mpLockedBus = nullptr;
}

void EventSystemBus::LockChannelGroup() const {
    if (mpFmodBus == nullptr || mpLockedBus == mpFmodBus) return;
    if (mpFmodBus->lockChannelGroup() == AudioRuntime::Ok) mpLockedBus = mpFmodBus;
}

void EventSystemBus::UnlockChannelGroup() const {
    if (mpLockedBus != nullptr && mpLockedBus == mpFmodBus && mpLockedBus->isValid()) mpLockedBus->unlockChannelGroup();
    mpLockedBus = nullptr;
}

void EventSystemBus::SetUserControlVolumePercent(float percent) {
    mUserControlVolumePercent = percent;
    if (mpFmodBus != nullptr) mpFmodBus->setFaderLevel(percent);
}

void EventSystemBus::SetPause(bool pause) {
    if (mpFmodBus != nullptr) mpFmodBus->setPaused(pause);
}

AudioRuntime::ChannelGroup* EventSystemBus::GetEndPoint() const {
    AudioRuntime::ChannelGroup* group = nullptr;
    if (mpFmodBus == nullptr || !mpFmodBus->isValid()) return nullptr;
    LockChannelGroup();
    if (mpFmodBus->getChannelGroup(&group) != AudioRuntime::Ok) group = nullptr;
    return group;
}

void EventSystemBus::DoSetMute() {
    if (mpFmodBus != nullptr) mpFmodBus->setMute(IsMuted());
}

int32_t EventSystemBus::sGetUserControlVolumeType(const Symbol& path) {
    static const Symbol kPaths[] = {Symbol("/"), Symbol("/Music"), Symbol("/Voice"), Symbol("/Ambience"),
                                    Symbol("/SFX")};
    for (int32_t type = 0; type < 5; ++type)
        if (path == kPaths[type]) return type;
    return -1;
}

namespace {

// Clears the five user-control slots.
void ClearBusUserControlSlots(Context& context) {
    for (int32_t type = eUserControl_Master; type <= eUserControl_Sfx; ++type)
        context.SetUserControlBus(static_cast<UserControlVolumeType>(type), nullptr);
}

// The bus of `key`, made and inserted when there is none.
EventSystemBus* FindOrInsertEventBus(Context& context, const Symbol& key) {
    auto& buses = context.GetBuses();
    auto it = buses.find(key);
    if (it == buses.end()) it = buses.emplace(key, Ptr<Bus>(new EventSystemBus(context, key))).first;
    return static_cast<EventSystemBus*>(it->second.get());
}

// Without a bus of its own, sound effects act on the master bus.
void ApplyBusSfxFallback(Context& context) {
    if (context.GetUserControlBus(eUserControl_Sfx) == nullptr)
        context.SetUserControlBus(eUserControl_Sfx, Ptr<Bus>(context.GetUserControlBus(eUserControl_Master)));
}

}  // namespace

void EventSystemBus::AttachUserControl(Context& context, const Context::FmodGuid& entry, int32_t type) {
    Refetch(context, entry.mGuid);
    mUserControlVolumeType = type;
    context.SetUserControlBus(static_cast<UserControlVolumeType>(type), Ptr<Bus>(this));
    LockChannelGroup();
}

void EventSystemBus::CreateBuses(Context& context) {
    for (const auto& [key, entry] : context.GetMixerGuids()) {
        EventSystemBus* bus = FindOrInsertEventBus(context, key);
        const int32_t type = sGetUserControlVolumeType(entry.mDisplayNameSymbol);
        if (type >= 0) bus->AttachUserControl(context, entry, type);
    }
    ApplyBusSfxFallback(context);
}

void EventSystemBus::ReloadBuses(Context& context) {
    if (!context.IsEventSystemActive()) return;
    auto& buses = context.GetBuses();
    const auto& mixers = context.GetMixerGuids();
    for (auto it = buses.begin(); it != buses.end();)
        it = mixers.count(it->first) == 0 ? buses.erase(it) : std::next(it);
    ClearBusUserControlSlots(context);
    for (const auto& [key, entry] : mixers) {
        EventSystemBus* bus = FindOrInsertEventBus(context, key);
        bus->mUserControlVolumeType = -1;
        // Every bus finds its runtime bus again (a restart after a temporary shutdown left them all without).
        bus->Refetch(context, entry.mGuid);
        const int32_t type = sGetUserControlVolumeType(entry.mDisplayNameSymbol);
        if (type < 0) continue;
        bus->SetUserControlVolumePercent(bus->mUserControlVolumePercent);
        bus->DoSetMute();
        bus->AttachUserControl(context, entry, type);
    }
    ApplyBusSfxFallback(context);
}

void EventSystemBus::UnloadBuses(Context& context) {
    if (!context.IsEventSystemActive()) return;
    for (auto& [key, bus] : context.GetBuses()) {
        auto* eventBus = static_cast<EventSystemBus*>(bus.get());
        eventBus->UnlockChannelGroup();
        eventBus->mpFmodBus = nullptr;
    }
}

}  // namespace AudioThread
}  // namespace SoundSystemInternal
