#pragma once
// The engine's own audio runtime: it decodes sound files into memory, mixes up to 128 voices through a tree
// of channel groups with filters, panning, 3D attenuation and a reverb send, and hands the mix to an output
// (the SDL device, an offline mix the caller pulls, a capture of that mix, or a silent null output).
//
// Threads: every call here is made on one thread, the caller's (the sound back end's audio thread). The
// mixer owns its own copy of the state and runs in the device callback or inside `System::mixFrames`; the
// calls below reach it only through a fixed single-producer ring of commands and read back what it
// publishes (positions, audibility, ends, sync crossings). Engine callbacks (channel, sound-open and system
// callbacks) run inside `System::update` on its caller's thread; the file callbacks also run on the loader
// thread of the device output.
//
// Results are plain numbers (`Result`); every call answers one and writes its outputs only on `Ok`.

#include <cstddef>
#include <cstdint>

namespace AudioRuntime {

enum Result : int {
    Ok = 0,
    ErrFileBad = 13,        // the bytes are not a sound this runtime reads, or a read failed
    ErrFileEof = 16,        // a read hit the end of the file (file callbacks)
    ErrFileNotFound = 18,   // no file callbacks, or the open callback could not find the name
    ErrInvalidHandle = 30,  // the channel ended, was stolen or was released
    ErrInvalidParam = 31,   // an argument outside its range
    ErrMemory = 38,         // the decoded size exceeds the system's byte budget
    ErrNotReady = 46,       // a non-blocking open is still under way
    ErrUninitialized = 67,  // the system is not initialised (or was released)
};

using Mode = uint32_t;
constexpr Mode kModeDefault = 0;
constexpr Mode kModeLoopOff = 0x1;
constexpr Mode kModeLoopNormal = 0x2;
constexpr Mode kMode2D = 0x8;
constexpr Mode kMode3D = 0x10;
constexpr Mode kModeCreateStream = 0x80;
constexpr Mode kModeCreateSample = 0x100;
constexpr Mode kModeCreateCompressedSample = 0x200;
constexpr Mode kModeOpenUser = 0x400;
constexpr Mode kModeOpenMemory = 0x800;
constexpr Mode kModeNonBlocking = 0x10000;
constexpr Mode kModeOpenOnly = 0x2000;       // the probe: read the header and the length, decode nothing
constexpr Mode kModeLowMem = 0x8000000;
constexpr Mode kModeIgnoreTags = 0x2000000;
constexpr Mode kMode3DLinearSquareRolloff = 0x400000;
// The two modes the sound cache opens with, and the probe's.
constexpr Mode kModeCacheStream = 0xA01008A;
constexpr Mode kModeCacheSample = 0xA01020A;
constexpr Mode kModeProbe = 0x12080;

enum TimeUnit : uint32_t { kTimeUnitMs = 1, kTimeUnitPcm = 2 };

enum OpenState : int {
    kOpenReady = 0,
    kOpenLoading = 1,
    kOpenError = 2,
};

// System callback bits (`System::setCallback`).
constexpr uint32_t kSystemCallbackDeviceListChanged = 1;
constexpr uint32_t kSystemCallbackDeviceLost = 2;
constexpr uint32_t kSystemCallbackMemoryAllocationFailed = 4;

// Channel callback kinds (`ChannelControl::setCallback`).
enum ChannelCallbackType : int { kChannelCallbackEnd = 0, kChannelCallbackSyncPoint = 2 };
enum ChannelControlType : int { kControlChannel = 0, kControlChannelGroup = 1 };

// DSP kinds and their parameter indices.
enum DspType : int { kDspLowPass = 20, kDspHighPass = 26, kDspPan = 27 };
constexpr int kDspParamCutoff = 0;                // low-pass, high-pass: Hz
constexpr int kDspPanParamSurroundDirection = 2;  // degrees, -180..180, 0 ahead, 90 right
constexpr int kDspPanParamSurroundExtent = 3;     // degrees, kept
constexpr int kDspPanParamSurroundLfeLevel = 5;   // dB, kept
constexpr int kDspPanParamSurroundFromStereo = 6; // int, kept

// Where sound goes: chosen by `InitSettings::output` or, when that is kOutputAuto, by VH_AUDIO_OUTPUT
// ("device", "offline", "capture", "null"); without either, the device.
enum OutputKind : int { kOutputAuto = 0, kOutputDevice, kOutputOffline, kOutputCapture, kOutputNull };

constexpr int kMaxVoices = 128;
constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr int kDeviceBlockFrames = 512;
constexpr int kGainRampFrames = 64;

struct Vector {
    float x = 0, y = 0, z = 0;
};

// The reverb record, twelve values: decay time (ms), early delay (ms), late delay (ms), HF reference (Hz),
// HF decay ratio (%), diffusion (%), density (%), low-shelf frequency (Hz), low-shelf gain (dB), high cut
// (Hz), early/late mix (%), wet level (dB).
struct ReverbProperties {
    float decayTime = 1500, earlyDelay = 7, lateDelay = 11, hfReference = 5000, hfDecayRatio = 50,
          diffusion = 50, density = 100, lowShelfFrequency = 250, lowShelfGain = 0, highCut = 20000,
          earlyLateMix = 50, wetLevel = -6;
};

// The file system the runtime reads through: it opens nothing by itself. `open` reports the size and a
// handle; `read` answers ErrFileEof on a short read, with the bytes that exist.
using FileOpenCallback = Result (*)(const char* name, unsigned int* fileSize, void** handle, void* userData);
using FileCloseCallback = Result (*)(void* handle, void* userData);
using FileReadCallback = Result (*)(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead,
                                    void* userData);
using FileSeekCallback = Result (*)(void* handle, unsigned int position, void* userData);

class System;
class Sound;
class Channel;
class ChannelGroup;
class ChannelControl;
class Dsp;
struct SystemState;
struct StreamReader;

using SystemCallback = Result (*)(System* system, uint32_t type, void* data1, void* data2, void* userData);
using SoundOpenCallback = Result (*)(Sound* sound, Result result);
using ChannelCallback = Result (*)(ChannelControl* control, ChannelControlType controlType,
                                   ChannelCallbackType callbackType, void* data1, void* data2);

// Extra arguments of `System::createSound`. With kModeOpenMemory, `name` points at `length` bytes that the
// sound reads (only inside them) while it opens.
struct CreateSoundExInfo {
    unsigned int length = 0;
    SoundOpenCallback nonBlockCallback = nullptr;
    void* userData = nullptr;
    int suggestedSoundType = 0;
    // A memory block that holds several sound files (kModeOpenMemory only): sub-sound i is the file of
    // `subSoundLengths[i]` bytes at `subSoundOffsets[i]`. The sound itself then plays nothing; its
    // sub-sounds open with it, in its mode, and go with its release.
    int numSubSounds = 0;
    const unsigned int* subSoundOffsets = nullptr;
    const unsigned int* subSoundLengths = nullptr;
};

// What happened to the sound devices since the last look: `update` asks its device event source (SDL's
// device events, or a stand-in given to `System::setDeviceEventSource`) and reports through the system
// callback (bits 1 and 2).
struct DeviceEvents {
    bool listChanged = false;  // an output device came or went
    bool lost = false;         // the device this system plays on went away
};
using DeviceEventPoll = void (*)(System* system, DeviceEvents* events, void* userData);

// What a play starts with besides its sound: it travels to the mixer in the start command itself, so no mixed
// block hears the play with other settings. The defaults are a plain `playSound`'s.
struct PlaySettings {
    bool paused = false;
    Mode mode = 0;               // loop and dimension bits as `setMode` takes them; 0 keeps the sound's
    bool setLoopCount = false;   // else the sound's loop count
    int loopCount = -1;
    float volume = 1, pitch = 1, pan = 0, reverbWet = 0;
};

struct InitSettings {
    OutputKind output = kOutputAuto;
    // The capture output's WAV file, written by `release` (and `writeCapture`); empty: kept in memory only.
    const char* capturePath = nullptr;
};

// One playing or playable thing's controls: channels and channel groups share them.
class ChannelControl {
public:
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPitch(float pitch);
    Result getPitch(float* pitch) const;
    // Balance pan, -1 left .. 1 right: L = min(1, 1 - p), R = min(1, 1 + p).
    Result setPan(float pan);
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setMute(bool mute);
    Result getMute(bool* mute) const;
    Result setMode(Mode mode);
    Result getMode(Mode* mode) const;
    Result set3DAttributes(const Vector* position, const Vector* velocity, const Vector* altPanPos);
    Result get3DAttributes(Vector* position, Vector* velocity) const;
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float* minDistance, float* maxDistance) const;
    // The send level into reverb instance 0 (only instance 0 exists), a linear factor.
    Result setReverbProperties(int instance, float wet);
    Result getReverbProperties(int instance, float* wet) const;
    Result addDSP(int index, Dsp* dsp);
    Result removeDSP(Dsp* dsp);
    // Index -1 is the head (the first DSP the signal meets), -2 the tail; answers a null DSP when the
    // chain is empty.
    Result getDSP(int index, Dsp** dsp) const;
    Result getNumDSPs(int* count) const;
    // The product of the gains this control's signal goes through: its volume (0 while muted), 3D
    // attenuation and the volumes of its groups up to the master. Pause counts as 0.
    Result getAudibility(float* audibility) const;
    Result isPlaying(bool* playing) const;
    Result stop();
    Result setCallback(ChannelCallback callback);
    Result setUserData(void* userData);
    // A channel's user data stays readable after it ended (in its end callback) until it serves a new play.
    Result getUserData(void** userData) const;
    Result getSystemObject(System** system) const;

protected:
    friend class System;
    friend class Channel;
    friend class ChannelGroup;
    friend class Dsp;
    friend class Sound;
    friend struct SystemState;
    explicit ChannelControl(SystemState* state, bool group) : mState(state), mIsGroup(group) {}
    bool Live() const;
    static void SendChainOf(const ChannelControl& control);

