#pragma once

#include <cstdint>
#include <memory>

#include "animation/AnimatedValueInterface.h"
#include "animation/BitBuffer.h"
#include "animation/CompressedTimeKeys.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/math/Vector3I.h"  // the three int codes of one vector sample

// Seven int codes of one transform sample: rotation x, y, z, w, translation x, y, z.
struct TransformI {
    int32_t mCodes[7] = {};
};

// A transform track stored as a compressed key stream: per sample seven delta codes (rotation x, y, z, w,
// translation x, y, z) against a running delta, in blocks with their own bit widths, bound and
// interpolation mode, beside a compressed time track.
//
// Value stream layout: a 49-bit header (bits 0-13 the sample count; 14-34 seven 3-bit widths of the blocks'
// bit-count fields; 35-38 the bound code width; 39-42 the bound table index, 15 for a raw float bound per
// block; 43-45 the block sample-count width - 1; 46-47 the initial mode; 48 blocks carry a mode), then
// blocks: an accumulate bit, the seven bit counts, the sample count (0 gives one sample), the bound when any
// count is not 0, the 2-bit mode when the header says so; then per sample the seven codes.
//
// Decoding moves forward with time and keeps the last four keys for the cubic segments; an earlier time
// rewinds to the first key. Reads are held to the stored bytes: SerializeIn decodes the whole stream once
// and refuses (0) a stream whose header, blocks or samples lie past its end or state bit counts above 32.
class CompressedTransformKeys : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"CompressedTransformKeys"};
    static const float kMaxBounds[15];
    static constexpr int kHeaderBits = 49;

    CompressedTransformKeys() = default;
    // Copies the decoder state; both values read the same stored bytes.
    CompressedTransformKeys(const CompressedTransformKeys& other);
    CompressedTransformKeys& operator=(const CompressedTransformKeys&) = delete;
    ~CompressedTransformKeys() override = default;

    MetaClassDescription* GetValueClassDescription() override;
    // The value stream (u8 byte count, or 255 and a u16; then the bytes), then the time track. 1 when both
    // were read and decode inside their bytes; 0 otherwise (the value then holds no samples).
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    // Writes the transform at `time` into a ComputedValue<Transform>; the controller is not used.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Takes a value stream and a time stream that the caller keeps alive; answers what SerializeIn would.
    bool SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
    // Resets the value decoder to before the first key.
    void Initialize();
    // Reads one block header at the current bit position.
    void ReadBlock();
    // One sample's deltas: code * 2 * bound * reciprocal - bound per component, 0 where the bit count is 0.
    static Transform DecompressSample(const TransformI& codes, const uint8_t* bits, const float* reciprocals,
                                      float bound);

    int GetNumSamples() const { return mNumSamples; }
    // True once a read left the stored bytes or met a bit count above 32.
    bool IsDamaged() const { return mbDamaged || mTimeKeys.IsDamaged(); }

    // The widest code a key's decoding may use: 4 lanes (SSE2, where the target has it; the start) or 1
    // (component by component). Both give the same keys bit for bit; tests compare them.
    static void LimitLanes(int lanes);

    // The stored streams (for writing the value back).
    const uint8_t* ValueBytes() const { return mBitBuffer.GetBuffer(); }
    uint32_t ValueByteCount() const { return mBitBuffer.GetSizeInBits() / 8; }
    const CompressedTimeKeys& TimeKeys() const { return mTimeKeys; }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // The value decoder after decoding one key: where a far seek starts instead of the first key.
    struct Checkpoint {
        Transform mRecent[4];
        Transform mVelocity;
        uint32_t mModeHistory;
        float mBound;
        float mReciprocals[7];
        uint32_t mBitPosition;
        int16_t mSampleIndex;
        uint8_t mComponentBits[7];
        uint8_t mBlockCount, mInterpMode, mBlockPos, mSlot;
        bool mbAccumulate;
    };
    void ParseHeader();
    void DecodeKey();
    // Step 5 onward of a key's decoding (the codes read, the running delta and the key updated), component
    // by component; the four-lane form, false (nothing read) when the sample's bits do not lie whole inside
    // the stored bytes with 8 to spare.
    void ApplySample();
    bool ApplySampleLanes();
    // Where each code of a sample starts and its mask, from the block's bit counts (the four-lane read's
    // per-block constants).
    void LayOutCodes();
    void Clear();
    void SaveCheckpoint(Checkpoint& c) const;
    void RestoreCheckpoint(const Checkpoint& c);
    // Moves the value decoder to key `target`: from a checkpoint when that skips keys, else forward (or from
    // the first key when the target lies behind).
    void SeekKey(int target);

    CompressedTimeKeys mTimeKeys;
    BitBuffer mBitBuffer;
    uint16_t mNumSamples = 0;
    Transform mRecent[4] = {Transform::kIdentity, Transform::kIdentity, Transform::kIdentity, Transform::kIdentity};
    Transform mVelocity = Transform::kZero;
    uint32_t mModeHistory = 0;
    float mBound = 0.0f;
    float mReciprocals[7] = {};
    int16_t mSampleIndex = -1;
    uint8_t mFieldWidths[7] = {};
    uint8_t mCountWidth = 1;
    uint8_t mBoundWidth = 0;
    uint8_t mBoundIndex = 0;
    bool mbBlockModes = false;
    bool mbAccumulate = false;
    uint8_t mComponentBits[7] = {};
    // Of the block's bit counts (LayOutCodes): each code's first bit after the sample's, each code's mask,
    // the sample's bits, whether a count is 32 and whether every count is at most 32.
    uint8_t mCodeStarts[7] = {};
    uint32_t mCodeMasks[7] = {};
    uint16_t mSampleBits = 0;
    bool mbFullWidthCode = false;
    bool mbCodesReadable = true;
    uint8_t mBlockCount = 1;
    uint8_t mInterpMode = 0;
    uint8_t mBlockPos = 0;
    uint8_t mSlot = 0;
    uint8_t mInitialMode = 0;
    bool mbDamaged = false;
    // Checkpoint k: after key (k + 1) * CompressedTimeKeys::kSeekStep - 1.
    std::unique_ptr<Checkpoint[]> mpCheckpoints;
    int32_t mCheckpointCount = 0;
};

