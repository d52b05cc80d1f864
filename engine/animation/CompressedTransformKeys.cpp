#include "animation/CompressedTransformKeys.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "animation/KeyframedValueSerializer.h"
#include "foundation/math/Curve.h"
#include "reflection/MetaDescribe.h"
#include "stream/MetaStream.h"

const float CompressedTransformKeys::kMaxBounds[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                                       2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
const float CompressedVector3Keys2::kMaxBounds[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                                      2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};

namespace {

// Codes wider than this cannot be read; a block stating one is damaged and its component reads no bits.
constexpr uint8_t kMaxCodeBits = 32;

// 2^bits - 1 as a float, for bits 1 to 32.
float CodeMaximum(uint32_t bits) { return static_cast<float>((uint64_t{1} << bits) - 1); }

// The interval fraction: time past t0 over the interval, or (for an instant) held to at most 1.
float IntervalFraction(float time, float t0, float t1) {
    float u = time - t0 > 0.0f ? time - t0 : 0.0f;
    if (t1 != t0) return u / (t1 - t0);
    return u < 1.0f ? u : 1.0f;
}

Quaternion Blend(const Quaternion& from, const Quaternion& to, float t) {
    Quaternion out;
    from.AnimationBlend(to, t, out);
    return out;
}

// Modes of the two keys of the interval: 0 step, 1 linear, 2 smooth, 3 flat.
enum : uint32_t { eModeStep = 0, eModeLinear = 1, eModeSmooth = 2, eModeFlat = 3 };

// The value and time streams a compressed value writes back: what its SerializeIn read.
void WriteStreamForm(MetaStream& stream, const uint8_t* bytes, uint32_t size) {
    if (size < 255) {
        uint8_t small = static_cast<uint8_t>(size);
        stream.serialize_uint8(small);
    } else {
        uint8_t escape = 255;
        uint16_t large = static_cast<uint16_t>(size);
        stream.serialize_uint8(escape);
        stream.serialize_uint16(large);
    }
    if (size > 0) stream.WriteData(bytes, size);
}

// The data buffer bytes such a value's read takes: the value stream (rounded to 4), then the time stream.
int32_t StreamDataBytes(uint32_t valueBytes, uint32_t timeBytes) {
    return static_cast<int32_t>((valueBytes + 3) / 4 * 4 + timeBytes);
}

template <class Keys>
MetaOpResult WriteKeys(AnimationValueInterfaceBase* value, MetaStream* stream) {
    const auto* keys = static_cast<Keys*>(value);
    WriteStreamForm(*stream, keys->ValueBytes(), keys->ValueByteCount());
    WriteStreamForm(*stream, keys->TimeKeys().GetStreamBytes(), keys->TimeKeys().GetStreamSize());
    return eMetaOpResultSuccess;
}

template <class Keys>
int32_t KeysDataBytes(AnimationValueInterfaceBase* value) {
    const auto* keys = static_cast<Keys*>(value);
    return StreamDataBytes(keys->ValueByteCount(), keys->TimeKeys().GetStreamSize());
}

template <class Keys, class Checkpoint>
bool CopyCheckpoints(const std::unique_ptr<Checkpoint[]>& from, int count, std::unique_ptr<Checkpoint[]>& to) {
    to.reset(count > 0 ? new (std::nothrow) Checkpoint[count] : nullptr);
    if (!to) return false;
    for (int i = 0; i < count; ++i) to[i] = from[i];
    return true;
}

constexpr int kSeekStep = CompressedTimeKeys::kSeekStep;

// Whether a transform key is decoded four lanes at a time (CompressedTransformKeys::LimitLanes).
bool gTransformKeyLanes = true;

constexpr int kSeekFromHere = -2;
constexpr int kSeekFromFirst = -1;

// Where a decoder at sample `current` starts decoding to reach `target`: the index of the last checkpoint
// at or before the target when the decoder must go back or that checkpoint lies ahead of it, else the
// first sample (going back without a checkpoint) or where it stands.
template <class Checkpoint>
int SeekStart(int target, int current, const Checkpoint* checkpoints, int checkpointCount) {
    if (target >= current && target - current <= kSeekStep) return kSeekFromHere;
    const int k = (target + 1) / kSeekStep - 1;
    const int usable = k < checkpointCount ? k : checkpointCount - 1;
    if (usable >= 0 && (target < current || checkpoints[usable].mSampleIndex > current)) return usable;
    return target < current ? kSeekFromFirst : kSeekFromHere;
}

}  // namespace

// ---- CompressedTransformKeys --------------------------------------------------------------------------------

CompressedTransformKeys::CompressedTransformKeys(const CompressedTransformKeys& other)
    : AnimationValueInterfaceBase(other), mTimeKeys(other.mTimeKeys) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(static_cast<int>(other.mBitBuffer.GetPosition()));
    mNumSamples = other.mNumSamples;
    for (int i = 0; i < 4; ++i) mRecent[i] = other.mRecent[i];
    mVelocity = other.mVelocity;
    mModeHistory = other.mModeHistory;
    mBound = other.mBound;
    for (int c = 0; c < 7; ++c) {
        mReciprocals[c] = other.mReciprocals[c];
        mFieldWidths[c] = other.mFieldWidths[c];
        mComponentBits[c] = other.mComponentBits[c];
    }
    mSampleIndex = other.mSampleIndex;
    mCountWidth = other.mCountWidth;
    mBoundWidth = other.mBoundWidth;
    mBoundIndex = other.mBoundIndex;
    mbBlockModes = other.mbBlockModes;
    mbAccumulate = other.mbAccumulate;
    mBlockCount = other.mBlockCount;
    mInterpMode = other.mInterpMode;
    mBlockPos = other.mBlockPos;
    mSlot = other.mSlot;
    mInitialMode = other.mInitialMode;
    mbDamaged = other.mbDamaged;
    LayOutCodes();
    if (other.mCheckpointCount > 0 && CopyCheckpoints<CompressedTransformKeys>(other.mpCheckpoints, other.mCheckpointCount, mpCheckpoints))
        mCheckpointCount = other.mCheckpointCount;
}

