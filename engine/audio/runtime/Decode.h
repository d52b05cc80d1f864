#pragma once
// Reads a sound file (WAV with its "smpl" loop and "cue " sync points, AIFF, FLAC, Ogg Vorbis, Opus, MP3)
// from memory or through the file callbacks into floats at the sound's own rate. Sizes taken from the
// file are checked before anything is allocated by them.

#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Mixer.h"

#include <memory>
#include <string>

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

// What `budgetLeft` allows is checked against frames x channels x 4 before the samples are allocated:
// more fails with ErrMemory. `headerOnly` reads the format, length, loop and sync points and decodes
// nothing. On Ok, `out` holds the sound.
Result DecodeSound(const ByteSource& source, size_t budgetLeft, bool headerOnly, std::unique_ptr<SoundData>& out);

}  // namespace AudioRuntime
