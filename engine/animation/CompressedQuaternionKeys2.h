#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "animation/BitBuffer.h"
#include "animation/CompressedTimeKeys.h"
#include "foundation/math/Quaternion.h"

// A rotation track stored as a bit stream: per sample four quantized, delta-coded quaternion components in
// blocks that carry their own field widths and range, beside a compressed time track. Decodes forward as time
// advances, keeping the last four rotations, and interpolates between them stepped, linearly or along a
// Catmull-Rom curve as each sample's mode says. Computes a Quaternion. Main thread only.
//
// Stream header (bits 0-39): sample count (14), the widths of the four component-width fields (3 each), the
// range-code width (4), the range table index (4; 15: a float range per block), the block-size field width
// minus 1 (3), the initial mode (2), whether each block carries its own mode (1). Then blocks: accumulate
// (1), the four component widths, the block size minus 1, the range (only when a width is not 0), the mode
// (when the header says so), and the samples' component fields in the order x, y, z, w.
//
// The stream lives in the animation's data buffer. A component width above 32 or a field past the stream's
// end stops decoding: the track holds its last rotation and says so once.
class CompressedQuaternionKeys2 : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "CompressedQuaternionKeys2";
    static const float kMaxBounds[15];
    static constexpr int kHeaderBits = 40;

    CompressedQuaternionKeys2();
    // Copies the decoder state; both values read the same stream bytes.
    CompressedQuaternionKeys2(const CompressedQuaternionKeys2& other);
    CompressedQuaternionKeys2& operator=(const CompressedQuaternionKeys2&) = delete;
    ~CompressedQuaternionKeys2() override = default;

    MetaClassDescription* GetValueClassDescription() override;
    // The rotation stream, then the time track. Failure when a stream is missing or refused, when the rotation
    // stream cannot hold its header (5 bytes), or when the time track cannot deliver the samples.
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    // The rotation at `time` into `out` (a ComputedValue<Quaternion>): the value with the first contribution,
    // or (additive) the additive value, weakened below 0.99999, with contribution 0. No samples: the identity
    // with contribution 0.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Points the value at stream bytes the caller keeps alive and at a time track, then resets (tests, tools).
    void SetStreams(const uint8_t* rotation, uint32_t rotationBytes, const uint8_t* times, uint32_t timeBytes);
    // Resets decoding to before the first sample.
    void Initialize();
    // Reads the block header at the stream position.
    void ReadBlock();
    // The four components of one sample: code c of width w gives c / (2^w - 1) * 2R - R, width 0 gives 0.
    static Quaternion DecompressSample(const uint32_t codes[4], const uint8_t widths[4], float range);

    int GetNumSamples() const { return mNumSamples; }
    // The stored streams (for writers and tools): the value stream's bytes and the time track.
    const uint8_t* GetStreamBytes() const { return mBitBuffer.GetBuffer(); }
    uint32_t GetStreamSize() const { return mBitBuffer.GetSizeInBits() / 8; }
    const CompressedTimeKeys& GetTimeKeys() const { return mTimeKeys; }
    int GetLastDecodedIndex() const { return mLastDecoded; }
    bool IsHalted() const { return mbHalted; }

    // The single member "Baseclass_AnimationValueInterfaceBase"; no serializer.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    void DecodeNext();
    const Quaternion& RingEntry(int sample) const { return mRing[(mRingIndex + sample - mLastDecoded + 8) & 3]; }
    int ModeOf(int sample) const { return static_cast<int>(mModeRegister >> (2 * (mLastDecoded - sample))) & 3; }
    void Halt(const char* why);

    CompressedTimeKeys mTimeKeys;
    BitBuffer mBitBuffer;
    uint16_t mNumSamples = 0;
    Quaternion mRing[4];
    float mDelta[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mModeRegister = 0;
    float mRange = 0.0f;
    int16_t mLastDecoded = -1;
    bool mbAccumulate = false;
    uint8_t mWidths[4] = {0, 0, 0, 0};
    uint16_t mBlockSize = 1;
    uint8_t mMode = 0;
    uint16_t mDecodedInBlock = 0;
    uint8_t mRingIndex = 0;
    // Stopped at a damaged block; reported once per value.
    bool mbHalted = false;
    bool mbHaltReported = false;
};