MetaClassDescription* CompressedTransformKeys::GetValueClassDescription() {
    return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
}

MetaClassDescription* CompressedTransformKeys::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedTransformKeys>::GetMetaClassDescription();
}

void CompressedTransformKeys::Clear() {
    mpCheckpoints.reset();
    mCheckpointCount = 0;
    mBitBuffer.SetBuffer(nullptr, 0);
    mTimeKeys.SetStream(nullptr, 0);
    mNumSamples = 0;
    Initialize();
}

MetaOpResult CompressedTransformKeys::SerializeIn(AnimationValueSerializeContext& context, int) {
    uint32_t valueBytes = 0;
    const uint8_t* values = ReadCompressedStreamBytes(context, valueBytes);
    if (values == nullptr || mTimeKeys.SerializeIn(context) != 1) {
        Clear();
        return eMetaOpResultFailure;
    }
    return SetStreams(values, valueBytes, mTimeKeys.GetStreamBytes(), mTimeKeys.GetStreamSize()) ? eMetaOpResultSuccess
                                                                                                 : eMetaOpResultFailure;
}

bool CompressedTransformKeys::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                         uint32_t timeBytes) {
    mTimeKeys.SetStream(times, timeBytes);
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(values), values != nullptr ? valueBytes : 0);
    mBitBuffer.ClearError();
    mbDamaged = false;
    ParseHeader();
    Initialize();
    // The whole stream is decoded once, so that playback never meets bits the bytes do not hold; on the way
    // the decoder is kept every kSeekStep keys.
    mpCheckpoints.reset();
    mCheckpointCount = 0;
    const int checkpoints = mNumSamples / kSeekStep;
    std::unique_ptr<Checkpoint[]> saved(checkpoints > 0 ? new (std::nothrow) Checkpoint[checkpoints] : nullptr);
    while (!mbDamaged && mSampleIndex + 1 < mNumSamples) {
        DecodeKey();
        if (saved && (mSampleIndex + 1) % kSeekStep == 0) SaveCheckpoint(saved[mSampleIndex / kSeekStep]);
    }
    const bool ok = !mbDamaged && mTimeKeys.Validate(mNumSamples);
    if (!ok) {
        Clear();
        return false;
    }
    if (saved) {
        mpCheckpoints = std::move(saved);
        mCheckpointCount = checkpoints;
    }
    Initialize();
    return true;
}

void CompressedTransformKeys::ParseHeader() {
    uint32_t fields[15];
    static constexpr uint8_t kWidths[15] = {14, 3, 3, 3, 3, 3, 3, 3, 4, 4, 3, 2, 1, 0, 0};
    mBitBuffer.ReadBitBlocksOffset(0, fields, kWidths, 13);
    if (mBitBuffer.HasError()) mbDamaged = true;
    mNumSamples = static_cast<uint16_t>(fields[0]);
    for (int c = 0; c < 7; ++c) mFieldWidths[c] = static_cast<uint8_t>(fields[1 + c]);
    mBoundWidth = static_cast<uint8_t>(fields[8]);
    mBoundIndex = static_cast<uint8_t>(fields[9]);
    mCountWidth = static_cast<uint8_t>(fields[10] + 1);
    mInitialMode = static_cast<uint8_t>(fields[11]);
    mbBlockModes = fields[12] != 0;
}