// A Vector3 track stored as a compressed key stream: as CompressedTransformKeys with three components and
// no normalisation. Header of 37 bits: 0-13 the sample count; 14-16, 17-19, 20-22 the widths of the x, y, z
// bit-count fields; 23-26 the bound code width; 27-30 the bound table index (15: a raw float per block);
// 31-33 the block sample-count width - 1; 34-35 the initial mode; 36 blocks carry a mode.
class CompressedVector3Keys2 : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"CompressedVector3Keys2"};
    static const float kMaxBounds[15];
    static constexpr int kHeaderBits = 37;

    CompressedVector3Keys2() = default;
    CompressedVector3Keys2(const CompressedVector3Keys2& other);
    CompressedVector3Keys2& operator=(const CompressedVector3Keys2&) = delete;
    ~CompressedVector3Keys2() override = default;

    MetaClassDescription* GetValueClassDescription() override;
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    bool SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
    void Initialize();
    void ReadBlock();
    // code / (2^b - 1) * 2 * bound - bound per component, 0 where the bit count is 0 (or above 32).
    static Vector3 DecompressSample(const Vector3I& codes, int bitsX, int bitsY, int bitsZ, float bound);

    int GetNumSamples() const { return mNumSamples; }
    bool IsDamaged() const { return mbDamaged || mTimeKeys.IsDamaged(); }

    // The stored streams (for writing the value back).
    const uint8_t* ValueBytes() const { return mBitBuffer.GetBuffer(); }
    uint32_t ValueByteCount() const { return mBitBuffer.GetSizeInBits() / 8; }
    const CompressedTimeKeys& TimeKeys() const { return mTimeKeys; }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    struct Checkpoint {
        Vector3 mRecent[4];
        Vector3 mVelocity;
        uint32_t mModeHistory;
        float mBound;
        uint32_t mBitPosition;
        int16_t mSampleIndex;
        uint8_t mComponentBits[3];
        uint8_t mBlockCount, mInterpMode, mBlockPos, mSlot;
        bool mbAccumulate;
    };
    uint32_t Header(uint32_t bit, uint32_t width) const;
    void DecodeKey();
    void Clear();
    void SaveCheckpoint(Checkpoint& c) const;
    void RestoreCheckpoint(const Checkpoint& c);
    void SeekKey(int target);

    CompressedTimeKeys mTimeKeys;
    BitBuffer mBitBuffer;
    uint16_t mNumSamples = 0;
    Vector3 mRecent[4] = {};
    Vector3 mVelocity = {};
    uint32_t mModeHistory = 0;
    float mBound = 0.0f;
    int16_t mSampleIndex = -1;
    bool mbAccumulate = false;
    uint8_t mComponentBits[3] = {};
    uint8_t mBlockCount = 1;
    uint8_t mInterpMode = 0;
    uint8_t mBlockPos = 0;
    uint8_t mSlot = 0;
    bool mbDamaged = false;
    std::unique_ptr<Checkpoint[]> mpCheckpoints;
    int32_t mCheckpointCount = 0;
};
