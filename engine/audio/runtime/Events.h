#pragma once
// The event layer of the audio runtime: banks of events, snapshots and buses (Bank.h) played through the
// voices and channel groups of a runtime `System` (docs/audio-banks.md).
//
// Threads: every call is made on the caller's thread, the same one that drives the runtime system. Starting,
// stopping and releasing are requests: `System::update` carries them out, runs every event callback and then
// updates the runtime system. Handles are plain pointers; an object that was unloaded or released answers
// `isValid` false until it serves another load or instance (as the runtime's channels do).

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Bank.h"

namespace AudioRuntime {
namespace Events {

enum LoadingState : int { kLoadingUnloading = 0, kLoadingUnloaded = 1, kLoadingLoading = 2, kLoadingLoaded = 3,
                          kLoadingError = 4 };
enum PlaybackState : int { kPlaying = 0, kSustaining = 1, kStopped = 2, kStarting = 3, kStopping = 4 };
enum StopMode : int { kStopAllowFadeOut = 0, kStopImmediate = 1 };
enum ParameterType : int { kParameterGameControlled = 0, kParameterDistance = 1 };
enum UserPropertyType : int { kPropertyInteger = 0, kPropertyBoolean = 1, kPropertyFloat = 2, kPropertyString = 3 };

// Event callback types (the mask of `EventInstance::setCallback`).
constexpr uint32_t kCallbackCreateProgrammerSound = 8;
constexpr uint32_t kCallbackDestroyProgrammerSound = 16;

class System;
class Bank;
class EventDescription;
class EventInstance;
class Bus;
class ParameterInstance;
class CueInstance;

struct ParameterDescription {
    const char* name = nullptr;
    int index = 0;
    float minimum = 0, maximum = 0, defaultValue = 0;
    int type = kParameterGameControlled;
};

struct UserProperty {
    const char* name = nullptr;
    int type = kPropertyInteger;
    int intValue = 0;
    bool boolValue = false;
    float floatValue = 0;
    const char* stringValue = nullptr;
};

// Handed to the callback with types 8 and 16. On 8 the callback sets `sound` (and may set `subsoundIndex`:
// -1 plays the sound itself, otherwise that sub-sound); on 16 it gets back what it handed over.
struct ProgrammerSoundProperties {
    const char* name = nullptr;
    Sound* sound = nullptr;
    int subsoundIndex = -1;
};

struct Attributes3D {
    Vector position, velocity, forward{0, 0, 1}, up{0, 1, 0};
};

// Where an audio table entry's sound lies: `nameOrData` points at bytes inside the loaded bank that hold it,
// described as a memory block of `exInfo.numSubSounds` sound files; play sub-sound `subsoundIndex`.
struct SoundInfo {
    const char* nameOrData = nullptr;
    Mode mode = 0;
    CreateSoundExInfo exInfo;
    int subsoundIndex = -1;
};

using EventCallback = Result (*)(uint32_t type, EventInstance* instance, void* parameters);

class ParameterInstance {
public:
    Result getDescription(ParameterDescription* description) const;
    Result getValue(float* value) const;
    // Game-controlled parameters only (an automatic one answers ErrInvalidParam); clamped to the range.
    Result setValue(float value);

protected:
    ParameterInstance() = default;
};

class CueInstance {
public:
    // Releases the sustain: the sample leaves its loop region and plays its tail.
    Result trigger();

protected:
    CueInstance() = default;
};

class EventInstance {
public:
    bool isValid() const;
    Result getDescription(EventDescription** description) const;
    Result start();
    Result stop(StopMode mode);
    // The instance goes once it has stopped (at once when it is stopped already).
    Result release();
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result set3DAttributes(const Attributes3D* attributes);
    Result get3DAttributes(Attributes3D* attributes) const;
    Result setTimelinePosition(int milliseconds);
    Result getTimelinePosition(int* milliseconds) const;
    Result getPlaybackState(PlaybackState* state) const;
    Result setUserData(void* userData);
    Result getUserData(void** userData) const;
    Result setCallback(EventCallback callback, uint32_t mask);
    Result getParameterCount(int* count) const;
    Result getParameterByIndex(int index, ParameterInstance** parameter);
    Result getParameter(const char* name, ParameterInstance** parameter);
    Result setParameterValue(const char* name, float value);
    Result getParameterValue(const char* name, float* value) const;
    Result setParameterValueByIndex(int index, float value);
    Result getCueCount(int* count) const;
    Result getCueByIndex(int index, CueInstance** cue);
    // The instance's own channel group (routed into its bus's); ErrNotReady until the instance started.
    Result getChannelGroup(ChannelGroup** group) const;

protected:
    EventInstance() = default;
};

class EventDescription {
public:
    bool isValid() const;
    Result getID(Guid* id) const;
    Result getPath(char* path, int size, int* retrieved) const;
    Result getLength(int* milliseconds) const;
    Result createInstance(EventInstance** instance);
    Result getInstanceCount(int* count) const;
    Result is3D(bool* is3D) const;
    Result isOneshot(bool* oneshot) const;
    Result isSnapshot(bool* snapshot) const;
    Result getMinimumDistance(float* distance) const;
    Result getMaximumDistance(float* distance) const;
    Result getParameterCount(int* count) const;
    Result getParameterByIndex(int index, ParameterDescription* parameter) const;
    Result getParameter(const char* name, ParameterDescription* parameter) const;
    Result getUserPropertyCount(int* count) const;
    Result getUserPropertyByIndex(int index, UserProperty* property) const;
    Result getUserProperty(const char* name, UserProperty* property) const;
    // Decodes the event's sample now (else it decodes at its first start); each load wants one unload.
    Result loadSampleData();
    Result unloadSampleData();
    Result getSampleLoadingState(LoadingState* state) const;

protected:
    EventDescription() = default;
};

class Bus {
public:
    bool isValid() const;
    Result getID(Guid* id) const;
    Result getPath(char* path, int size, int* retrieved) const;
    Result setFaderLevel(float level);
    Result getFaderLevel(float* level) const;
    Result setMute(bool mute);
    Result getMute(bool* mute) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result stopAllEvents(StopMode mode);
    // The group exists while the bus is loaded, but is handed out only while it is locked or an instance
    // plays through it (ErrNotReady otherwise).
    Result lockChannelGroup();
    Result unlockChannelGroup();
    Result getChannelGroup(ChannelGroup** group) const;

protected:
    Bus() = default;
};

class Bank {
public:
    bool isValid() const;
    Result unload();
    Result getLoadingState(LoadingState* state) const;
    Result getEventCount(int* count) const;
    Result getEventList(EventDescription** array, int capacity, int* count) const;
    Result getBusCount(int* count) const;
    Result getBusList(Bus** array, int capacity, int* count) const;
    // Every event's sample of the bank.
    Result loadSampleData();
    Result unloadSampleData();
    Result getSampleLoadingState(LoadingState* state) const;

protected:
    Bank() = default;
};

class System {
public:
    // An event system over `core`, which it does not own: release this before the core.
    static Result create(AudioRuntime::System* core, System** system);
    // Initialises the core first when it is not yet (`maxChannels`, `flags`, `settings` go to its `init`).
    Result initialize(int maxChannels, uint32_t flags, const InitSettings* settings = nullptr);
    Result getCoreSystem(AudioRuntime::System** core) const;
    // Carries out the requests made since the last update, runs the event callbacks, levels the buses,
    // then updates the core.
    Result update();
    // Calls are carried out as they are made or in `update`; nothing waits elsewhere.
    Result flushCommands();
    // Unloads every bank and frees the event system (not the core).
    Result release();