void CompressedTransformKeys::Initialize() {
    mInterpMode = mInitialMode;
    mSampleIndex = -1;
    mBitBuffer.SetPosition(kHeaderBits);
    for (Transform& key : mRecent) key = Transform::kIdentity;
    mModeHistory = mModeHistory << 8 | mInterpMode * 0x55u;
    mVelocity = Transform::kZero;
    mBlockPos = 0;
    mBlockCount = 1;
    mSlot = 0;
}

void CompressedTransformKeys::ReadBlock() {
    mbAccumulate = mBitBuffer.ReadBits(1) != 0;
    uint32_t bits[7];
    const uint32_t end = mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), bits, mFieldWidths, 7);
    mBitBuffer.SetPosition(static_cast<int>(end));
    uint32_t total = 0;
    for (int c = 0; c < 7; ++c) {
        if (bits[c] > kMaxCodeBits) {
            mbDamaged = true;
            bits[c] = 0;
        }
        mComponentBits[c] = static_cast<uint8_t>(bits[c]);
        mReciprocals[c] = bits[c] == 0 ? 0.0f : 1.0f / CodeMaximum(bits[c]);
        total += bits[c];
    }
    LayOutCodes();
    mBlockCount = static_cast<uint8_t>(mBitBuffer.ReadBits(mCountWidth));
    if (total == 0) {
        mBound = 0.0f;
    } else if (mBoundIndex == 15) {
        mBound = mBitBuffer.ReadFloat();
    } else {
        mBound = DecompressBounds(mBitBuffer.ReadBits(mBoundWidth), mBoundWidth, kMaxBounds[mBoundIndex]);
    }
    if (mbBlockModes) mInterpMode = static_cast<uint8_t>(mBitBuffer.ReadBits(2));
    mBlockPos = 0;
    if (mBitBuffer.HasError()) mbDamaged = true;
}

Transform CompressedTransformKeys::DecompressSample(const TransformI& codes, const uint8_t* bits,
                                                   const float* reciprocals, float bound) {
    float d[7];
    for (int c = 0; c < 7; ++c) {
        d[c] = bits[c] == 0 ? 0.0f
                            : static_cast<float>(static_cast<uint32_t>(codes.mCodes[c])) * (2.0f * bound) * reciprocals[c] -
                                  bound;
    }
    return Transform(Quaternion(d[0], d[1], d[2], d[3]), Vector3(d[4], d[5], d[6]));
}

void CompressedTransformKeys::LimitLanes(int lanes) { gTransformKeyLanes = lanes >= 4; }

void CompressedTransformKeys::DecodeKey() {
    mSlot = (mSlot + 1) & 3;
    mRecent[mSlot] = mRecent[(mSlot + 3) & 3];
    mModeHistory <<= 2;
    ++mSampleIndex;
    ++mBlockPos;
    if (mSampleIndex >= mNumSamples) {
        mModeHistory |= mInterpMode;
        return;
    }
    if (mBlockPos >= mBlockCount) ReadBlock();
    if (!gTransformKeyLanes || !ApplySampleLanes()) ApplySample();
    mModeHistory |= mInterpMode;
    if (mSampleIndex == 0) {
        for (Transform& other : mRecent) other = mRecent[mSlot];
        for (int i = 0; i < 4; ++i) mModeHistory = mModeHistory << 2 | mInterpMode;
    }
}

void CompressedTransformKeys::LayOutCodes() {
    uint32_t bit = 0;
    mbFullWidthCode = false;
    mbCodesReadable = true;
    for (int c = 0; c < 7; ++c) {
        const uint32_t width = mComponentBits[c];
        mCodeStarts[c] = static_cast<uint8_t>(bit);
        mCodeMasks[c] = width <= 32 ? static_cast<uint32_t>((uint64_t{1} << width) - 1) : 0u;
        mbFullWidthCode |= width == 32;
        mbCodesReadable &= width <= 32;
        // Counts above 32 send every read the checked way; a start is then at most 6 x 32 (a uint8).
        bit += width <= 32 ? width : 32;
    }
    mSampleBits = static_cast<uint16_t>(bit);
}

