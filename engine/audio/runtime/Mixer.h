#pragma once
// The mixer: its own copy of every voice, group and DSP, changed only by the commands it drains at the start
// of each block, and the figures it publishes back (positions, audibility, ends, sync crossings). It runs on
// exactly one thread at a time (the device callback, or the caller of an offline mix) and there it takes no
// lock, allocates nothing and calls no engine code.

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Dsp.h"
#include "audio/runtime/Ring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace AudioRuntime {

// Decoded frames of one sound: 32-bit float, one or two channels interleaved, at the sound's own rate.
struct SoundData {
    std::vector<float> samples;
    uint32_t frames = 0;
    int channels = 1;      // as mixed: 1 or 2 (files with more are mixed down to two)
    int fileChannels = 1;  // as stored in the file
    int bits = 16;
    int rate = 48000;
    uint32_t loopStart = 0, loopEnd = 0;  // inclusive end; the whole sound when the file names no loop
    std::vector<uint32_t> syncPoints;     // PCM offsets, ascending
    size_t bytes = 0;                     // counted against the system's budget
    // A stream holds no samples: each play reads the file anew through a ring (`StreamRing`).
    bool stream = false;
    std::shared_ptr<const void> streamSource;  // what a stream's readers open (a `StreamSource`)
};

// One play of a stream: the frames in the order the voice plays them (loops already unrolled), written by
// the stream's reader on the caller's or the loader thread, read by the mixer. Frame v of the play lies in
// slot v & mask; the reader writes only slots the mixer has consumed, the mixer reads only written ones.
struct StreamRing {
    int channels = 1;
    uint64_t capacity = 0, mask = 0;
    // Left unset until written: nothing reads a slot before the reader wrote it.
    std::unique_ptr<float[]> samples;     // capacity x channels
    std::unique_ptr<uint32_t[]> source;   // the sound's frame each slot holds (for positions)
    std::unique_ptr<int16_t[]> sync;      // the sync point a slot's frame is, or -1
    std::atomic<uint64_t> written{0};   // frames of the play written so far (the reader)
    std::atomic<uint64_t> consumed{0};  // frames the mixer no longer needs
    std::atomic<bool> finished{false};  // the play has no frames past `written` (the reader)
};

constexpr int kMaxGroups = 128;
constexpr int kMaxDsps = 512;
constexpr int kMaxDspsPerControl = 8;
constexpr int kMasterGroup = 0;
// VoiceStart carries the play's mode in u[1]; this bit of it says the play starts paused.
constexpr uint32_t kStartPausedBit = 0x80000000u;
// A stereo block holds its left frames, then its right ones from here on. The gap past a side's frames
// keeps the sides of one block, and successive blocks, off the same offsets within 4 KiB pages, where
// loads would wait on unrelated stores.
constexpr int kSideStride = kDeviceBlockFrames + 16;

enum class CommandOp : uint8_t {
    VoiceStart, VoiceStop, Volume, Pitch, Pan, Paused, Mute, Mode, LoopCount, LoopPoints, Position,
    Position3D, MinMax3D, ReverbWet, Parent, DspSlot, GroupCreate, GroupRelease, DspCreate, DspParam,
    DspBypass, DspRelease, SoundRelease, Listener, Reverb, StreamSwap
};

struct Command {
    CommandOp op;
    bool group = false;  // the target index is a group's, not a voice's
    int32_t index = 0;
    int32_t arg = 0;
    uint32_t u[2] = {0, 0};
    float f[4] = {0, 0, 0, 0};
    int32_t arg2 = 0;  // VoiceStart: the loop count
    const void* ptr = nullptr;
    StreamRing* stream = nullptr;  // VoiceStart and StreamSwap of a stream
};

enum class EventType : uint8_t { VoiceEnded, SyncPoint, SoundFreed, GroupFreed, DspFreed, StreamFreed };

struct Event {
    EventType type;
    int32_t index = 0;
    uint32_t serial = 0;
    uint32_t value = 0;
    const void* ptr = nullptr;
};

// What the mixer publishes per voice for the caller's thread to read at any time.
struct VoicePublished {
    std::atomic<uint32_t> serial{0};         // the play these figures belong to
    std::atomic<uint32_t> position{0};       // source frame
    std::atomic<uint32_t> positionStamp{0};  // the last position command the mixer applied
    std::atomic<uint32_t> endedSerial{0};    // the last play that ended in the mixer
    std::atomic<float> audibility{0};
};

