#include "animation/CompressedQuaternionKeys2.h"

#include "animation/ComputedValue.h"
#include "animation/KeyframedMath.h"
#include "animation/KeyframedValueSerializer.h"
#include "foundation/math/Curve.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"

const float CompressedQuaternionKeys2::kMaxBounds[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                                          2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};

namespace {

// The header fields, in stream order.
enum RotationHeaderField { eRotCount, eRotWidthX, eRotWidthY, eRotWidthZ, eRotWidthW, eRotRangeBits, eRotRangeIndex, eRotBlockBits, eRotMode, eRotBlockModes };
constexpr uint8_t kRotationHeaderWidths[10] = {14, 3, 3, 3, 3, 4, 4, 3, 2, 1};
constexpr int kRotationFloatRangeIndex = 15;

struct RotationStreamHeader {
    uint32_t f[10];
};

RotationStreamHeader ReadRotationHeader(const BitBuffer& stream) {
    RotationStreamHeader h{};
    stream.ReadBitBlocksOffset(0, h.f, kRotationHeaderWidths, 10);
    return h;
}

// The identity when the length is too small to divide by.
Quaternion NormalizedRotationOrIdentity(const Quaternion& q) {
    const float sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(sq >= 1e-20f)) return Quaternion::kIdentity;
    const float inv = 1.0f / std::sqrt(sq);
    return Quaternion(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
}

Quaternion BlendRotations(const Quaternion& from, const Quaternion& to, float t) {
    Quaternion out;
    from.AnimationBlend(to, t, out);
    return out;
}

}  // namespace

CompressedQuaternionKeys2::CompressedQuaternionKeys2() {
    for (Quaternion& q : mRing) q = Quaternion::kIdentity;
}

CompressedQuaternionKeys2::CompressedQuaternionKeys2(const CompressedQuaternionKeys2& other)
    : AnimationValueInterfaceBase(other),
      mTimeKeys(other.mTimeKeys),
      mNumSamples(other.mNumSamples),
      mModeRegister(other.mModeRegister),
      mRange(other.mRange),
      mLastDecoded(other.mLastDecoded),
      mbAccumulate(other.mbAccumulate),
      mBlockSize(other.mBlockSize),
      mMode(other.mMode),
      mDecodedInBlock(other.mDecodedInBlock),
      mRingIndex(other.mRingIndex),
      mbHalted(other.mbHalted),
      mbHaltReported(other.mbHaltReported) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(static_cast<int>(other.mBitBuffer.GetPosition()));
    for (int i = 0; i < 4; ++i) {
        mRing[i] = other.mRing[i];
        mDelta[i] = other.mDelta[i];
        mWidths[i] = other.mWidths[i];
    }
}

MetaClassDescription* CompressedQuaternionKeys2::GetValueClassDescription() {
    return MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription();
}

MetaOpResult CompressedQuaternionKeys2::SerializeIn(AnimationValueSerializeContext& context, int) {
    uint32_t size = 0;
    const uint8_t* bytes = ReadCompressedStreamBytes(context, size);
    if (bytes == nullptr) return eMetaOpResultFailure;
    if (size < kHeaderBits / 8) {
        Console_Printf("CompressedQuaternionKeys2 %s: a rotation stream of %u bytes cannot hold its header\n",
                       mName.CRCAsCstr(), size);
        return eMetaOpResultFailure;
    }
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(bytes), size);
    const int times = mTimeKeys.SerializeIn(context);
    Initialize();
    if (times == 0) return eMetaOpResultFailure;
    if (!mTimeKeys.Validate(mNumSamples)) {
        Console_Printf("CompressedQuaternionKeys2 %s: the time track does not hold %d samples\n", mName.CRCAsCstr(),
                       mNumSamples);
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

void CompressedQuaternionKeys2::SetStreams(const uint8_t* rotation, uint32_t rotationBytes, const uint8_t* times,
                                           uint32_t timeBytes) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(rotation), rotationBytes);
    mTimeKeys.SetStream(times, timeBytes);
    Initialize();
}

void CompressedQuaternionKeys2::Initialize() {
    const RotationStreamHeader h = ReadRotationHeader(mBitBuffer);
    mNumSamples = static_cast<uint16_t>(h.f[eRotCount]);
    mMode = static_cast<uint8_t>(h.f[eRotMode]);
    mLastDecoded = -1;
    mBitBuffer.SetPosition(kHeaderBits);
    mBitBuffer.ClearError();
    for (Quaternion& q : mRing) q = Quaternion::kIdentity;
    mModeRegister = (mModeRegister << 8) | (mMode * 0x55u);
    mBlockSize = 1;
    mDecodedInBlock = 0;
    for (float& d : mDelta) d = 0.0f;
    mRingIndex = 0;
    mbHalted = false;
}

void CompressedQuaternionKeys2::ReadBlock() {
    const RotationStreamHeader h = ReadRotationHeader(mBitBuffer);
    mbAccumulate = mBitBuffer.ReadBits(1) != 0;
    bool anyWidth = false;
    for (int i = 0; i < 4; ++i) {
        mWidths[i] = static_cast<uint8_t>(mBitBuffer.ReadBits(h.f[eRotWidthX + i]));
        anyWidth = anyWidth || mWidths[i] != 0;
    }
    mBlockSize = static_cast<uint16_t>(mBitBuffer.ReadBits(h.f[eRotBlockBits] + 1));
    mRange = 0.0f;
    if (anyWidth) {
        const uint32_t index = h.f[eRotRangeIndex];
        if (index == kRotationFloatRangeIndex) {
            mRange = mBitBuffer.ReadFloat();
        } else {
            const uint32_t code = mBitBuffer.ReadBits(h.f[eRotRangeBits]);
            mRange = DecompressBounds(code, static_cast<int>(h.f[eRotRangeBits]), kMaxBounds[index]);
        }
    }
    if (h.f[eRotBlockModes] != 0) mMode = static_cast<uint8_t>(mBitBuffer.ReadBits(2));
    mDecodedInBlock = 0;
}