bool CompressedTransformKeys::ApplySampleLanes() {
#if defined(__SSE2__)
    static_assert(sizeof(Vector3) == 12 && sizeof(Quaternion) == 16, "the lanes load and store the components");
    if constexpr (std::endian::native != std::endian::little) return false;
    // Where each code starts: the codes are read independently of one another, each by one unaligned 64-bit
    // load from its byte, a shift by its place in the byte and a mask (a code of at most 32 bits ends by bit
    // 39 of the load). ReadBlock holds the bit counts to 32; one above would go the checked way. Where the
    // codes start and their masks are the block's (LayOutCodes), not worked out again for every sample.
    const uint8_t* bytes = mBitBuffer.GetBuffer();
    const uint64_t first = mBitBuffer.GetPosition();
    const uint64_t bit = first + mSampleBits;
    if (!mbCodesReadable || bytes == nullptr || bit / 8 + 8 > mBitBuffer.GetSizeInBits() / 8) return false;
    int32_t codes[7];
    for (int c = 0; c < 7; ++c) {
        const uint64_t start = first + mCodeStarts[c];
        uint64_t window;
        std::memcpy(&window, bytes + start / 8, sizeof window);
        codes[c] = static_cast<int32_t>(static_cast<uint32_t>(window >> (start % 8)) & mCodeMasks[c]);
    }
    mBitBuffer.SetPosition(static_cast<int>(bit));
    const bool wide = mbFullWidthCode;

    // float(code) x (2 x bound) x reciprocal - bound, lane by lane as DecompressSample works it; +0 where the
    // bit count is 0 (exactly where the reciprocal is 0). A code of 32 bits may have its top bit set: its two
    // halves are converted exactly and summed, which rounds once, as the unsigned conversion does.
    // The lanes are put together in registers: a 16-byte load of codes just stored one by one would wait
    // for the stores to reach the cache.
    const __m128i rotCodes = _mm_set_epi32(codes[3], codes[2], codes[1], codes[0]);
    const __m128i transCodes = _mm_set_epi32(0, codes[6], codes[5], codes[4]);
    const auto toFloat = [wide](__m128i c) {
        if (!wide) return _mm_cvtepi32_ps(c);
        const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(c, 16)), _mm_set1_ps(65536.0f));
        return _mm_add_ps(high, _mm_cvtepi32_ps(_mm_and_si128(c, _mm_set1_epi32(0xFFFF))));
    };
    // Three floats (x and y as one unaligned 8-byte access) and a fourth lane of 0.
    const auto load3 = [](const float* v) {
        const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
        return _mm_movelh_ps(xy, _mm_load_ss(v + 2));
    };
    const auto store3 = [](Vector3& v, __m128 a) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&v.x), _mm_castps_si128(a));
        _mm_store_ss(&v.z, _mm_movehl_ps(a, a));
    };
    const __m128 twoBound = _mm_set1_ps(2.0f * mBound), bound = _mm_set1_ps(mBound), zero = _mm_setzero_ps();
    const auto delta = [&](__m128i c, __m128 reciprocal) {
        const __m128 d = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(toFloat(c), twoBound), reciprocal), bound);
        return _mm_and_ps(_mm_cmpneq_ps(reciprocal, zero), d);
    };
    __m128 velocityRot = delta(rotCodes, _mm_loadu_ps(mReciprocals));
    __m128 velocityTrans = delta(transCodes, load3(mReciprocals + 4));
    if (mbAccumulate) {
        velocityRot = _mm_add_ps(_mm_loadu_ps(&mVelocity.mRot.x), velocityRot);
        velocityTrans = _mm_add_ps(load3(&mVelocity.mTrans.x), velocityTrans);
    }
    _mm_storeu_ps(&mVelocity.mRot.x, velocityRot);
    store3(mVelocity.mTrans, velocityTrans);
    // The key starts as a copy of the previous one; read from there, not from the copy's fresh stores.
    const Transform& previous = mRecent[(mSlot + 3) & 3];
    Transform& key = mRecent[mSlot];
    store3(key.mTrans, _mm_add_ps(load3(&previous.mTrans.x), velocityTrans));
    // Normalized: the squared length summed x, y, z, w in that order, then each component times
    // 1 / sqrt of it.
    const __m128 rot = _mm_add_ps(_mm_loadu_ps(&previous.mRot.x), velocityRot);
    const __m128 squares = _mm_mul_ps(rot, rot);
    __m128 sum = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 1));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(squares, squares, 2));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(squares, squares, 3));
    if (_mm_cvtss_f32(sum) - 1e-20f >= 0.0f) {
        const __m128 inverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(sum));
        _mm_storeu_ps(&key.mRot.x, _mm_mul_ps(rot, _mm_shuffle_ps(inverse, inverse, 0)));
    } else {
        key.mRot = Quaternion::kIdentity;
    }
    return true;