class Mixer {
public:
    Mixer();

    // Mixes `frames` stereo frames into `out` (interleaved), after applying every queued command.
    void Render(float* out, int frames);
    // Applies every queued command without mixing (the caller's thread, when it owns the mixer).
    void DrainCommands();

    SpscRing<Command> commands{1 << 13};
    SpscRing<Event> events{1 << 12};
    VoicePublished published[kMaxVoices];
    // Frames mixed so far; the null output and tests read it.
    std::atomic<uint64_t> framesMixed{0};

private:
    struct Ramp {
        float current = 0, target = 0, step = 0;
        int left = 0;
        void Set(float value, bool immediate);
        float Next() {
            if (left > 0) {
                current = --left == 0 ? target : current + step;
            }
            return current;
        }
    };
    struct Voice {
        const SoundData* data = nullptr;
        StreamRing* stream = nullptr;  // a stream's play: the frames come from here
        bool active = false, paused = false, mute = false, is3D = false, loopOn = false;
        uint32_t serial = 0;
        uint64_t phase = 0;  // 32.32 fixed point, source frames
        float volume = 1, pitch = 1, pan = 0, reverbWet = 0;
        uint32_t mode = kModeLoopOff;
        int loopCount = -1;
        uint32_t loopStart = 0, loopEnd = 0;
        // The phase came back from the loop's end: the frame played before the loop's start is its last
        // frame, not the one before it in the sound. Cleared when the position or the loop points are set.
        bool wrapped = false;
        int group = kMasterGroup;
        Vector position;
        float minDistance = 1, maxDistance = 10000;
        int16_t dsps[kMaxDspsPerControl] = {};
        int numDsps = 0;
        Ramp left, right;
        bool fresh = true;  // the first block ramps up from silence
    };
    struct Group {
        bool used = false, paused = false, mute = false;
        int parent = -1, depth = 0;
        float volume = 1, pan = 0;
        int16_t dsps[kMaxDspsPerControl] = {};
        int numDsps = 0;
        Ramp gain;
        float* buffer = nullptr;
    };
    struct DspState {
        bool used = false, bypass = false;
        DspType type = kDspLowPass;
        float params[8] = {};
        Biquad filter;
    };

    void Apply(const Command& command);
    void MixBlock(float* out, int frames);
    void MixVoice(int index, Voice& voice, int frames);
    int ResampleStream(int index, Voice& voice, uint64_t phaseStep, int frames, float* outL, float* outR, bool* ended);
    void DropStream(Voice& voice);
    void RunDsps(const int16_t* dsps, int count, float* buffer, int frames);
    void VoiceGains(const Voice& voice, float* left, float* right, float* gain) const;
    bool GroupPaused(int group) const;
    float GroupGain(int group) const;
    void ComputeDepths();
    void EndVoice(int index, Voice& voice);
    void Post(const Event& event) { events.Push(event); }

    Voice mVoices[kMaxVoices];
    Group mGroups[kMaxGroups];
    DspState mDsps[kMaxDsps];
    // The blocks the mix works in, cut from one arena on cache-line boundaries: a submix per group, a
    // voice's block through its DSPs, the reverb send (each two sides kSideStride apart), and one voice's
    // block before its gains (one buffer per side).
    std::vector<float> mArena;
    float* mVoiceBuffer = nullptr;
    float* mReverbBuffer = nullptr;
    float* mResampled[2] = {nullptr, nullptr};
    std::vector<float> mGather[4];     // the four neighbours of each frame of a run
    std::vector<int32_t> mFractions;   // and its fraction, 24 bits
    int mGroupOrder[kMaxGroups];  // used groups, deepest first
    int mNumOrdered = 0;
    Vector mListenerPosition, mListenerForward{0, 0, -1}, mListenerUp{0, 1, 0};
    ReverbProperties mReverbProperties;
    Reverb mReverb;
    bool mReverbActive = false;
    bool mReverbSet = false;  // `setReverbProperties` has been called: until then voices send nothing
    bool mAvx2 = false;  // the processor runs the eight-lane kernels
};

}  // namespace AudioRuntime