Quaternion CompressedQuaternionKeys2::DecompressSample(const uint32_t codes[4], const uint8_t widths[4], float range) {
    float c[4];
    for (int i = 0; i < 4; ++i) {
        if (widths[i] == 0) {
            c[i] = 0.0f;
            continue;
        }
        const float top = static_cast<float>((uint64_t{1} << widths[i]) - 1);
        c[i] = static_cast<float>(codes[i]) / top * (2.0f * range) - range;
    }
    return Quaternion(c[0], c[1], c[2], c[3]);
}

void CompressedQuaternionKeys2::Halt(const char* why) {
    mbHalted = true;
    if (mbHaltReported) return;
    mbHaltReported = true;
    Console_Printf("CompressedQuaternionKeys2 %s: %s at sample %d; the track holds its last rotation\n",
                   mName.CRCAsCstr(), why, mLastDecoded);
}

void CompressedQuaternionKeys2::DecodeNext() {
    const int previous = mRingIndex;
    mRingIndex = static_cast<uint8_t>((mRingIndex + 1) & 3);
    Quaternion& entry = mRing[mRingIndex];
    entry = mRing[previous];
    mModeRegister <<= 2;
    const int d = ++mLastDecoded;
    ++mDecodedInBlock;
    if (d < mNumSamples && !mbHalted) {
        if (mDecodedInBlock >= mBlockSize) ReadBlock();
        uint32_t codes[4] = {0, 0, 0, 0};
        for (uint8_t w : mWidths) {
            if (w > 32) Halt("a component width above 32");
        }
        if (!mbHalted) {
            mBitBuffer.SetPosition(static_cast<int>(mBitBuffer.ReadBitBlocksOffset(mBitBuffer.GetPosition(), codes, mWidths, 4)));
            if (mBitBuffer.HasError()) Halt("the stream ends early");
        }
        if (!mbHalted) {
            const Quaternion sample = DecompressSample(codes, mWidths, mRange);
            const float parts[4] = {sample.x, sample.y, sample.z, sample.w};
            for (int i = 0; i < 4; ++i) mDelta[i] = mbAccumulate ? mDelta[i] + parts[i] : parts[i];
            entry = NormalizedRotationOrIdentity(
                Quaternion(entry.x + mDelta[0], entry.y + mDelta[1], entry.z + mDelta[2], entry.w + mDelta[3]));
        }
    }
    mModeRegister |= mMode & 3u;
    if (d == 0) {
        // The samples before the first look like the first.
        for (Quaternion& q : mRing) q = entry;
        for (int i = 0; i < 4; ++i) mModeRegister = (mModeRegister << 2) | (mMode & 3u);
    }
}

void CompressedQuaternionKeys2::ComputeValue(void* out, PlaybackController*, float time, const float* contributions) {
    auto& result = *static_cast<ComputedValue<Quaternion>*>(out);
    const bool additive = (GetFlags() & eAdditive) != 0;
    if (mNumSamples == 0) {
        if (additive) {
            result.mAdditiveValue = Quaternion::kIdentity;
        } else {
            result.mValue = Quaternion::kIdentity;
        }
        result.mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int k = mTimeKeys.SetTime(time, mNumSamples, t0, t1);
    if (k + 2 < mLastDecoded) Initialize();
    while (mLastDecoded < k + 2) DecodeNext();

    const Quaternion& q0 = RingEntry(k);
    const Quaternion& q1 = RingEntry(k + 1);
    const int m0 = ModeOf(k);
    const int m1 = ModeOf(k + 1);
    float u = time - t0 > 0.0f ? time - t0 : 0.0f;
    if (t1 != t0) {
        u /= t1 - t0;
    } else if (u > 1.0f) {
        u = 1.0f;
    }
    Quaternion r;
    if (m0 == 1 && m1 == 1) {  // knot to knot
        r = BlendRotations(q0, q1, u);
    } else if (m0 == 0) {
        r = q0;
    } else {
        const Quaternion p0 = m0 == 3 ? q1 : m0 == 2 ? RingEntry(k - 1) : BlendRotations(q1, q0, 2.0f);
        const Quaternion p3 = m1 == 3 ? q0 : m1 == 2 ? RingEntry(k + 2) : BlendRotations(q0, q1, 2.0f);
        CatmullRomCurve<Quaternion> curve;
        curve.Setup(p0, q0, q1, p3);
        r = NormalizedRotationOrIdentity(curve.GetPoint(u));
    }

    const float c = contributions[0];
    if (!additive) {
        result.mValue = r;
        result.mContribution = c;
        return;
    }
    result.mAdditiveValue = r;
    if (!(c >= kKeyframedUnscaledContribution)) Quaternion_Slerp(result.mAdditiveValue, Quaternion::kIdentity, r, c);
    result.mContribution = 0.0f;
}

MetaClassDescription* CompressedQuaternionKeys2::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedQuaternionKeys2>::GetMetaClassDescription();
}

void CompressedQuaternionKeys2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedQuaternionKeys2>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedQuaternionKeys2>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedQuaternionKeys2, AnimationValueInterfaceBase));
}