#else
    return false;
#endif
}

void CompressedTransformKeys::ApplySample() {
    uint32_t raw[7];
    const uint32_t end = mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), raw, mComponentBits, 7);
    mBitBuffer.SetPosition(static_cast<int>(end));
    if (mBitBuffer.HasError()) mbDamaged = true;
    TransformI codes;
    for (int c = 0; c < 7; ++c) codes.mCodes[c] = static_cast<int32_t>(raw[c]);
    const Transform delta = DecompressSample(codes, mComponentBits, mReciprocals, mBound);
    if (mbAccumulate) {
        mVelocity.mRot = mVelocity.mRot + delta.mRot;
        mVelocity.mTrans = mVelocity.mTrans + delta.mTrans;
    } else {
        mVelocity = delta;
    }
    Transform& key = mRecent[mSlot];
    key.mTrans = key.mTrans + mVelocity.mTrans;
    key.mRot = (key.mRot + mVelocity.mRot).Normalized();
}

void CompressedTransformKeys::SaveCheckpoint(Checkpoint& c) const {
    for (int i = 0; i < 4; ++i) c.mRecent[i] = mRecent[i];
    c.mVelocity = mVelocity;
    c.mModeHistory = mModeHistory;
    c.mBound = mBound;
    for (int i = 0; i < 7; ++i) {
        c.mReciprocals[i] = mReciprocals[i];
        c.mComponentBits[i] = mComponentBits[i];
    }
    c.mBitPosition = mBitBuffer.GetPosition();
    c.mSampleIndex = mSampleIndex;
    c.mBlockCount = mBlockCount;
    c.mInterpMode = mInterpMode;
    c.mBlockPos = mBlockPos;
    c.mSlot = mSlot;
    c.mbAccumulate = mbAccumulate;
}

void CompressedTransformKeys::RestoreCheckpoint(const Checkpoint& c) {
    for (int i = 0; i < 4; ++i) mRecent[i] = c.mRecent[i];
    mVelocity = c.mVelocity;
    mModeHistory = c.mModeHistory;
    mBound = c.mBound;
    for (int i = 0; i < 7; ++i) {
        mReciprocals[i] = c.mReciprocals[i];
        mComponentBits[i] = c.mComponentBits[i];
    }
    LayOutCodes();
    mBitBuffer.SetPosition(static_cast<int>(c.mBitPosition));
    mSampleIndex = c.mSampleIndex;
    mBlockCount = c.mBlockCount;
    mInterpMode = c.mInterpMode;
    mBlockPos = c.mBlockPos;
    mSlot = c.mSlot;
    mbAccumulate = c.mbAccumulate;
}

void CompressedTransformKeys::SeekKey(int target) {
    const int start = SeekStart(target, mSampleIndex, mpCheckpoints.get(), mCheckpointCount);
    if (start >= 0) {
        RestoreCheckpoint(mpCheckpoints[start]);
    } else if (start == kSeekFromFirst) {
        Initialize();
    }
    while (mSampleIndex < target) DecodeKey();
}