    SystemState* mState;
    bool mIsGroup;
    int mMixIndex = -1;  // voice (channels) or group slot (groups) in the mixer; -1 while none
    float mVolume = 1, mPitch = 1, mPan = 0, mReverbWet = 0;
    bool mPaused = false, mMute = false;
    Mode mMode = kModeLoopOff | kMode2D;
    Vector mPosition;
    float mMinDistance = 1, mMaxDistance = 10000;
    Dsp* mDsps[8] = {};
    int mNumDsps = 0;
    ChannelCallback mCallback = nullptr;
    void* mUserData = nullptr;
    ChannelGroup* mParent = nullptr;
};

class Channel : public ChannelControl {
public:
    Result setPosition(unsigned int position, TimeUnit unit);
    Result getPosition(unsigned int* position, TimeUnit unit) const;
    // -1 loops for ever, 0 plays once, n plays n + 1 times (while the mode loops).
    Result setLoopCount(int count);
    Result getLoopCount(int* count) const;
    Result setLoopPoints(unsigned int start, TimeUnit startUnit, unsigned int end, TimeUnit endUnit);
    Result setChannelGroup(ChannelGroup* group);
    Result getChannelGroup(ChannelGroup** group) const;
    Result getCurrentSound(Sound** sound) const;
    Result getIndex(int* index) const;

private:
    friend class System;
    friend class ChannelControl;
    friend class ChannelGroup;
    friend class Dsp;
    friend class Sound;
    friend struct SystemState;
    explicit Channel(SystemState* state) : ChannelControl(state, false) {}
    Sound* mSound = nullptr;
    uint32_t mSerial = 0;     // which play of the voice this channel is
    int mLoopCount = -1;
    uint32_t mLoopStart = 0, mLoopEnd = 0;
    uint32_t mPendingPosition = 0, mPendingStamp = 0;  // the last position set, until the mixer took it
    Channel* mNextFree = nullptr;
    StreamReader* mStream = nullptr;  // a stream's play: the reader its voice reads
};

