#pragma once
// Reads a sound file (WAV with its "smpl" loop and "cue " sync points, AIFF, FLAC, Ogg Vorbis, Opus, MP3)
// from memory or through the file callbacks into floats at the sound's own rate. Sizes taken from the
// file are checked before anything is allocated by them.

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Mixer.h"

#include <memory>
#include <string>
#include <vector>

namespace AudioRuntime {

// Where the bytes come from: a block in memory, read only inside it, or the registered file callbacks.
struct ByteSource {
    const uint8_t* memory = nullptr;
    size_t memorySize = 0;
    std::string name;  // with callbacks
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
    void* userData = nullptr;
};

// What a stream's readers open: the source, and a copy of a memory stream's bytes it points into.
struct StreamSource {
    ByteSource source;
    std::vector<uint8_t> bytes;
};

// Reads one play of a stream in blocks: its own open of the source, its own decoder.
class StreamDecoder {
public:
    ~StreamDecoder();
    static Result Open(const ByteSource& source, std::unique_ptr<StreamDecoder>& out);
    bool Seek(uint32_t frame);
    // Up to `frames` frames of one or two channels (more are mixed down); 0 at the end or on a failed read.
    uint32_t Read(float* out, uint32_t frames);

private:
    StreamDecoder() = default;
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// What `budgetLeft` allows is checked against frames x channels x 4 before the samples are allocated:
// more fails with ErrMemory. `headerOnly` reads the format, length, loop and sync points and decodes
// nothing. On Ok, `out` holds the sound.
Result DecodeSound(const ByteSource& source, size_t budgetLeft, bool headerOnly, std::unique_ptr<SoundData>& out);

}  // namespace AudioRuntime
