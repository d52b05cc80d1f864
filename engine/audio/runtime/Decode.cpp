#include "audio/runtime/Decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace AudioRuntime {

namespace {

constexpr int kMinChannels = 1, kMaxChannels = 8;
constexpr int kMinRate = 8000, kMaxRate = 192000;

// A readable, seekable view of the source that libsndfile's virtual I/O reads through.
class Reader {
public:
    explicit Reader(const ByteSource& source) : mSource(source) {}
    ~Reader() {
        if (mHandle && mSource.close) {
            mSource.close(mHandle, mSource.userData);
        }
    }

    Result Open() {
        if (mSource.memory) {
            mSize = mSource.memorySize;
            return Ok;
        }
        // The runtime opens nothing by itself: without callbacks no name can be found.
        if (!mSource.open || !mSource.read) {
            return ErrFileNotFound;
        }
        unsigned int size = 0;
        const Result result = mSource.open(mSource.name.c_str(), &size, &mHandle, mSource.userData);
        if (result != Ok) {
            mHandle = nullptr;
            return result == ErrFileNotFound ? ErrFileNotFound : ErrFileBad;
        }
        mSize = size;
        mCallbackPos = 0;
        return Ok;
    }

    size_t Size() const { return mSize; }
    size_t Tell() const { return mPos; }
    void SeekTo(size_t pos) { mPos = std::min(pos, mSize); }

    // Reads up to `count` bytes at the current position; answers how many arrived.
    size_t Read(void* buffer, size_t count) {
        count = std::min(count, mSize - mPos);
        if (count == 0) {
            return 0;
        }
        if (mSource.memory) {
            std::memcpy(buffer, mSource.memory + mPos, count);
            mPos += count;
            return count;
        }
        if (mCallbackPos != mPos) {
            if (!mSource.seek || mSource.seek(mHandle, static_cast<unsigned int>(mPos), mSource.userData) != Ok) {
                return 0;
            }
            mCallbackPos = mPos;
        }
        unsigned int got = 0;
        const Result result = mSource.read(mHandle, buffer, static_cast<unsigned int>(count), &got, mSource.userData);
        if (result != Ok && result != ErrFileEof) {
            got = 0;
        }
        got = std::min<unsigned int>(got, static_cast<unsigned int>(count));
        mPos += got;
        mCallbackPos += got;
        return got;
    }

