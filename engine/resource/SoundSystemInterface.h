#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/Symbol.h"

// Only passed through: the sound system reads the scene-wide sound modules an agent carries.
class Agent;
class HandleObjectInfo;

// The narrow interface through which resources, their operations and the scenes reach the sound system.
// Until a sound system installs itself (Set), Get answers null and every caller answers "no sound system".
namespace SoundSystemInternal {

class SoundSystemInternalInterface {
public:
    virtual ~SoundSystemInternalInterface() = default;

    // The length in seconds of the event; false when the sound system does not know it.
    virtual bool GetEventLength(const Symbol& eventGuid, float* length) = 0;
    // The display name of the event (the empty symbol when unknown).
    virtual Symbol GetEventDisplayName(const Symbol& eventGuid) = 0;
    // Queues sound data or a sound event for the sound system's own preload cache (end -1: none).
    virtual void QueueSoundDataForPreload(int batch, const Symbol& name, const Symbol& location, float start,
                                          float end) = 0;
    virtual void QueueSoundEventDataForPreload(int batch, const Symbol& name, float start, float end) = 0;
    // Blocks until the queued preloads are done.
    virtual void WaitForPreloads() = 0;
    // Schedules the event's playback for a chore instance (`choreInst` is the operation's argument
    // record); false when it cannot.
    virtual bool ScheduleEventForChoreInst(const Symbol& eventGuid, void* choreInst) = 0;
    // Unloads every event bank loaded for `owner` (a scene's name); loads a bank for `owner`.
    virtual void UnloadAllEventBanks(const Symbol& owner) { (void)owner; }
    virtual void LoadEventBank(const Symbol& bank, const Symbol& owner) {
        (void)bank;
        (void)owner;
    }
    // The length in seconds of a sound file found in `location` (a blocking question to the audio thread);
    // 0 when unknown or without a sound system.
    virtual float GetSoundLength(const Symbol& name, const Symbol& location, bool loadAsStream) {
        (void)name;
        (void)location;
        (void)loadAsStream;
        return 0.0f;
    }
    // Lets the audio thread release a sound file (with the next frame).
    virtual void UnloadSoundData(const Symbol& name, const Symbol& location) {
        (void)name;
        (void)location;
    }
    // Schedules a sound file's playback for a chore instance (`choreInst` is the operation's argument
    // record, `sound` the record of the file's handle); false when it cannot.
    virtual bool ScheduleSoundDataForChoreInst(HandleObjectInfo* sound, void* choreInst) {
        (void)sound;
        (void)choreInst;
        return false;
    }
    // The mixer's format (0 while unknown) and whether the event system runs.
    virtual int GetMixerSampleRate() { return 0; }
    virtual int GetMixerOutputChannelCount() { return 0; }
    virtual bool IsEventSystemEnabled() { return false; }
    // Lets the sound cache drop resources whose files went away.
    virtual void CleanupInvalidResources() {}
    // Overrides a playing sound's 3D distances (-1: none).
    virtual void OverrideChannel3dMinMaxDistance(int32_t channel, float minimum, float maximum) {
        (void)channel;
        (void)minimum;
        (void)maximum;
    }

    // The scene-wide sound modules a scene finds through its module slots. The listener module of `agent`:
    // its listener and player-origin agent names (either may be empty). The reverb module of `agent`: its
    // reverb snapshot event (the empty symbol when it names none). False, outputs untouched, when the agent
    // carries no such module.
    virtual bool ReadListenerModule(Agent& agent, Symbol& listener, Symbol& playerOrigin) {
        (void)agent;
        (void)listener;
        (void)playerOrigin;
        return false;
    }
    virtual bool ReadReverbModule(Agent& agent, Symbol& snapshot) {
        (void)agent;
        (void)snapshot;
        return false;
    }

    // The installed sound system, or null.
    static SoundSystemInternalInterface* Get() { return smpInstalled.load(std::memory_order_acquire); }
    // Installs (or, with null, removes) the sound system.
    static void Set(SoundSystemInternalInterface* system) { smpInstalled.store(system, std::memory_order_release); }

private:
    static inline std::atomic<SoundSystemInternalInterface*> smpInstalled{nullptr};
};

}  // namespace SoundSystemInternal