void CompressedTransformKeys::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<Transform>*>(out);
    if (mNumSamples == 0) {
        KeyframedValueCore::WriteZero(*this, result);
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int k = mTimeKeys.SetTime(time, mNumSamples, t0, t1);
    if (k + 2 == mSampleIndex + 1 && (mModeHistory & 0xFu) == (eModeLinear << 2 | eModeLinear)) {
        // One key forward, with keys k and k + 1 linear: the interval's keys are decoded already (the newest,
        // k + 1, and the one before it), and the key to decode only feeds a cubic segment. The value is
        // blended first and the key decoded after it, so that the key's long chain of dependent steps runs
        // beside the blend instead of before it.
        const Transform& p1 = mRecent[(mSlot + 3) & 3];
        const Transform& p2 = mRecent[mSlot];
        const float u = IntervalFraction(time, t0, t1);
        Transform value;
        value.mRot = Blend(p1.mRot, p2.mRot, u);
        value.mTrans = p1.mTrans + (p2.mTrans - p1.mTrans) * u;
        DecodeKey();
        KeyframedValueCore::WriteResult(*this, result, value, contribution[0]);
        return;
    }
    SeekKey(k + 2);
    const Transform& before = mRecent[(mSlot + 1) & 3];
    const Transform& p1 = mRecent[(mSlot + 2) & 3];
    const Transform& p2 = mRecent[(mSlot + 3) & 3];
    const Transform& after = mRecent[mSlot];
    const uint32_t modeK = mModeHistory >> 4 & 3u;
    const uint32_t modeNext = mModeHistory >> 2 & 3u;
    const float u = IntervalFraction(time, t0, t1);

    Transform value;
    if (modeK == eModeLinear && modeNext == eModeLinear) {
        value.mRot = Blend(p1.mRot, p2.mRot, u);
        value.mTrans = p1.mTrans + (p2.mTrans - p1.mTrans) * u;
    } else if (modeK == eModeStep) {
        value = p1;
    } else {
        Transform p0, p3;
        if (modeK == eModeFlat) {
            p0 = p2;
        } else if (modeK == eModeSmooth) {
            p0 = before;
        } else {
            p0.mRot = Blend(p2.mRot, p1.mRot, 2.0f);
            p0.mTrans = p2.mTrans + (p1.mTrans - p2.mTrans) * 2.0f;
        }
        if (modeNext == eModeFlat) {
            p3 = p1;
        } else if (modeNext == eModeSmooth) {
            p3 = after;
        } else {
            p3.mRot = Blend(p1.mRot, p2.mRot, 2.0f);
            p3.mTrans = p1.mTrans + (p2.mTrans - p1.mTrans) * 2.0f;
        }
        CatmullRomCurve<Vector3> translation;
        translation.Setup(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans);
        value.mTrans = translation.GetPoint(u);
        CatmullRomCurve<Quaternion> rotation;
        rotation.Setup(p0.mRot, p1.mRot, p2.mRot, p3.mRot);
        value.mRot = rotation.GetPoint(u).Normalized();
    }
    KeyframedValueCore::WriteResult(*this, result, value, contribution[0]);
}

void CompressedTransformKeys::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedTransformKeys>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedTransformKeys>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedTransformKeys, AnimationValueInterfaceBase));
    Animation::RegisterValueWriter(d, {&WriteKeys<CompressedTransformKeys>, &KeysDataBytes<CompressedTransformKeys>});
}

// ---- CompressedVector3Keys2 ---------------------------------------------------------------------------------

CompressedVector3Keys2::CompressedVector3Keys2(const CompressedVector3Keys2& other)
    : AnimationValueInterfaceBase(other), mTimeKeys(other.mTimeKeys) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(static_cast<int>(other.mBitBuffer.GetPosition()));
    mNumSamples = other.mNumSamples;
    for (int i = 0; i < 4; ++i) mRecent[i] = other.mRecent[i];
    mVelocity = other.mVelocity;
    mModeHistory = other.mModeHistory;
    mBound = other.mBound;
    mSampleIndex = other.mSampleIndex;
    mbAccumulate = other.mbAccumulate;
    for (int c = 0; c < 3; ++c) mComponentBits[c] = other.mComponentBits[c];
    mBlockCount = other.mBlockCount;
    mInterpMode = other.mInterpMode;
    mBlockPos = other.mBlockPos;
    mSlot = other.mSlot;
    mbDamaged = other.mbDamaged;
    if (other.mCheckpointCount > 0 && CopyCheckpoints<CompressedVector3Keys2>(other.mpCheckpoints, other.mCheckpointCount, mpCheckpoints))
        mCheckpointCount = other.mCheckpointCount;
}

MetaClassDescription* CompressedVector3Keys2::GetValueClassDescription() {
    return MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
}

MetaClassDescription* CompressedVector3Keys2::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedVector3Keys2>::GetMetaClassDescription();
}

uint32_t CompressedVector3Keys2::Header(uint32_t bit, uint32_t width) const {
    uint32_t value = 0;
    const uint8_t w = static_cast<uint8_t>(width);
    mBitBuffer.ReadBitBlocksOffset(bit, &value, &w, 1);
    return value;
}

void CompressedVector3Keys2::Clear() {
    mpCheckpoints.reset();
    mCheckpointCount = 0;
    mBitBuffer.SetBuffer(nullptr, 0);
    mTimeKeys.SetStream(nullptr, 0);
    mNumSamples = 0;
    Initialize();
}

MetaOpResult CompressedVector3Keys2::SerializeIn(AnimationValueSerializeContext& context, int) {
    uint32_t valueBytes = 0;
    const uint8_t* values = ReadCompressedStreamBytes(context, valueBytes);
    if (values == nullptr || mTimeKeys.SerializeIn(context) != 1) {
        Clear();
        return eMetaOpResultFailure;
    }
    return SetStreams(values, valueBytes, mTimeKeys.GetStreamBytes(), mTimeKeys.GetStreamSize()) ? eMetaOpResultSuccess
                                                                                                 : eMetaOpResultFailure;
}

