#include "animation/CompressedTimeKeys.h"

#include <bit>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "animation/KeyframedValueSerializer.h"
#include "stream/MetaStream.h"

const float CompressedTimeKeys::kFirstTime = std::bit_cast<float>(0xBD088889u);
const float CompressedTimeKeys::kFirstDelta = std::bit_cast<float>(0x3D088889u);
const float CompressedTimeKeys::kMaxBounds[7] = {0.1f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 2.0f};

namespace {

// Where a stream of no bytes points: never read (every read of it is past its end).
const uint8_t kNoBytes[4] = {};

}  // namespace

bool ReadCompressedStreamSize(MetaStream& stream, uint32_t& size) {
    size = 0;
    uint8_t small = 0;
    if (stream.GetBytesLeftToRead() < 1) return false;
    stream.serialize_uint8(small);
    if (small != 255) {
        size = small;
        return true;
    }
    uint16_t large = 0;
    if (stream.GetBytesLeftToRead() < 2) return false;
    stream.serialize_uint16(large);
    size = large;
    return true;
}

const uint8_t* ReadCompressedStreamBytes(AnimationValueSerializeContext& context, uint32_t& size) {
    MetaStream* stream = context.mpStream;
    uint32_t stored = 0;
    size = 0;
    if (stream == nullptr || !ReadCompressedStreamSize(*stream, stored)) return nullptr;
    if (stored == 0) return kNoBytes;
    // The count is held to what the stream holds before any storage is taken for it.
    if (stream->GetBytesLeftToRead() < stored) return nullptr;
    auto* bytes = static_cast<uint8_t*>(context.Allocate(static_cast<int>(stored)));
    if (bytes == nullptr) return nullptr;
    if (stream->ReadData(bytes, stored) != stored) return nullptr;
    size = stored;
    return bytes;
}

CompressedTimeKeys::CompressedTimeKeys(const CompressedTimeKeys& other) { *this = other; }

CompressedTimeKeys& CompressedTimeKeys::operator=(const CompressedTimeKeys& other) {
    if (this == &other) return *this;
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(static_cast<int>(other.mBitBuffer.GetPosition()));
    mPrevTime = other.mPrevTime;
    mNextTime = other.mNextTime;
    mDelta = other.mDelta;
    mSampleIndex = other.mSampleIndex;
    mDeltaBound = other.mDeltaBound;
    mDeltaBits = other.mDeltaBits;
    mBlockSamplesLeft = other.mBlockSamplesLeft;
    mbRelative = other.mbRelative;
    mbDamaged = other.mbDamaged;
    mDeltaWidthBits = other.mDeltaWidthBits;
    mCountWidthBits = other.mCountWidthBits;
    mBoundWidthBits = other.mBoundWidthBits;
    mBoundIndex = other.mBoundIndex;
    mpSeek.reset();
    mSeekCount = 0;
    mSeekSamples = other.mSeekSamples;
    if (other.mSeekCount > 0) {
        mpSeek.reset(new (std::nothrow) Position[other.mSeekCount]);
        if (mpSeek) {
            for (int i = 0; i < other.mSeekCount; ++i) mpSeek[i] = other.mpSeek[i];
            mSeekCount = other.mSeekCount;
        }
    }
    return *this;
}

int CompressedTimeKeys::SerializeIn(AnimationValueSerializeContext& context) {
    uint32_t size = 0;
    const uint8_t* bytes = ReadCompressedStreamBytes(context, size);
    if (bytes == nullptr) {
        SetStream(nullptr, 0);
        return 0;
    }
    SetStream(bytes, size);
    return 1;
}

void CompressedTimeKeys::SetStream(const uint8_t* bytes, uint32_t size) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(bytes), bytes != nullptr ? size : 0);
    mBitBuffer.ClearError();
    mBitBuffer.SetPosition(0);
    mbDamaged = false;
    mpSeek.reset();
    mSeekCount = 0;
    const uint32_t header = Read(kHeaderBits);
    mDeltaWidthBits = static_cast<uint8_t>(header & 7u);
    mCountWidthBits = static_cast<uint8_t>((header >> 3 & 7u) + 1);
    mBoundWidthBits = static_cast<uint8_t>(header >> 6 & 15u);
    mBoundIndex = static_cast<uint8_t>(header >> 10 & 7u);
    Restart();
}

uint32_t CompressedTimeKeys::Read(uint32_t width) {
    const uint32_t value = mBitBuffer.ReadBits(width);
    if (mBitBuffer.HasError()) mbDamaged = true;
    return value;
}

void CompressedTimeKeys::Initialize() {
    mSampleIndex = -1;
    mDelta = kFirstDelta;
    mBitBuffer.SetPosition(kHeaderBits);
    mBlockSamplesLeft = 1;
    mNextTime = kFirstTime;
    mPrevTime = kFirstTime;
}

void CompressedTimeKeys::Restart() {
    Initialize();
    Advance(1);
    mPrevTime = mNextTime;
}

