#pragma once

#include <cstdint>

#include "acting/PhonemeKey.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/BitBuffer.h"
#include "animation/CompressedTimeKeys.h"
#include "foundation/EngineConstants.h"

// A lip-sync track stored as a bit stream: at each key time a phoneme with its fade-in, hold and fade-out
// times and target contribution, beside a compressed time track. Stepped: the key at or before a time is the
// result (the lip-sync code applies the fades). Computes a PhonemeKey. Main thread only.
//
// Stream header (bits 0-31): key count (14), the widths of the fade-in, hold, fade-out and contribution width
// fields (3 each), the block-size field width minus 1 (3), the phoneme index width (3). Then blocks: the four
// widths, the block size, a float time range R; each key is its phoneme index and the four fields. A field of
// width w and code c is the fraction c / (2^w - 1) (times R for the three times); a width of 0 gives R, 0, R
// and 1. An index outside the phoneme table gives "Neutral"; a width above 32 or a field past the stream's end
// stops decoding, the last key held and the damage said once.
class CompressedPhonemeKeys : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "CompressedPhonemeKeys";
    static constexpr int kHeaderBits = 32;

#define VH_PHONEME(owner, name, text) Symbol(text),
    // "AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default", "Neutral".
    static constexpr Symbol smDefaultPhonemes[] = {
        VH_CONSTANTS_CompressedPhonemeKeys(VH_PHONEME, VH_ENGINE_CONSTANT_NO_DEFINITION)};
#undef VH_PHONEME
    static constexpr int kNumDefaultPhonemes = sizeof(smDefaultPhonemes) / sizeof(smDefaultPhonemes[0]);

    CompressedPhonemeKeys() = default;
    // Copies the decoder state; both values read the same stream bytes.
    CompressedPhonemeKeys(const CompressedPhonemeKeys& other);
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;
    ~CompressedPhonemeKeys() override = default;

    // The phoneme of table index `index`; "Neutral" outside the table.
    static Symbol GetPhoneme(int index);

    MetaClassDescription* GetValueClassDescription() override;
    // The phoneme stream, then the time track. Failure when a stream is missing or refused, when the phoneme
    // stream cannot hold its header (4 bytes), or when the time track cannot deliver the keys.
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    // The key at or before `time` into `out` (a ComputedValue<PhonemeKey>), with the first contribution, or
    // (additive) into the additive value with contribution 0. No keys: the neutral key, contribution 0.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    // Every key's time, tangent mode (4, flat) and key, whichever array is given; returns the key count. The
    // decoder is left at the last key.
    int GetSampleValues(float* times, int* tangentModes, void* keys) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Points the value at stream bytes the caller keeps alive and at a time track, then resets (tests, tools).
    void SetStreams(const uint8_t* phonemes, uint32_t phonemeBytes, const uint8_t* times, uint32_t timeBytes);
    // Resets decoding to before the first key.
    void Initialize();
    // Reads the block header at the stream position.
    void ReadBlock();
    // The key of four codes (fade-in, hold, fade-out, contribution) with the block's widths and range; the
    // phoneme is a default key's.
    static PhonemeKey DecompressSample(const uint32_t codes[4], const uint8_t widths[4], float range);

    int GetNumKeys() const { return mNumKeys; }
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
    void Halt(const char* why);

    CompressedTimeKeys mTimeKeys;
    BitBuffer mBitBuffer;
    int32_t mNumKeys = 0;
    int32_t mLastDecoded = -1;
    int32_t mDecodedInBlock = 0;
    PhonemeKey mCurrentKey;
    float mRange = 0.0f;
    uint8_t mWidths[4] = {0, 0, 0, 0};
    int32_t mBlockSize = 1;
    bool mbHalted = false;
    bool mbHaltReported = false;
};
