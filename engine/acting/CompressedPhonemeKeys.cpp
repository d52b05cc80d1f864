#include "acting/CompressedPhonemeKeys.h"

#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"

namespace {

enum PhonemeHeaderField { ePhoCount, ePhoFadeIn, ePhoHold, ePhoFadeOut, ePhoContribution, ePhoBlockBits, ePhoIndexBits };
constexpr uint8_t kPhonemeHeaderWidths[7] = {14, 3, 3, 3, 3, 3, 3};

struct PhonemeStreamHeader {
    uint32_t f[7];
};

PhonemeStreamHeader ReadPhonemeHeader(const BitBuffer& stream) {
    PhonemeStreamHeader h{};
    stream.ReadBitBlocksOffset(0, h.f, kPhonemeHeaderWidths, 7);
    return h;
}

float PhonemeFraction(uint32_t code, uint8_t width) {
    return static_cast<float>(code) / static_cast<float>((uint64_t{1} << width) - 1);
}

}  // namespace

CompressedPhonemeKeys::CompressedPhonemeKeys(const CompressedPhonemeKeys& other)
    : AnimationValueInterfaceBase(other),
      mTimeKeys(other.mTimeKeys),
      mNumKeys(other.mNumKeys),
      mLastDecoded(other.mLastDecoded),
      mDecodedInBlock(other.mDecodedInBlock),
      mCurrentKey(other.mCurrentKey),
      mRange(other.mRange),
      mBlockSize(other.mBlockSize),
      mbHalted(other.mbHalted),
      mbHaltReported(other.mbHaltReported) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(static_cast<int>(other.mBitBuffer.GetPosition()));
    for (int i = 0; i < 4; ++i) mWidths[i] = other.mWidths[i];
}

Symbol CompressedPhonemeKeys::GetPhoneme(int index) {
    return index >= 0 && index < kNumDefaultPhonemes ? smDefaultPhonemes[index] : smDefaultPhonemes[kNumDefaultPhonemes - 1];
}

MetaClassDescription* CompressedPhonemeKeys::GetValueClassDescription() {
    return MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription();
}

MetaOpResult CompressedPhonemeKeys::SerializeIn(AnimationValueSerializeContext& context, int) {
    uint32_t size = 0;
    const uint8_t* bytes = ReadCompressedStreamBytes(context, size);
    if (bytes == nullptr) return eMetaOpResultFailure;
    if (size < kHeaderBits / 8) {
        Console_Printf("CompressedPhonemeKeys %s: a phoneme stream of %u bytes cannot hold its header\n",
                       mName.CRCAsCstr(), size);
        return eMetaOpResultFailure;
    }
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(bytes), size);
    const int times = mTimeKeys.SerializeIn(context);
    Initialize();
    if (times == 0) return eMetaOpResultFailure;
    if (!mTimeKeys.Validate(mNumKeys)) {
        Console_Printf("CompressedPhonemeKeys %s: the time track does not hold %d keys\n", mName.CRCAsCstr(), mNumKeys);
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

void CompressedPhonemeKeys::SetStreams(const uint8_t* phonemes, uint32_t phonemeBytes, const uint8_t* times,
                                       uint32_t timeBytes) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(phonemes), phonemeBytes);
    mTimeKeys.SetStream(times, timeBytes);
    Initialize();
}

void CompressedPhonemeKeys::Initialize() {
    mNumKeys = static_cast<int32_t>(ReadPhonemeHeader(mBitBuffer).f[ePhoCount]);
    mLastDecoded = -1;
    mBitBuffer.SetPosition(kHeaderBits);
    mBitBuffer.ClearError();
    mDecodedInBlock = 0;
    mBlockSize = 1;
    mbHalted = false;
}

void CompressedPhonemeKeys::ReadBlock() {
    const PhonemeStreamHeader h = ReadPhonemeHeader(mBitBuffer);
    for (int i = 0; i < 4; ++i) mWidths[i] = static_cast<uint8_t>(mBitBuffer.ReadBits(h.f[ePhoFadeIn + i]));
    mBlockSize = static_cast<int32_t>(mBitBuffer.ReadBits(h.f[ePhoBlockBits] + 1));
    mRange = mBitBuffer.ReadFloat();
    mDecodedInBlock = 0;
}