bool CompressedVector3Keys2::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                        uint32_t timeBytes) {
    mTimeKeys.SetStream(times, timeBytes);
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(values), values != nullptr ? valueBytes : 0);
    mBitBuffer.ClearError();
    mbDamaged = mBitBuffer.GetSizeInBits() < static_cast<uint32_t>(kHeaderBits);
    mNumSamples = static_cast<uint16_t>(Header(0, 14));
    Initialize();
    mpCheckpoints.reset();
    mCheckpointCount = 0;
    const int checkpoints = mNumSamples / kSeekStep;
    std::unique_ptr<Checkpoint[]> saved(checkpoints > 0 ? new (std::nothrow) Checkpoint[checkpoints] : nullptr);
    while (!mbDamaged && mSampleIndex + 1 < mNumSamples) {
        DecodeKey();
        if (saved && (mSampleIndex + 1) % kSeekStep == 0) SaveCheckpoint(saved[mSampleIndex / kSeekStep]);
    }
    const bool ok = !mbDamaged && mTimeKeys.Validate(mNumSamples);
    if (!ok) {
        Clear();
        return false;
    }
    if (saved) {
        mpCheckpoints = std::move(saved);
        mCheckpointCount = checkpoints;
    }
    Initialize();
    return true;
}

void CompressedVector3Keys2::Initialize() {
    mInterpMode = static_cast<uint8_t>(Header(34, 2));
    mSampleIndex = -1;
    mBitBuffer.SetPosition(kHeaderBits);
    for (Vector3& key : mRecent) key = Vector3::Zero;
    mModeHistory = mModeHistory << 8 | mInterpMode * 0x55u;
    mVelocity = Vector3::Zero;
    mBlockPos = 0;
    mBlockCount = 1;
    mSlot = 0;
}

void CompressedVector3Keys2::ReadBlock() {
    mbAccumulate = mBitBuffer.ReadBits(1) != 0;
    const uint8_t widths[3] = {static_cast<uint8_t>(Header(14, 3)), static_cast<uint8_t>(Header(17, 3)),
                               static_cast<uint8_t>(Header(20, 3))};
    uint32_t bits[3];
    const uint32_t end = mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), bits, widths, 3);
    mBitBuffer.SetPosition(static_cast<int>(end));
    for (int c = 0; c < 3; ++c) {
        if (bits[c] > kMaxCodeBits) {
            mbDamaged = true;
            bits[c] = 0;
        }
        mComponentBits[c] = static_cast<uint8_t>(bits[c]);
    }
    mBlockCount = static_cast<uint8_t>(mBitBuffer.ReadBits(Header(31, 3) + 1));
    const uint32_t boundIndex = Header(27, 4);
    if (bits[0] + bits[1] + bits[2] == 0) {
        mBound = 0.0f;
    } else if (boundIndex == 15) {
        mBound = mBitBuffer.ReadFloat();
    } else {
        const uint32_t width = Header(23, 4);
        mBound = DecompressBounds(mBitBuffer.ReadBits(width), static_cast<int>(width), kMaxBounds[boundIndex]);
    }
    if (Header(36, 1) != 0) mInterpMode = static_cast<uint8_t>(mBitBuffer.ReadBits(2));
    mBlockPos = 0;
    if (mBitBuffer.HasError()) mbDamaged = true;
}

Vector3 CompressedVector3Keys2::DecompressSample(const Vector3I& codes, int bitsX, int bitsY, int bitsZ, float bound) {
    const auto one = [bound](int32_t code, int bits) {
        if (bits <= 0 || bits > kMaxCodeBits) return 0.0f;
        const uint32_t m = static_cast<uint32_t>((uint64_t{1} << bits) - 1);
        return static_cast<float>(static_cast<uint32_t>(code) & m) / static_cast<float>(m) * (2.0f * bound) - bound;
    };
    return {one(codes.x, bitsX), one(codes.y, bitsY), one(codes.z, bitsZ)};
}

