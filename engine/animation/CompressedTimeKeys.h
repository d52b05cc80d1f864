#pragma once

#include <cstdint>
#include <memory>

#include "animation/BitBuffer.h"

struct AnimationValueSerializeContext;
class MetaStream;

// The time track of a compressed key stream: the key times stored as bit-packed deltas in blocks, decoded
// one sample at a time as playback moves forward.
//
// Stream layout (bit i is bit i mod 8 of byte i / 8). A 13-bit header: bits 0-2 Wd (width of a block's
// delta-width field), 3-5 Wn - 1 (width of a block's sample-count field), 6-9 Wb (width of a bound code),
// 10-12 the bound table index (0-6 an entry of kMaxBounds, 7 a raw float bound per block). Then blocks: a
// relative flag (1 bit), the delta width D (Wd bits), the sample count N (Wn bits; 0 means 256), the bound
// when D != 0 (a raw float or a Wb-bit code), and N codes of D bits each. A code c decodes to
// c / (2^D - 1) * B for an absolute block, c / (2^D - 1) * 2B - B added to the previous delta for a
// relative one; the sample time is the previous time plus that delta.
//
// The stored bytes belong to the animation that was read (its data buffer); the track points into them and
// owns nothing. Reads are held to the stored bytes: a read past the end, or a delta width above 32, decodes
// as 0 and marks the track damaged (IsDamaged). Owners that know their sample count check the track once
// after reading with Validate.
//
// Validate also keeps a seek table of the decoder's position every kSeekStep samples when the times never
// fall, so that SetTime reaches a time far from the current interval without decoding from the first
// sample; the interval it lands on is the one decoding from the first sample finds.
class CompressedTimeKeys {
public:
    static const float kFirstTime;   // -1/30 (bits 0xBD088889): the time before the first sample
    static const float kFirstDelta;  // 1/30 (bits 0x3D088889): the delta before the first sample
    static const float kMaxBounds[7];
    static constexpr int kHeaderBits = 13;
    static constexpr int kSeekStep = 8;

    CompressedTimeKeys() = default;
    // Copies the decoder state; both tracks read the same bytes.
    CompressedTimeKeys(const CompressedTimeKeys& other);
    CompressedTimeKeys& operator=(const CompressedTimeKeys& other);

    // Reads the stored form (a u8 byte count, or 255 then a u16 count; then the bytes) into storage from the
    // context's Allocate, resets the decoder and decodes the first sample (mPrevTime = mNextTime = its time).
    // 0 (nothing kept) when the stream cannot deliver the count or the bytes, or the context refuses the
    // storage; 1 otherwise.
    int SerializeIn(AnimationValueSerializeContext& context);
    // The same over bytes the caller keeps alive (tests, tools): resets and decodes the first sample.
    void SetStream(const uint8_t* bytes, uint32_t size);

    // Resets the decoder without decoding: before the first sample, at bit 13.
    void Initialize();
    // Decodes the next sample when the sample index stays below count.
    void Advance(int count);
    // Moves the decoder to the interval holding `time` (rewinding to the first sample when time lies before
    // the current interval) and answers the index of the interval's first sample; t0 and t1 receive the
    // interval's start and end. Before the first sample: 0 with t0 = t1 = the first time; past the last:
    // count - 1 with t0 = t1 = the last time.
    int SetTime(float time, int count, float& t0, float& t1);
    // Writes the time of each of the first count samples plus 1e-6 to out[0 .. count - 1]; the decoder ends
    // past the last of them.
    void GetSampleTimes(float* out, int count);
    // Decodes count samples from the start and answers whether they all lay inside the stored bits (with
    // widths of at most 32); the decoder is then left as SerializeIn leaves it. Builds the seek table (none
    // when the times fall somewhere or its storage cannot be had).
    bool Validate(int count);
    // Seek positions kept (0 before Validate).
    int GetSeekCount() const { return mSeekCount; }

    // The delta of one code: 0 for bits <= 0 or above 32.
    static float DecompressSample(uint32_t code, int bits, float bound, bool relative);

    bool IsDamaged() const { return mbDamaged; }
    const uint8_t* GetStreamBytes() const { return mBitBuffer.GetBuffer(); }
    uint32_t GetStreamSize() const { return mBitBuffer.GetSizeInBits() / 8; }
    int GetSampleIndex() const { return mSampleIndex; }
    float GetPrevTime() const { return mPrevTime; }
    float GetNextTime() const { return mNextTime; }

private:
    // The whole decoder state at one sample.
    struct Position {
        float mPrevTime, mNextTime, mDelta, mDeltaBound;
        int32_t mSampleIndex;
        uint32_t mBitPosition;
        uint8_t mDeltaBits, mBlockSamplesLeft;
        bool mbRelative;
    };
    Position Save() const;
    void Restore(const Position& position);
    void ReadBlockHeader();
    // Reset, decode the first sample, start the interval there.
    void Restart();
    uint32_t Read(uint32_t width);

    BitBuffer mBitBuffer;
    float mPrevTime = kFirstTime;
    float mNextTime = kFirstTime;
    float mDelta = kFirstDelta;
    int32_t mSampleIndex = -1;
    float mDeltaBound = 0.0f;
    uint8_t mDeltaBits = 0;
    uint8_t mBlockSamplesLeft = 1;
    bool mbRelative = false;
    bool mbDamaged = false;
    // From the header.
    uint8_t mDeltaWidthBits = 0;
    uint8_t mCountWidthBits = 1;
    uint8_t mBoundWidthBits = 0;
    uint8_t mBoundIndex = 0;
    // Position k is the decoder at sample (k + 1) * kSeekStep - 1 with its interval's start time.
    std::unique_ptr<Position[]> mpSeek;
    int32_t mSeekCount = 0;
    int32_t mSeekSamples = 0;  // the sample count the table was built for
};

// Reads the byte count of a compressed stream: a u8, or 255 then a u16. False when the stream cannot deliver
// it.
bool ReadCompressedStreamSize(MetaStream& stream, uint32_t& size);
// Reads a compressed stream's stored form into storage from the context: the count, then the bytes. Null
// (with size 0) when the count or the bytes are missing or the storage is refused; a stream of 0 bytes gives
// a non-null pointer that must not be read.
const uint8_t* ReadCompressedStreamBytes(AnimationValueSerializeContext& context, uint32_t& size);