    // Reads the bank through the core's file callbacks (blocking). A damaged bank, or one whose events or
    // buses name buses that are not loaded, fails whole: ErrFileBad, nothing registered.
    Result loadBankFile(const char* name, uint32_t flags, Bank** bank);
    // The same from memory (the bytes are copied).
    Result loadBankMemory(const char* data, int length, uint32_t flags, Bank** bank);
    // The reason the last load failed, for logs.
    const char* lastError() const;
    Result getBankCount(int* count) const;
    Result getBankList(Bank** array, int capacity, int* count) const;
    Result getEventByID(const Guid* id, EventDescription** description) const;
    Result getBusByID(const Guid* id, Bus** bus) const;
    // The path of an id from the loaded strings (PATH tables); `retrieved` counts the closing NUL.
    // ErrFileNotFound when no loaded bank names it; ErrInvalidParam when `size` is too small (what fits is
    // written, cut and terminated).
    Result lookupPath(const Guid* id, char* path, int size, int* retrieved) const;
    Result lookupID(const char* path, Guid* id) const;
    Result getSoundInfo(const char* key, SoundInfo* info) const;
    Result setListenerAttributes(int listener, const Attributes3D* attributes);
    Result getListenerAttributes(int listener, Attributes3D* attributes) const;

protected:
    System() = default;
};

}  // namespace Events
}  // namespace AudioRuntime