class ChannelGroup : public ChannelControl {
public:
    Result addGroup(ChannelGroup* group, bool propagateDspClock, void* connection);
    Result getNumGroups(int* count) const;
    Result getGroup(int index, ChannelGroup** group) const;
    Result getParentGroup(ChannelGroup** group) const;
    Result getNumChannels(int* count) const;
    Result getChannel(int index, Channel** channel) const;
    Result getName(char* name, int length) const;
    Result release();

private:
    friend class System;
    friend class ChannelControl;
    friend class Channel;
    friend class Dsp;
    friend class Sound;
    friend struct SystemState;
    explicit ChannelGroup(SystemState* state) : ChannelControl(state, true) {}
    char mName[64] = {};
    bool mReleased = false;
};

class Dsp {
public:
    Result setParameterFloat(int index, float value);
    Result getParameterFloat(int index, float* value) const;
    Result setParameterInt(int index, int value);
    Result getParameterInt(int index, int* value) const;
    Result setChannelFormat(uint32_t channelMask, int channelCount, int speakerMode);
    Result getType(DspType* type) const;
    Result setBypass(bool bypass);
    Result release();

private:
    friend class System;
    friend class ChannelControl;
    friend class Channel;
    friend class ChannelGroup;
    friend class Sound;
    friend struct SystemState;
    Dsp(SystemState* state, DspType type, int mixIndex) : mState(state), mType(type), mMixIndex(mixIndex) {}
    SystemState* mState;
    DspType mType;
    int mMixIndex;
    float mParams[8] = {};
    bool mBypass = false;
    ChannelControl* mOwner = nullptr;
};

struct SoundData;

