#pragma once
// Fixtures for the audio runtime's tests: sound files written by libsndfile into memory, and an offline
// system that mixes on the test's thread.

#include "audio/runtime/AudioRuntime.h"
#include "../support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace AudioTest {

using namespace AudioRuntime;
using Bytes = std::vector<uint8_t>;

// A growable file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    Bytes bytes;
    sf_count_t pos = 0;
};

inline SF_VIRTUAL_IO MemoryIo() {
    SF_VIRTUAL_IO io;
    io.get_filelen = [](void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
        f->pos = base + offset;
        return f->pos;
    };
    io.read = [](void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, static_cast<sf_count_t>(f->bytes.size()) - f->pos));
        std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
        f->pos += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        if (f->bytes.size() < static_cast<size_t>(f->pos + count)) f->bytes.resize(static_cast<size_t>(f->pos + count));
        std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<size_t>(count));
        f->pos += count;
        return count;
    };
    io.tell = [](void* u) { return static_cast<MemoryFile*>(u)->pos; };
    return io;
}

// Writes one cue point in the "data" chunk at frame `offset` into the file about to be written.
inline void WriteDataCue(SNDFILE* f, uint32_t offset) {
    SF_CUES cues;
    std::memset(&cues, 0, sizeof cues);
    cues.cue_count = 1;
    cues.cue_points[0].fcc_chunk = 0x61746164;  // "data"
    cues.cue_points[0].sample_offset = offset;
    sf_command(f, SFC_SET_CUE, &cues, sizeof cues);
}

// Encodes interleaved samples into a file of `format` (SF_FORMAT_*); `extra` runs on the open file before
// the samples are written (loops, cues, quality).
inline Bytes Encode(int format, int rate, int channels, const std::vector<float>& samples,
                    const std::function<void(SNDFILE*)>& extra = {}) {
    MemoryFile file;
    SF_VIRTUAL_IO io = MemoryIo();
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return {};
    if (extra) extra(f);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
    return file.bytes;
}

inline Bytes FloatWav(int rate, int channels, const std::vector<float>& samples) {
    return Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, samples);
}

inline std::vector<float> Constant(size_t frames, float value) { return std::vector<float>(frames, value); }

inline std::vector<float> Sine(double hz, int rate, size_t frames, double amplitude = 0.5) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

// An initialised offline system, released at the end of the test.
class Offline {
public:
    Offline() {
        System::create(&system);
        InitSettings settings;
        settings.output = kOutputOffline;
        EXPECT_EQ(system->init(128, 4, &settings), Ok);
    }
    ~Offline() { system->release(); }

    Sound* Load(const Bytes& bytes, Mode mode = kModeLoopOff | kMode2D) {
        CreateSoundExInfo ex;
        ex.length = static_cast<unsigned int>(bytes.size());
        Sound* sound = nullptr;
        EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(bytes.data()), mode | kModeOpenMemory, &ex, &sound), Ok);
        return sound;
    }

    Channel* Play(Sound* sound, ChannelGroup* group = nullptr) {
        Channel* channel = nullptr;
        EXPECT_EQ(system->playSound(sound, group, false, &channel), Ok);
        return channel;
    }

    // `frames` stereo frames, interleaved.
    std::vector<float> Mix(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        EXPECT_EQ(system->mixFrames(out.data(), frames), Ok);
        return out;
    }

    System* system = nullptr;
};

// Root mean square of one channel of interleaved stereo from frame `from` to `to`.
inline double Rms(const std::vector<float>& mix, int channel, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(mix[i * 2 + channel]) * mix[i * 2 + channel];
    return std::sqrt(sum / double(to - from));
}

// The runtime's file callbacks over bytes the test holds: a test's own open callback finds the bytes and
// answers `OpenBytes`; close, read and seek work on what it opened.
using OpenedBytes = std::pair<const Bytes*, size_t>;
inline Result OpenBytes(const Bytes& bytes, unsigned int* size, void** handle) {
    *size = static_cast<unsigned int>(bytes.size());
    *handle = new OpenedBytes(&bytes, 0);
    return Ok;
}
inline Result CloseBytes(void* handle, void*) {
    delete static_cast<OpenedBytes*>(handle);
    return Ok;
}
inline Result ReadBytes(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
    auto* f = static_cast<OpenedBytes*>(handle);
    const size_t n = std::min<size_t>(size, f->first->size() - f->second);
    std::memcpy(buffer, f->first->data() + f->second, n);
    f->second += n;
    *read = static_cast<unsigned int>(n);
    return n < size ? ErrFileEof : Ok;
}
inline Result SeekBytes(void* handle, unsigned int position, void*) {
    static_cast<OpenedBytes*>(handle)->second = position;
    return Ok;
}

using ::ScopedEnv;

}  // namespace AudioTest