PhonemeKey CompressedPhonemeKeys::DecompressSample(const uint32_t codes[4], const uint8_t widths[4], float range) {
    PhonemeKey key;
    key.mFadeInTime = widths[0] != 0 ? PhonemeFraction(codes[0], widths[0]) * range : range;
    key.mHoldTime = widths[1] != 0 ? PhonemeFraction(codes[1], widths[1]) * range : 0.0f;
    key.mFadeOutTime = widths[2] != 0 ? PhonemeFraction(codes[2], widths[2]) * range : range;
    key.mTargetContribution = widths[3] != 0 ? PhonemeFraction(codes[3], widths[3]) : 1.0f;
    return key;
}

void CompressedPhonemeKeys::Halt(const char* why) {
    mbHalted = true;
    if (mbHaltReported) return;
    mbHaltReported = true;
    Console_Printf("CompressedPhonemeKeys %s: %s at key %d; the track holds its last key\n", mName.CRCAsCstr(), why,
                   mLastDecoded);
}

void CompressedPhonemeKeys::DecodeNext() {
    ++mLastDecoded;
    ++mDecodedInBlock;
    if (mLastDecoded >= mNumKeys || mbHalted) return;
    if (mDecodedInBlock >= mBlockSize) ReadBlock();
    for (uint8_t w : mWidths) {
        if (w > 32) {
            Halt("a field width above 32");
            return;
        }
    }
    const uint32_t index = mBitBuffer.ReadBits(ReadPhonemeHeader(mBitBuffer).f[ePhoIndexBits]);
    uint32_t codes[4] = {0, 0, 0, 0};
    mBitBuffer.SetPosition(static_cast<int>(mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), codes, mWidths, 4)));
    if (mBitBuffer.HasError()) {
        Halt("the stream ends early");
        return;
    }
    mCurrentKey = DecompressSample(codes, mWidths, mRange);
    mCurrentKey.mPhoneme = GetPhoneme(static_cast<int>(index));
}

void CompressedPhonemeKeys::ComputeValue(void* out, PlaybackController*, float time, const float* contributions) {
    auto& result = *static_cast<ComputedValue<PhonemeKey>*>(out);
    const bool additive = (GetFlags() & eAdditive) != 0;
    if (mNumKeys == 0) {
        (additive ? result.mAdditiveValue : result.mValue) = PhonemeKey::kNeutralPhoneme;
        result.mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int k = mTimeKeys.SetTime(time, mNumKeys, t0, t1);
    if (k < mLastDecoded) Initialize();
    while (mLastDecoded < k) DecodeNext();
    if (additive) {
        result.mAdditiveValue = mCurrentKey;
        result.mContribution = 0.0f;
    } else {
        result.mValue = mCurrentKey;
        result.mContribution = contributions[0];
    }
}

int CompressedPhonemeKeys::GetSampleValues(float* times, int* tangentModes, void* keys) {
    if (times != nullptr) mTimeKeys.GetSampleTimes(times, mNumKeys);
    if (tangentModes != nullptr) {
        for (int i = 0; i < mNumKeys; ++i) tangentModes[i] = eTangentFlat;
    }
    if (keys != nullptr) {
        Initialize();
        auto* out = static_cast<PhonemeKey*>(keys);
        for (int i = 0; i < mNumKeys; ++i) {
            DecodeNext();
            new (&out[i]) PhonemeKey(mCurrentKey);
        }
    }
    return mNumKeys;
}

MetaClassDescription* CompressedPhonemeKeys::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedPhonemeKeys>::GetMetaClassDescription();
}

void CompressedPhonemeKeys::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedPhonemeKeys>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedPhonemeKeys>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedPhonemeKeys, AnimationValueInterfaceBase));
}