    bool ReadAt(size_t pos, void* buffer, size_t count) {
        SeekTo(pos);
        return pos + count <= mSize && Read(buffer, count) == count;
    }

private:
    const ByteSource& mSource;
    void* mHandle = nullptr;
    size_t mSize = 0, mPos = 0, mCallbackPos = 0;
};

sf_count_t VioLength(void* user) { return static_cast<sf_count_t>(static_cast<Reader*>(user)->Size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    Reader* reader = static_cast<Reader*>(user);
    sf_count_t base = whence == SEEK_CUR ? static_cast<sf_count_t>(reader->Tell())
                    : whence == SEEK_END ? static_cast<sf_count_t>(reader->Size()) : 0;
    const sf_count_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    reader->SeekTo(static_cast<size_t>(target));
    return static_cast<sf_count_t>(reader->Tell());
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    return count <= 0 ? 0 : static_cast<sf_count_t>(static_cast<Reader*>(user)->Read(ptr, static_cast<size_t>(count)));
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<sf_count_t>(static_cast<Reader*>(user)->Tell()); }

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct WavMarkers {
    bool isWav = false;
    bool hasLoop = false;
    uint32_t loopStart = 0, loopEnd = 0;
    std::vector<uint32_t> cues;
};

// Walks a RIFF file's chunks: the sizes must stay inside the file. Reads the first loop of "smpl"
// (inclusive end) and the sample offsets of "cue ".
Result ReadWavMarkers(Reader& reader, WavMarkers& markers) {
    uint8_t header[12];
    if (!reader.ReadAt(0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return Ok;  // not a WAV: libsndfile decides
    }
    markers.isWav = true;
    const uint64_t riffEnd = 8ull + Le32(header + 4);
    // A pad byte after the last chunk may be missing from the file.
    if (riffEnd > reader.Size() + 1 || riffEnd < 12) {
        return ErrFileBad;
    }
    const uint64_t end = std::min<uint64_t>(riffEnd, reader.Size());
    uint64_t pos = 12;
    while (pos + 8 <= end) {
        uint8_t chunk[8];
        if (!reader.ReadAt(pos, chunk, 8)) {
            return ErrFileBad;
        }
        const uint64_t size = Le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (body + size > end) {
            return ErrFileBad;
        }
        if (std::memcmp(chunk, "smpl", 4) == 0 && size >= 36 + 24) {
            uint8_t loop[36 + 24];
            if (!reader.ReadAt(body, loop, sizeof loop)) {
                return ErrFileBad;
            }
            if (Le32(loop + 28) > 0) {
                markers.hasLoop = true;
                markers.loopStart = Le32(loop + 36 + 8);
                markers.loopEnd = Le32(loop + 36 + 12);
            }
        } else if (std::memcmp(chunk, "cue ", 4) == 0 && size >= 4) {
            uint8_t count[4];
            if (!reader.ReadAt(body, count, 4)) {
                return ErrFileBad;
            }
            const uint64_t points = std::min<uint64_t>(Le32(count), (size - 4) / 24);
            for (uint64_t i = 0; i < points && i < 1024; ++i) {
                uint8_t point[24];
                if (!reader.ReadAt(body + 4 + i * 24, point, sizeof point)) {
                    return ErrFileBad;
                }
                markers.cues.push_back(Le32(point + 20));
            }
        }
        pos = body + size + (size & 1);
    }
    return Ok;
}

// Even channels to the left, odd ones to the right, each side averaged.
void MixDown(const float* in, int channels, sf_count_t frames, float* dest) {
    const int leftCount = (channels + 1) / 2, rightCount = channels / 2;
    for (sf_count_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            (c % 2 ? r : l) += in[static_cast<size_t>(f) * channels + c];
        }
        dest[f * 2] = l / leftCount;
        dest[f * 2 + 1] = r / rightCount;
    }
}

}  // namespace

struct StreamDecoder::Impl {
    ByteSource source;
    std::unique_ptr<Reader> reader;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::vector<float> block;
    // How a seek lands exactly: libsndfile's own seek (WAV, AIFF, FLAC, Ogg Vorbis); that seek a fixed
    // number of frames early, the frames between decoded and dropped (MP3); or decoding on from where the
    // read is, from the start when the frame lies behind it (Ogg Opus, whose seeks land on wrong samples
    // after some pages, for good, however early they start).
    enum class SeekMode { Direct, Early, FromStart } seekMode = SeekMode::Direct;
    uint32_t preroll = 0;   // Early: the frames decoded and dropped before the one asked for
    uint64_t position = 0;  // the next frame a read gives
    ~Impl() {
        if (file) sf_close(file);
    }
};

StreamDecoder::~StreamDecoder() = default;

Result StreamDecoder::Open(const ByteSource& source, std::unique_ptr<StreamDecoder>& out) {
    std::unique_ptr<StreamDecoder> decoder(new StreamDecoder());
    decoder->mImpl = std::make_unique<Impl>();
    Impl& impl = *decoder->mImpl;
    impl.source = source;
    impl.reader = std::make_unique<Reader>(impl.source);
    if (const Result opened = impl.reader->Open(); opened != Ok) {
        return opened;
    }
    static SF_VIRTUAL_IO io{&VioLength, &VioSeek, &VioRead, &VioWrite, &VioTell};
    impl.file = sf_open_virtual(&io, SFM_READ, &impl.info, impl.reader.get());
    if (!impl.file || impl.info.channels < kMinChannels || impl.info.channels > kMaxChannels) {
        return ErrFileBad;
    }
    if ((impl.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // An MP3 frame's data may begin in the frames before it (the bit reservoir) and its output overlaps
        // the previous frame's: started right at the frame asked for, the decoder gives wrong samples for
        // the first few thousand. Thirty-two frames earlier (1152 samples a frame from 32 kHz up, 576
        // below) it has rebuilt its state by then.
        impl.seekMode = Impl::SeekMode::Early;
        impl.preroll = 32 * (impl.info.samplerate >= 32000 ? 1152 : 576);
    } else if ((impl.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        impl.seekMode = Impl::SeekMode::FromStart;
    }
    if (impl.info.channels > 2 || impl.seekMode != Impl::SeekMode::Direct) {
        impl.block.resize(static_cast<size_t>(4096) * impl.info.channels);
    }
    out = std::move(decoder);
    return Ok;
}

bool StreamDecoder::Seek(uint32_t frame) {
    Impl& impl = *mImpl;
    uint64_t from = impl.seekMode == Impl::SeekMode::Early ? frame - std::min(frame, impl.preroll)
                    : impl.seekMode == Impl::SeekMode::FromStart ? 0
                                                                  : frame;
    if (impl.seekMode == Impl::SeekMode::FromStart && impl.position <= frame) {
        from = impl.position;  // read on
    } else if (sf_seek(impl.file, static_cast<sf_count_t>(from), SEEK_SET) != static_cast<sf_count_t>(from)) {
        return false;
    }
    impl.position = from;
    while (impl.position < frame) {
        const sf_count_t want = static_cast<sf_count_t>(std::min<uint64_t>(frame - impl.position, 4096));
        const sf_count_t got = sf_readf_float(impl.file, impl.block.data(), want);
        if (got <= 0) {
            return false;
        }
        impl.position += static_cast<uint64_t>(got);
    }
    return true;
}

uint32_t StreamDecoder::Read(float* out, uint32_t frames) {
    Impl& impl = *mImpl;
    if (impl.info.channels <= 2) {
        const sf_count_t got = sf_readf_float(impl.file, out, frames);
        if (got <= 0) return 0;
        impl.position += static_cast<uint64_t>(got);
        return static_cast<uint32_t>(got);
    }
    const sf_count_t got = sf_readf_float(impl.file, impl.block.data(), std::min<uint32_t>(frames, 4096));
    if (got <= 0) return 0;
    impl.position += static_cast<uint64_t>(got);
    MixDown(impl.block.data(), impl.info.channels, got, out);
    return static_cast<uint32_t>(got);
}

Result DecodeSound(const ByteSource& source, size_t budgetLeft, bool headerOnly, std::unique_ptr<SoundData>& out) {
    Reader reader(source);
    if (const Result opened = reader.Open(); opened != Ok) {
        return opened;
    }
    WavMarkers markers;
    if (ReadWavMarkers(reader, markers) != Ok) {
        return ErrFileBad;
    }
    reader.SeekTo(0);
    SF_VIRTUAL_IO io{&VioLength, &VioSeek, &VioRead, &VioWrite, &VioTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (!file) {
        return ErrFileBad;
    }
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    if (info.channels < kMinChannels || info.channels > kMaxChannels || info.samplerate < kMinRate ||
        info.samplerate > kMaxRate || info.frames <= 0 || info.frames > 0x7FFFFFFF) {
        return ErrFileBad;
    }
    auto data = std::make_unique<SoundData>();
    data->fileChannels = info.channels;
    data->channels = std::min(info.channels, 2);
    data->rate = info.samplerate;
    data->frames = static_cast<uint32_t>(info.frames);
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: data->bits = 8; break;
    case SF_FORMAT_PCM_24: data->bits = 24; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: data->bits = 32; break;
    default: data->bits = 16; break;
    }
    if (!headerOnly) {
        const uint64_t bytes = static_cast<uint64_t>(data->frames) * data->channels * sizeof(float);
        if (bytes > budgetLeft) {
            return ErrMemory;
        }
        data->samples.resize(static_cast<size_t>(data->frames) * data->channels);
        constexpr int kBlock = 4096;
        std::vector<float> block(info.channels > 2 ? static_cast<size_t>(kBlock) * info.channels : 0);
        uint32_t done = 0;
        while (done < data->frames) {
            float* dest = &data->samples[static_cast<size_t>(done) * data->channels];
            const bool direct = info.channels <= 2;
            const sf_count_t want = direct ? data->frames - done : std::min<sf_count_t>(kBlock, data->frames - done);
            const sf_count_t got = sf_readf_float(file, direct ? dest : block.data(), want);
            if (got <= 0) {
                break;
            }
            if (!direct) {
                MixDown(block.data(), info.channels, got, dest);
            }
            done += static_cast<uint32_t>(got);
        }
        if (done == 0) {
            return ErrFileBad;
        }
        // A file shorter than its header says keeps what it holds.
        data->frames = done;
        data->samples.resize(static_cast<size_t>(done) * data->channels);
        data->samples.shrink_to_fit();
        data->bytes = data->samples.size() * sizeof(float);
    }
    data->loopStart = 0;
    data->loopEnd = data->frames - 1;
    if (markers.hasLoop) {
        if (markers.loopStart <= markers.loopEnd && markers.loopEnd < data->frames) {
            data->loopStart = markers.loopStart;
            data->loopEnd = markers.loopEnd;
        }
    } else if (!markers.isWav) {
        SF_INSTRUMENT instrument;
        std::memset(&instrument, 0, sizeof instrument);
        if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
            instrument.loop_count > 0 && instrument.loops[0].end > instrument.loops[0].start &&
            instrument.loops[0].end <= data->frames) {
            data->loopStart = instrument.loops[0].start;
            data->loopEnd = instrument.loops[0].end - 1;  // libsndfile's end is one past the loop
        }
    }
    for (uint32_t cue : markers.cues) {
        if (cue < data->frames) {
            data->syncPoints.push_back(cue);
        }
    }
    std::sort(data->syncPoints.begin(), data->syncPoints.end());
    out = std::move(data);
    return Ok;
}

}  // namespace AudioRuntime