class Sound {
public:
    Result getOpenState(OpenState* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy) const;
    Result getLength(unsigned int* length, TimeUnit unit) const;
    Result getFormat(int* channels, int* bits) const;
    Result getDefaults(float* frequency, int* priority) const;
    // Inclusive end, as read from the file ("smpl" for WAV), or the whole sound.
    Result getLoopPoints(unsigned int* start, TimeUnit startUnit, unsigned int* end, TimeUnit endUnit) const;
    Result setLoopPoints(unsigned int start, TimeUnit startUnit, unsigned int end, TimeUnit endUnit);
    Result setLoopCount(int count);
    Result getLoopCount(int* count) const;
    Result setMode(Mode mode);
    Result getMode(Mode* mode) const;
    Result getNumSyncPoints(int* count) const;
    Result getSyncPointOffset(int index, unsigned int* offset, TimeUnit unit) const;
    Result getNumSubSounds(int* count) const;
    Result getSubSound(int index, Sound** sound);
    Result setUserData(void* userData);
    Result getUserData(void** userData) const;
    Result getSystemObject(System** system) const;
    // Frees the sound once the mixer no longer plays it (voices that play it stop at once).
    Result release();

private:
    friend class System;
    friend class ChannelControl;
    friend class Channel;
    friend class ChannelGroup;
    friend class Dsp;
    friend struct SystemState;
    Sound(SystemState* state) : mState(state) {}
    SystemState* mState;
    SoundData* mData = nullptr;  // decoded frames, owned; set when the open is done
    OpenState mOpenState = kOpenLoading;
    Result mOpenResult = Ok;
    Mode mMode = 0;
    int mLoopCount = -1;
    uint32_t mLoopStart = 0, mLoopEnd = 0;
    void* mUserData = nullptr;
    SoundOpenCallback mOpenCallback = nullptr;
    Sound* mParentSound = nullptr;
    Sound** mSubSounds = nullptr;  // owned array of mNumSubSounds, set when the open is done
    int mNumSubSounds = 0;
    bool mReleased = false;
};

class System {
public:
    // A new system that owns nothing yet; `init` starts its output.
    static Result create(System** system);

    // The bytes decoded sounds may take together; a sound that would exceed it fails with ErrMemory and
    // the system callback gets bit 4. 0 (the default) means 80 MiB.
    Result setMemoryBudget(size_t bytes);
    Result getMemoryUsed(size_t* bytes) const;
    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                         FileSeekCallback seek, void* userData = nullptr);
    Result setCallback(SystemCallback callback, uint32_t mask);
    // Where `update` learns of device changes; null: SDL's device events (the device output only).
    Result setDeviceEventSource(DeviceEventPoll poll, void* userData);
    Result setUserData(void* userData);
    Result getUserData(void** userData) const;
    Result getSoftwareFormat(int* rate, int* channels) const;
    Result getNumDrivers(int* count) const;
    Result getDriverName(int index, char* name, int length) const;
    // maxChannels up to 128; flag 4 (right-handed 3D) is the only 3D convention and the default.
    Result init(int maxChannels, uint32_t flags, const InitSettings* settings = nullptr);
    // Runs what the caller's thread owes: finished opens and their callbacks, decoding (offline), channel
    // ends and sync callbacks, freeing what the mixer let go, and the null output's clock.
    Result update();
    Result release();
    Result getOutput(OutputKind* kind) const;
    // Frames the mixer has produced since `init`, read at any time.
    Result getMixedFrames(uint64_t* frames) const;
    Result mixerSuspend();
    Result mixerResume();

    // Offline and capture outputs: mixes `frames` stereo frames into `out` (interleaved floats).
    Result mixFrames(float* out, int frames);
    // Capture output: writes what was mixed so far to a 32-bit float WAV at `path`.
    Result writeCapture(const char* path);

    Result createSound(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound** sound);
    Result createStream(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound** sound);
    Result playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel);
    // A play set up as `settings` say in one mixer command (invalid values answer ErrInvalidParam, as their
    // setters would).
    Result playSound(Sound* sound, ChannelGroup* group, const PlaySettings& settings, Channel** channel);
    Result createChannelGroup(const char* name, ChannelGroup** group);
    Result getMasterChannelGroup(ChannelGroup** group);
    Result createDSPByType(DspType type, Dsp** dsp);
    Result getChannel(int index, Channel** channel);
    Result getChannelsPlaying(int* channels) const;
    Result setReverbProperties(int instance, const ReverbProperties* properties);
    Result getReverbProperties(int instance, ReverbProperties* properties) const;
    Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                   const Vector* forward, const Vector* up);
    Result get3DListenerAttributes(int listener, Vector* position, Vector* velocity, Vector* forward,
                                   Vector* up) const;

    SystemState* State() const { return mState; }

private:
    System();
    ~System();
    SystemState* mState;
};

// The text of a result ("file not found", ...), for logs.
const char* ResultText(Result result);

// Frees what the device library keeps for the calling thread (its error text and thread-local table). The
// library frees it only for threads it made itself, so an engine thread that made or released a system
// with the device output calls this just before it ends. Nothing else may use the library on that thread
// afterwards.
void ReleaseThreadState();

}  // namespace AudioRuntime