void CompressedVector3Keys2::DecodeKey() {
    mSlot = (mSlot + 1) & 3;
    mRecent[mSlot] = mRecent[(mSlot + 3) & 3];
    mModeHistory <<= 2;
    ++mSampleIndex;
    ++mBlockPos;
    if (mSampleIndex >= mNumSamples) {
        mModeHistory |= mInterpMode;
        return;
    }
    if (mBlockPos >= mBlockCount) ReadBlock();
    uint32_t raw[3];
    const uint32_t end = mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), raw, mComponentBits, 3);
    mBitBuffer.SetPosition(static_cast<int>(end));
    if (mBitBuffer.HasError()) mbDamaged = true;
    const Vector3I codes{static_cast<int32_t>(raw[0]), static_cast<int32_t>(raw[1]), static_cast<int32_t>(raw[2])};
    const Vector3 delta = DecompressSample(codes, mComponentBits[0], mComponentBits[1], mComponentBits[2], mBound);
    mVelocity = mbAccumulate ? mVelocity + delta : delta;
    mRecent[mSlot] = mRecent[mSlot] + mVelocity;
    mModeHistory |= mInterpMode;
    if (mSampleIndex == 0) {
        for (Vector3& other : mRecent) other = mRecent[mSlot];
        for (int i = 0; i < 4; ++i) mModeHistory = mModeHistory << 2 | mInterpMode;
    }
}

void CompressedVector3Keys2::SaveCheckpoint(Checkpoint& c) const {
    for (int i = 0; i < 4; ++i) c.mRecent[i] = mRecent[i];
    c.mVelocity = mVelocity;
    c.mModeHistory = mModeHistory;
    c.mBound = mBound;
    for (int i = 0; i < 3; ++i) c.mComponentBits[i] = mComponentBits[i];
    c.mBitPosition = mBitBuffer.GetPosition();
    c.mSampleIndex = mSampleIndex;
    c.mBlockCount = mBlockCount;
    c.mInterpMode = mInterpMode;
    c.mBlockPos = mBlockPos;
    c.mSlot = mSlot;
    c.mbAccumulate = mbAccumulate;
}

void CompressedVector3Keys2::RestoreCheckpoint(const Checkpoint& c) {
    for (int i = 0; i < 4; ++i) mRecent[i] = c.mRecent[i];
    mVelocity = c.mVelocity;
    mModeHistory = c.mModeHistory;
    mBound = c.mBound;
    for (int i = 0; i < 3; ++i) mComponentBits[i] = c.mComponentBits[i];
    mBitBuffer.SetPosition(static_cast<int>(c.mBitPosition));
    mSampleIndex = c.mSampleIndex;
    mBlockCount = c.mBlockCount;
    mInterpMode = c.mInterpMode;
    mBlockPos = c.mBlockPos;
    mSlot = c.mSlot;
    mbAccumulate = c.mbAccumulate;
}

void CompressedVector3Keys2::SeekKey(int target) {
    const int start = SeekStart(target, mSampleIndex, mpCheckpoints.get(), mCheckpointCount);
    if (start >= 0) {
        RestoreCheckpoint(mpCheckpoints[start]);
    } else if (start == kSeekFromFirst) {
        Initialize();
    }
    while (mSampleIndex < target) DecodeKey();
}

void CompressedVector3Keys2::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<Vector3>*>(out);
    if (mNumSamples == 0) {
        KeyframedValueCore::WriteZero(*this, result);
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int k = mTimeKeys.SetTime(time, mNumSamples, t0, t1);
    SeekKey(k + 2);
    const Vector3& before = mRecent[(mSlot + 1) & 3];
    const Vector3& p1 = mRecent[(mSlot + 2) & 3];
    const Vector3& p2 = mRecent[(mSlot + 3) & 3];
    const Vector3& after = mRecent[mSlot];
    const uint32_t modeK = mModeHistory >> 4 & 3u;
    const uint32_t modeNext = mModeHistory >> 2 & 3u;
    const float u = IntervalFraction(time, t0, t1);

    Vector3 value;
    if (modeK == eModeLinear && modeNext == eModeLinear) {
        value = p1 + (p2 - p1) * u;
    } else if (modeK == eModeStep) {
        value = p1;
    } else {
        const Vector3 p0 = modeK == eModeFlat ? p2 : modeK == eModeSmooth ? before : p1 * 2.0f - p2;
        const Vector3 p3 = modeNext == eModeFlat ? p1 : modeNext == eModeSmooth ? after : p2 * 2.0f - p1;
        CatmullRomCurve<Vector3> curve;
        curve.Setup(p0, p1, p2, p3);
        value = curve.GetPoint(u);
    }
    KeyframedValueCore::WriteResult(*this, result, value, contribution[0]);
}

void CompressedVector3Keys2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedVector3Keys2>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedVector3Keys2>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedVector3Keys2, AnimationValueInterfaceBase));
    Animation::RegisterValueWriter(d, {&WriteKeys<CompressedVector3Keys2>, &KeysDataBytes<CompressedVector3Keys2>});
}
