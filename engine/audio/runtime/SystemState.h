#pragma once
// The caller's side of a system: the objects handed out, their parameters, the open sounds, the output and
// the loader thread. Only the caller's thread touches it, apart from the loader's job lists (under their
// lock) and the rings of the mixer.

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Decode.h"
#include "audio/runtime/Mixer.h"

#include "foundation/threads/CriticalSection.h"
#include "platform/posix/PlatformSemaphore.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Thread;

namespace AudioRuntime {

// One open that is still under way: its source and, when done, its result.
struct OpenJob {
    Sound* sound = nullptr;
    ByteSource source;
    std::vector<uint8_t> bytes;  // a copy of a memory sound's bytes
    bool headerOnly = false;
    Result result = Ok;
    std::unique_ptr<SoundData> data;
    std::vector<std::pair<size_t, size_t>> subRanges;  // offset, length of each sub-sound in the bytes
    std::vector<std::unique_ptr<SoundData>> subData;
};

// One play of a stream on the caller's side: the ring the mixer reads and what fills it, in play order
// (loops unrolled as the channel's settings say). Filled and changed under its own lock; the list of
// readers has another, held only to add, remove or copy the list.
struct StreamReader {
    std::mutex lock;
    std::unique_ptr<StreamRing> ring;
    std::shared_ptr<const void> keep;  // the sound's StreamSource, alive while this reads it
    const StreamSource* source = nullptr;
    // Its own copies of the sound's figures: the sound may be freed while the loader still fills this.
    uint32_t frames = 0;
    std::vector<uint32_t> syncPoints;
    std::unique_ptr<StreamDecoder> decoder;
    uint32_t next = 0;  // the sound's next frame to decode
    bool loopOn = false;
    int loopCount = -1;
    uint32_t loopStart = 0, loopEnd = 0;
    size_t bytes = 0;  // counted against the budget

    void Refill();
    void Finish();
};

// `current` after `setMode(requested)`: loop and dimension bits replace their kind; the rest is kept.
inline Mode ModeAfterSet(Mode current, Mode requested) {
    Mode mode = current;
    if (requested & (kModeLoopOff | kModeLoopNormal))
        mode = (mode & ~(kModeLoopOff | kModeLoopNormal)) | (requested & kModeLoopNormal ? kModeLoopNormal : kModeLoopOff);
    if (requested & (kMode2D | kMode3D)) mode = (mode & ~(kMode2D | kMode3D)) | (requested & kMode3D ? kMode3D : kMode2D);
    return mode | (requested & kMode3DLinearSquareRolloff);
}

struct SystemState {
    System* owner = nullptr;
    bool initialised = false;
    OutputKind output = kOutputOffline;
    size_t budget = 0x5000000;
    std::atomic<size_t> used{0};
    FileOpenCallback fileOpen = nullptr;
    FileCloseCallback fileClose = nullptr;
    FileReadCallback fileRead = nullptr;
    FileSeekCallback fileSeek = nullptr;
    void* fileUserData = nullptr;
    SystemCallback callback = nullptr;
    uint32_t callbackMask = 0;
    void* userData = nullptr;
    std::atomic<bool> memoryFailed{false};
    DeviceEventPoll devicePoll = nullptr;
    void* devicePollUserData = nullptr;
    int maxVoices = kMaxVoices;

    std::unique_ptr<Mixer> mixer;
    Channel* voiceOwner[kMaxVoices] = {};
    std::vector<std::unique_ptr<Channel>> channels;
    Channel* freeChannels = nullptr;
    std::vector<Channel*> endedChannels;  // detached, their end callbacks still owed
    uint32_t nextSerial = 0;
    uint32_t nextPositionStamp = 0;
    ChannelGroup* groupSlots[kMaxGroups] = {};
    std::vector<std::unique_ptr<ChannelGroup>> groups;  // owned until the mixer let the slot go
    Dsp* dspSlots[kMaxDsps] = {};
    std::vector<Sound*> sounds;  // every sound not yet freed (released ones wait for the mixer)

    Vector listenerPosition, listenerForward{0, 0, -1}, listenerUp{0, 1, 0};
    ReverbProperties reverb;

    // Non-blocking opens: queued, then finished (on the loader thread or inside update).
    CriticalSection jobLock;
    PlatformSemaphore jobWake;
    std::deque<std::unique_ptr<OpenJob>> jobsQueued;
    std::vector<std::unique_ptr<OpenJob>> jobsDone;
    // Whether either list may hold a job: written under jobLock, read without it so that an update with
    // nothing to open takes no lock.
    std::atomic<bool> jobsPending{false};
    bool loaderQuit = false;
    Thread* loader = nullptr;

    // Streams being played: filled on the loader thread (device) or the caller's (offline, null).
    CriticalSection streamLock;
    std::vector<std::shared_ptr<StreamReader>> streams;
    // The size of `streams`: written under streamLock, read without it so that a refill with no stream takes
    // no lock.
    std::atomic<size_t> streamCount{0};

    // Outputs.
    uint32_t device = 0;
    bool suspended = false;
    std::vector<float> captured;
    std::string capturePath;
    // A capture named by VH_AUDIO_CAPTURE_PATH keeps time itself, as the null output does, since no caller
    // pulls its frames.
    bool captureClocked = false;
    uint64_t nullClockCycles = 0;
    double nullFramesOwed = 0;
    std::vector<float> scratch;

    void Send(const Command& command);
    void SendControl(const ChannelControl& control, CommandOp op, float f0 = 0, int arg = 0, uint32_t u0 = 0);
    void DetachChannel(Channel* channel, bool stopInMixer);
    Result Decode(OpenJob& job);
    Result DecodeOne(const ByteSource& source, bool headerOnly, bool stream, std::unique_ptr<SoundData>& out);
    void FreeSound(Sound* sound);
    void FinishOpen(OpenJob& job);
    void HandleEvents();
    void PollDevices();
    void RunLoader();
    // A reader for `channel`'s play from `frame`, with its loop settings; null when the budget is spent.
    StreamReader* NewStream(const Channel& channel, uint32_t frame);
    // After a change of a stream channel's position or loop settings: the play goes on from a new reader.
    void RestartStream(Channel& channel, bool atPosition, uint32_t frame, uint32_t stamp);
    void RefillStreams();
    bool MixerOnCallerThread() const { return output != kOutputDevice; }
    float GroupAudibility(const ChannelGroup* group) const;
    // Voices that a play would take without stealing: free ones and those whose play ended in the mixer.
    int FreeVoices() const;
    // The lowest audibility of the voices that play (what a steal would take); 0 when one is free.
    float QuietestAudibility() const;
};

}  // namespace AudioRuntime