void CompressedTimeKeys::ReadBlockHeader() {
    mbRelative = Read(1) != 0;
    mDeltaBits = static_cast<uint8_t>(Read(mDeltaWidthBits));
    mBlockSamplesLeft = static_cast<uint8_t>(Read(mCountWidthBits));
    if (mDeltaBits == 0) return;
    if (mBoundIndex == 7) {
        mDeltaBound = std::bit_cast<float>(Read(32));
    } else {
        mDeltaBound = DecompressBounds(Read(mBoundWidthBits), mBoundWidthBits, kMaxBounds[mBoundIndex]);
    }
}

void CompressedTimeKeys::Advance(int count) {
    ++mSampleIndex;
    if (mSampleIndex >= count) return;
    // The 8-bit counter: a block of N = 0 runs 256 samples.
    if (--mBlockSamplesLeft == 0) ReadBlockHeader();
    float v = 0.0f;
    if (mDeltaBits > 32) {
        // No such code fits the reader: the delta decodes as 0 and the track is damaged.
        mbDamaged = true;
    } else if (mDeltaBits != 0) {
        v = DecompressSample(Read(mDeltaBits), mDeltaBits, mDeltaBound, mbRelative);
    }
    if (mbRelative) v += mDelta;
    mDelta = v;
    mNextTime += v;
}

float CompressedTimeKeys::DecompressSample(uint32_t code, int bits, float bound, bool relative) {
    if (bits <= 0 || bits > 32) return 0.0f;
    const uint32_t m = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    const float s = relative ? 2.0f * bound : bound;
    const float o = relative ? -bound : 0.0f;
    return static_cast<float>(code & m) / static_cast<float>(m) * s + o;
}

CompressedTimeKeys::Position CompressedTimeKeys::Save() const {
    return {mPrevTime,   mNextTime, mDelta, mDeltaBound, mSampleIndex, mBitBuffer.GetPosition(), mDeltaBits,
            mBlockSamplesLeft, mbRelative};
}

void CompressedTimeKeys::Restore(const Position& p) {
    mPrevTime = p.mPrevTime;
    mNextTime = p.mNextTime;
    mDelta = p.mDelta;
    mDeltaBound = p.mDeltaBound;
    mSampleIndex = p.mSampleIndex;
    mBitBuffer.SetPosition(static_cast<int>(p.mBitPosition));
    mDeltaBits = p.mDeltaBits;
    mBlockSamplesLeft = p.mBlockSamplesLeft;
    mbRelative = p.mbRelative;
}

int CompressedTimeKeys::SetTime(float time, int count, float& t0, float& t1) {
    // A far jump starts from the last seek position whose interval starts before the time: with times that
    // never fall, decoding from the first sample passes it too.
    // Forward, only a time past the next seek position but one is worth the search: nearer times are
    // reached by decoding on.
    const int ahead = (mSampleIndex + 1) / kSeekStep + 1;
    const bool far = ahead < mSeekCount && mpSeek[ahead].mPrevTime < time;
    if (mSeekCount > 0 && count == mSeekSamples && (mPrevTime > time || far)) {
        int lo = 0, hi = mSeekCount;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (mpSeek[mid].mPrevTime < time) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo > 0 && (mPrevTime > time || mpSeek[lo - 1].mSampleIndex > mSampleIndex)) Restore(mpSeek[lo - 1]);
    }
    if (mPrevTime > time) {
        if (mSampleIndex > 0) Restart();
        if (mPrevTime >= time) {
            t0 = mPrevTime;
            t1 = mNextTime;
            return 0;
        }
    }
    while (mSampleIndex < count && (time < mPrevTime || time > mNextTime)) {
        mPrevTime = mNextTime;
        Advance(count);
    }
    t0 = mPrevTime;
    t1 = mNextTime;
    return mSampleIndex - 1 > 0 ? mSampleIndex - 1 : 0;
}

void CompressedTimeKeys::GetSampleTimes(float* out, int count) {
    Initialize();
    for (int i = 0; i < count; ++i) {
        Advance(count);
        out[i] = mNextTime + 0.000001f;
    }
}

bool CompressedTimeKeys::Validate(int count) {
    mpSeek.reset();
    mSeekCount = 0;
    if (count <= 0) {
        // No sample is ever read: what the stream's first sample read ahead of it found is no damage.
        mbDamaged = false;
        return true;
    }
    const bool before = mbDamaged;
    const int positions = count / kSeekStep;
    std::unique_ptr<Position[]> seek(positions > 0 ? new (std::nothrow) Position[positions] : nullptr);
    bool rising = true;
    Initialize();
    for (int i = 0; i < count; ++i) {
        const float previous = mNextTime;
        Advance(count);
        if (i > 0 && !(mNextTime >= previous)) rising = false;
        if (seek && (i + 1) % kSeekStep == 0) {
            seek[i / kSeekStep] = Save();
            seek[i / kSeekStep].mPrevTime = previous;
        }
    }
    const bool ok = !mbDamaged;
    mbDamaged = before || mbDamaged;
    if (ok && rising && seek) {
        mpSeek = std::move(seek);
        mSeekCount = positions;
        mSeekSamples = count;
    }
    Restart();
    return ok;
}
