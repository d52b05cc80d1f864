#pragma once
// The buses of the audio thread when the master bank loaded: one `EventSystemBus` per bus of the loaded
// banks, wrapping the runtime's event bus. Five of them may serve the player's volume and mute settings
// ("/" master, "/Music", "/Voice", "/Ambience", "/SFX"; without "/SFX" the master bus stands in).
//
// Threads: the audio thread's only.

#include <cstdint>

#include "audio/AudioThreadContext.h"
#include "audio/runtime/Events.h"
#include "foundation/text/Symbol.h"

namespace SoundSystemInternal {
namespace AudioThread {

class EventSystemBus : public Bus {
public:
    // The runtime's bus is found through the context's mixer GUIDs; it stays null for an unknown key.
    EventSystemBus(Context& context, const Symbol& key);

    void SetUserControlVolumePercent(float percent) override;
    void SetPause(bool pause) override;
    AudioRuntime::ChannelGroup* GetEndPoint() const override;
    void DoSetMute() override;

    float GetUserControlVolumePercent() const { return mUserControlVolumePercent; }
    AudioRuntime::Events::Bus* GetRuntimeBus() const { return mpFmodBus; }

    // One bus per mixer entry of the context, in key order; the user-control slots point at theirs.
    static void CreateBuses(Context& context);
    // After banks changed: buses whose entry went are dropped, new entries get a bus, and the user-control
    // buses are looked up again with their volume and mute re-applied. Nothing without the event system.
    static void ReloadBuses(Context& context);
    // Temporary shutdown: every bus lets its channel group go and forgets its runtime bus.
    static void UnloadBuses(Context& context);
    // The user control a bus path serves ("/", "/Music", "/Voice", "/Ambience", "/SFX"), else -1.
    static int32_t sGetUserControlVolumeType(const Symbol& path);

private:
    // Fetches the runtime bus of `guid` again.
    void Refetch(Context& context, const AudioRuntime::Guid& guid);
    // Serves user control `type`: the runtime bus fetched by the entry's GUID, the context's slot pointed at
    // this bus, its channel group locked.
    void AttachUserControl(Context& context, const Context::FmodGuid& entry, int32_t type);
    // Keeps the runtime bus's channel group handed out (once per runtime bus): user controls act on it, and
    // sound files play into it while no event of the bus plays.
    void LockChannelGroup() const;
    // Gives the lock back, when the locked runtime bus is still there.
    void UnlockChannelGroup() const;

    AudioRuntime::Events::Bus* mpFmodBus = nullptr;
    mutable AudioRuntime::Events::Bus* mpLockedBus = nullptr;
    float mUserControlVolumePercent = 1.0f;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
