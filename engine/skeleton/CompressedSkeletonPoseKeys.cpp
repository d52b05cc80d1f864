#include "skeleton/CompressedSkeletonPoseKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Quaternion.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/TempBuffer.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"
#include "stream/MetaStream.h"

namespace {

// Offsets of the header fields.
enum : int {
    eCsDeltaTransMin = 0,
    eCsDeltaTransRange = 16,
    eCsDeltaRotMin = 32,
    eCsDeltaRotRange = 48,
    eCsAbsTransMin = 64,
    eCsAbsTransRange = 80,
    eCsBoneCount = 96,
    eCsSampleCount = 100,
    eCsAbsoluteCount = 104,
    eCsRunCount = 108,
};

// Components of a 28-float block of four bones.
enum : int { eCsTx = 0, eCsTy = 4, eCsTz = 8, eCsQx = 12, eCsQy = 16, eCsQz = 20, eCsQw = 24, eCsBlock = 28 };

// The largest group table entry (4 x the group number) a uint16 holds.
constexpr int32_t kCsMaxStoredBones = 65532;
// Used groups interpolated on the stack at once when the fast buffer has no room.
constexpr int kCsStackGroups = 16;

int32_t CsInt(const uint8_t* data, int offset) {
    int32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

Vector3 CsVector(const uint8_t* data, int offset) {
    float v[3];
    std::memcpy(v, data + offset, 12);
    return Vector3(v[0], v[1], v[2]);
}

struct CsLayout {
    int32_t bones, samples, absolutes, runs;
    int64_t names, absolute, delta, times, run;
};

CsLayout CsLayoutOf(const uint8_t* data) {
    CsLayout l;
    l.bones = CsInt(data, eCsBoneCount);
    l.samples = CsInt(data, eCsSampleCount);
    l.absolutes = CsInt(data, eCsAbsoluteCount);
    l.runs = CsInt(data, eCsRunCount);
    const int64_t b = l.bones;
    l.names = CompressedSkeletonPoseKeys::kHeaderBytes;
    l.absolute = l.names + 8 * b;
    l.delta = l.absolute + 16 * static_cast<int64_t>(l.absolutes) * b;
    l.times = l.delta + 8 * b * (static_cast<int64_t>(l.samples) - l.absolutes);
    l.run = l.times + 4 * static_cast<int64_t>(l.samples);
    return l;
}

const MetaClassDescription* CsContextType() {
    return MetaClassDescription_Typed<CompressedSkeletonPoseContext>::GetMetaClassDescription();
}

// The code scales of the packed forms (the same arithmetic as Vector3_Decompress64 and its siblings).
constexpr float kCsInv20 = 1.0f / 1048575.0f;
constexpr float kCsInv22 = 1.0f / 4194303.0f;
constexpr float kCsTwoInv20 = 2.0f / 1048575.0f;
constexpr float kCsTwoInv22 = 2.0f / 4194303.0f;
constexpr float kCsInv10 = 1.0f / 1023.0f;
constexpr float kCsInv11 = 1.0f / 2047.0f;

float CsRebuildW(float x, float y, float z) {
    const float ww = 1.0f - x * x - y * y - z * z;
    return std::sqrt(ww > 0.0f ? ww : 0.0f);
}

}  // namespace

// CompressedSkeletonPoseContext -------------------------------------------------------------------------------

void* CompressedSkeletonPoseContext::operator new(std::size_t size) noexcept {
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size));
    if (pool != nullptr) return pool->Alloc(size, "CompressedSkeletonPoseContext");
    return ::operator new(size, std::nothrow);
}

void CompressedSkeletonPoseContext::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(CompressedSkeletonPoseContext)));
    if (pool != nullptr) {
        pool->Free(block);
        return;
    }
    ::operator delete(block);
}

void CompressedSkeletonPoseContext::ReleaseTables() {
    delete[] mpBoneIndices;
    delete[] mpGroups;
    if (mpRing != nullptr) ::operator delete(mpRing, std::align_val_t(32));
    mpBoneIndices = nullptr;
    mpGroups = nullptr;
    mpRing = nullptr;
    mBoneCount = 0;
}

void CompressedSkeletonPoseContext::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedSkeletonPoseContext>(d, {});
}

// CompressedSkeletonPoseKeys ----------------------------------------------------------------------------------

CompressedSkeletonPoseKeys::CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other)
    : AnimationValueInterfaceBase(other), mpData(other.mpData), mDataSize(other.mDataSize), mbDataNotOwned(true) {}

CompressedSkeletonPoseKeys::~CompressedSkeletonPoseKeys() {
    if (!mbDataNotOwned && mDataSize > 0) delete[] mpData;
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetValueClassDescription() {
    return MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription();
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedSkeletonPoseKeys>::GetMetaClassDescription();
}

int32_t CompressedSkeletonPoseKeys::GetSampleCount() const {
    return mpData != nullptr ? CsInt(mpData, eCsSampleCount) : 0;
}

int32_t CompressedSkeletonPoseKeys::GetBoneCount() const { return mpData != nullptr ? CsInt(mpData, eCsBoneCount) : 0; }

const char* CompressedSkeletonPoseKeys::CheckPoseData(const uint8_t* data, int64_t size) {
    if (data == nullptr || size < kHeaderBytes) return "the pose data cannot hold its header";
    const int64_t b = CsInt(data, eCsBoneCount), s = CsInt(data, eCsSampleCount);
    const int64_t a = CsInt(data, eCsAbsoluteCount), r = CsInt(data, eCsRunCount);
    if (b < 0 || b % 4 != 0) return "the bone count is not a multiple of 4";
    if (b > kCsMaxStoredBones) return "the bone count is too large";
    if (a < 0 || s < a) return "the absolute sample count is outside the sample count";
    if (r < 0) return "the run table length is negative";
    // Each count is held below the size before it multiplies another, so the sum stays in 64 bits.
    if (8 * b > size || 4 * s > size || 4 * r > size) return "the counts do not fit the pose data";
    const int64_t end = kHeaderBytes + 8 * b + 16 * a * b + 8 * b * (s - a) + 4 * s + 4 * r;
    if (end > size) return "the counts do not fit the pose data";
    const CsLayout l = CsLayoutOf(data);
    for (int32_t i = 0; i < l.runs; ++i)
        if (CsInt(data, static_cast<int>(l.run + 4 * i)) < 0) return "a run table entry is negative";
    return nullptr;
}

bool CompressedSkeletonPoseKeys::SetData(const uint8_t* data, int32_t size) {
    mpData = nullptr;
    mDataSize = 0;
    mbDataNotOwned = true;
    if (CheckPoseData(data, size) != nullptr) return false;
    mpData = data;
    mDataSize = size;
    return true;
}

MetaOpResult CompressedSkeletonPoseKeys::SerializeIn(AnimationValueSerializeContext& context, int) {
    mpData = nullptr;
    mDataSize = 0;
    mbDataNotOwned = true;
    MetaStream* stream = context.mpStream;
    const char* refusal = nullptr;
    int32_t n = 0;
    if (stream == nullptr || stream->GetBytesLeftToRead() < 4) {
        refusal = "the stream ends before the byte count";
    } else {
        stream->serialize_int32(n);
        if (n < kHeaderBytes) {
            refusal = "the pose data cannot hold its header";
        } else if (static_cast<uint64_t>(n) > stream->GetBytesLeftToRead()) {
            refusal = "the stream ends inside the pose data";
        }
    }
    uint8_t* bytes = nullptr;
    if (refusal == nullptr) {
        const int64_t padded = (static_cast<int64_t>(n) + 31) & ~int64_t{31};
        if (padded <= INT32_MAX) bytes = static_cast<uint8_t*>(context.Allocate(static_cast<int>(padded)));
        if (bytes == nullptr) {
            refusal = "the animation's data buffer cannot hold the pose data";
        } else {
            std::memset(bytes + n, 0, static_cast<size_t>(padded - n));
            if (stream->ReadData(bytes, static_cast<unsigned>(n)) != static_cast<unsigned>(n))
                refusal = "the stream ends inside the pose data";
        }
    }
    if (refusal == nullptr) refusal = CheckPoseData(bytes, n);
    if (refusal != nullptr) {
        Console_Printf("CompressedSkeletonPoseKeys %s: %s\n", mName.CRCAsCstr(), refusal);
        return eMetaOpResultFailure;
    }
    mpData = bytes;
    mDataSize = n;
    return eMetaOpResultSuccess;
}

// Mapping --------------------------------------------------------------------------------------------------

int CompressedSkeletonPoseKeys::_InitializeBoneMapping(const Skeleton* skeleton, bool mirrored, const float* inputWeights,
                                                        int* boneTable, int* groupFlags, int storedBones) const {
    int used = 0;
    std::fill_n(boneTable, storedBones, -1);
    std::fill_n(groupFlags, storedBones / 4, 0);
    if (skeleton == nullptr) return 0;
    const int entries = skeleton->GetNumEntries();
    for (int j = 0; j < storedBones; ++j) {
        uint64_t name;
        std::memcpy(&name, mpData + kHeaderBytes + 8 * j, 8);
        int entry = skeleton->FindEntryIndex(Symbol(static_cast<unsigned long long>(name)));
        if (entry < 0) continue;
        if (mirrored) entry = skeleton->mEntries[entry].mMirrorBoneIndex;
        if (entry < 0 || entry >= entries) continue;
        if (inputWeights != nullptr && !(inputWeights[entry] > 0.0f)) continue;
        if (groupFlags[j / 4] == 0) {
            groupFlags[j / 4] = 1;
            ++used;
        }
        boneTable[j] = entry;
    }
    return used;
}

void CompressedSkeletonPoseKeys::_InitializeSimdBones(const int* boneTable, CompressedSkeletonPoseContext& context,
                                                      const int* groupFlags, int groups) {
    int k = 0;
    for (int g = 0; g < groups; ++g) {
        if (groupFlags[g] == 0) continue;
        context.mpGroups[k] = static_cast<uint16_t>(4 * g);
        for (int lane = 0; lane < 4; ++lane) context.mpBoneIndices[4 * k + lane] = static_cast<int16_t>(boneTable[4 * g + lane]);
        ++k;
    }
}

bool CompressedSkeletonPoseKeys::_InitializeContext(CompressedSkeletonPoseContext& context, const Skeleton* skeleton,
                                                    const float* inputWeights, bool mirrored) const {
    context.ReleaseTables();
    context.mLastDecoded = CompressedSkeletonPoseContext::kNeverDecoded;
    context.mRingIndex = context.mRunIndex = context.mRemainingDeltas = 0;
    context.mAbsoluteRead = context.mDeltaRead = 0;
    context.mpKeysData = mpData;
    context.mpSkeleton = skeleton;
    context.mbMirrored = mirrored;
    const int stored = GetBoneCount();
    if (stored <= 0) return true;
    const int groups = stored / 4;
    TempBuffer tables;
    auto* boneTable = static_cast<int*>(tables.Allocate(static_cast<int>(sizeof(int)) * (stored + groups), alignof(int)));
    if (boneTable == nullptr) return false;
    int* groupFlags = boneTable + stored;
    const int used = _InitializeBoneMapping(skeleton, mirrored, inputWeights, boneTable, groupFlags, stored);
    if (used == 0) return true;
    context.mpBoneIndices = new (std::nothrow) int16_t[static_cast<size_t>(4 * used)];
    context.mpGroups = new (std::nothrow) uint16_t[static_cast<size_t>(used)];
    const size_t ringBytes = sizeof(float) * 4 * eCsBlock * static_cast<size_t>(used);
    context.mpRing = static_cast<float*>(::operator new(ringBytes, std::align_val_t(32), std::nothrow));
    if (context.mpBoneIndices == nullptr || context.mpGroups == nullptr || context.mpRing == nullptr) {
        context.ReleaseTables();
        return false;
    }
    std::memset(context.mpRing, 0, ringBytes);
    _InitializeSimdBones(boneTable, context, groupFlags, groups);
    context.mBoneCount = 4 * used;
    return true;
}

CompressedSkeletonPoseContext* CompressedSkeletonPoseKeys::FindContext(PlaybackController* controller) const {
    if (controller == nullptr) return nullptr;
    const Symbol name(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    return static_cast<CompressedSkeletonPoseContext*>(controller->FindObjDataBlind(name, CsContextType()));
}

CompressedSkeletonPoseContext* CompressedSkeletonPoseKeys::UseContext(PlaybackController* controller,
                                                                       ComputedValue<SkeletonPose>& out, bool mirrored) {
    CompressedSkeletonPoseContext* context = FindContext(controller);
    if (context != nullptr) {
        if (context->mbMirrored == mirrored && context->mpKeysData == mpData && context->mpSkeleton == out.mpSkeleton &&
            context->mPoseBoneCount == out.mBoneCount)
            return context;
        // Built for another mirroring, skeleton or data: afresh, so no table is sized for another mapping.
        _InitializeContext(*context, out.mpSkeleton, out.mpInputBoneWeights, mirrored);
        context->mPoseBoneCount = out.mBoneCount;
        return context;
    }
    context = new CompressedSkeletonPoseContext();
    if (context == nullptr) return nullptr;
    _InitializeContext(*context, out.mpSkeleton, out.mpInputBoneWeights, mirrored);
    context->mPoseBoneCount = out.mBoneCount;
    const Symbol name(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    controller->AddObjDataBlind(context, name, CsContextType());
    return context;
}

// Decoding ---------------------------------------------------------------------------------------------------

void CompressedSkeletonPoseKeys::ResetDecoding(CompressedSkeletonPoseContext& context) const {
    const CsLayout l = CsLayoutOf(mpData);
    context.mLastDecoded = -1;
    context.mRingIndex = 0;
    context.mRunIndex = 0;
    context.mAbsoluteRead = 0;
    context.mDeltaRead = 0;
    context.mRemainingDeltas = l.runs > 0 ? CsInt(mpData, static_cast<int>(l.run)) : 0;
    float* slot = context.Slot(0);
    for (int k = 0; k < context.UsedGroups(); ++k) {
        float* block = slot + eCsBlock * k;
        std::fill_n(block, eCsQw, 0.0f);
        std::fill_n(block + eCsQw, 4, 1.0f);
    }
}

void CompressedSkeletonPoseKeys::DecodeSample(CompressedSkeletonPoseContext& context, int32_t d) const {
    const CsLayout l = CsLayoutOf(mpData);
    const int groups = context.UsedGroups();
    const int prevSlot = context.mRingIndex;
    const int nextSlot = (context.mRingIndex + 1) & 3;
    const float* prev = context.Slot(prevSlot);
    float* next = context.Slot(nextSlot);
    const size_t slotFloats = static_cast<size_t>(groups) * eCsBlock;
    ++context.mSamplesDecoded;

    const bool delta = context.mRemainingDeltas > 0;
    const int32_t deltasHeld = l.samples - l.absolutes;
    if (d >= l.samples || (delta && context.mDeltaRead >= deltasHeld) || (!delta && context.mAbsoluteRead >= l.absolutes)) {
        // Past the end, or past the samples the data holds (a short run table): the previous sample again.
        std::memcpy(next, prev, slotFloats * sizeof(float));
        if (d < l.samples) {
            if (delta) {
                --context.mRemainingDeltas;
            } else if (++context.mRunIndex < l.runs) {
                context.mRemainingDeltas = CsInt(mpData, static_cast<int>(l.run + 4 * context.mRunIndex));
            }
        }
    } else if (delta) {
        const Vector3 tm = CsVector(mpData, eCsDeltaTransMin), tr = CsVector(mpData, eCsDeltaTransRange);
        const Vector3 rm = CsVector(mpData, eCsDeltaRotMin), rr = CsVector(mpData, eCsDeltaRotRange);
        const uint8_t* sample = mpData + l.delta + 8 * static_cast<int64_t>(l.bones) * context.mDeltaRead;
        for (int k = 0; k < groups; ++k) {
            uint32_t words[8];
            std::memcpy(words, sample + 8 * context.mpGroups[k], sizeof(words));
            const float* a = prev + eCsBlock * k;
            float* o = next + eCsBlock * k;
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t t = words[lane];
                o[eCsTx + lane] = a[eCsTx + lane] + (static_cast<float>(t & 0x3FFu) * kCsInv10 * tr.x + tm.x);
                o[eCsTy + lane] = a[eCsTy + lane] + (static_cast<float>(t >> 10 & 0x7FFu) * kCsInv11 * tr.y + tm.y);
                o[eCsTz + lane] = a[eCsTz + lane] + (static_cast<float>(t >> 21 & 0x7FFu) * kCsInv11 * tr.z + tm.z);
            }
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t r = words[4 + lane];
                const float ex = static_cast<float>(r & 0x3FFu) * kCsInv10 * rr.x + rm.x;
                const float ey = static_cast<float>(r >> 10 & 0x7FFu) * kCsInv11 * rr.y + rm.y;
                const float ez = static_cast<float>(r >> 21 & 0x7FFu) * kCsInv11 * rr.z + rm.z;
                const float ew = CsRebuildW(ex, ey, ez);
                const float qx = a[eCsQx + lane], qy = a[eCsQy + lane], qz = a[eCsQz + lane], qw = a[eCsQw + lane];
                o[eCsQx + lane] = qw * ex + qx * ew + qy * ez - qz * ey;
                o[eCsQy + lane] = qw * ey - qx * ez + qy * ew + qz * ex;
                o[eCsQz + lane] = qw * ez + qx * ey - qy * ex + qz * ew;
                // The stored deltas are built for this w (plus on the x and y terms), not the product's.
                o[eCsQw + lane] = qw * ew + qx * ex + qy * ey - qz * ez;
            }
        }
        ++context.mDeltaRead;
        --context.mRemainingDeltas;
    } else {
        const Vector3 tm = CsVector(mpData, eCsAbsTransMin), tr = CsVector(mpData, eCsAbsTransRange);
        const uint8_t* sample = mpData + l.absolute + 16 * static_cast<int64_t>(l.bones) * context.mAbsoluteRead;
        for (int k = 0; k < groups; ++k) {
            uint32_t words[16];
            std::memcpy(words, sample + 16 * context.mpGroups[k], sizeof(words));
            float* o = next + eCsBlock * k;
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t lo = words[lane], hi = words[4 + lane];
                const uint32_t x = (lo & 0x3FFu) | (hi & 0x3FFu) << 10;
                const uint32_t y = (lo >> 10 & 0x7FFu) | (hi >> 10 & 0x7FFu) << 11;
                const uint32_t z = (lo >> 21 & 0x7FFu) | (hi >> 21 & 0x7FFu) << 11;
                o[eCsTx + lane] = static_cast<float>(x) * kCsInv20 * tr.x + tm.x;
                o[eCsTy + lane] = static_cast<float>(y) * kCsInv22 * tr.y + tm.y;
                o[eCsTz + lane] = static_cast<float>(z) * kCsInv22 * tr.z + tm.z;
            }
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t lo = words[8 + lane], hi = words[12 + lane];
                const uint32_t x = (lo & 0x3FFu) | (hi & 0x3FFu) << 10;
                const uint32_t y = (lo >> 10 & 0x7FFu) | (hi >> 10 & 0x7FFu) << 11;
                const uint32_t z = (lo >> 21 & 0x7FFu) | (hi >> 21 & 0x7FFu) << 11;
                const float qx = static_cast<float>(x) * kCsTwoInv20 - 1.0f;
                const float qy = static_cast<float>(y) * kCsTwoInv22 - 1.0f;
                const float qz = static_cast<float>(z) * kCsTwoInv22 - 1.0f;
                o[eCsQx + lane] = qx;
                o[eCsQy + lane] = qy;
                o[eCsQz + lane] = qz;
                o[eCsQw + lane] = CsRebuildW(qx, qy, qz);
            }
        }
        ++context.mAbsoluteRead;
        if (++context.mRunIndex < l.runs) context.mRemainingDeltas = CsInt(mpData, static_cast<int>(l.run + 4 * context.mRunIndex));
    }
    context.mRingIndex = nextSlot;
    context.mLastDecoded = d;
    if (d == 0)
        for (int s = 0; s < 4; ++s)
            if (s != nextSlot) std::memcpy(context.Slot(s), next, slotFloats * sizeof(float));
}

// Output -----------------------------------------------------------------------------------------------------

void CompressedSkeletonPoseKeys::_OutputValue(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                                              const float* blocks, int firstGroup, int count, const float* contributions,
                                              bool additive, float& sum) const {
    for (int k = 0; k < count; ++k) {
        const float* block = blocks + eCsBlock * k;
        for (int lane = 0; lane < 4; ++lane) {
            const int c = context.mpBoneIndices[4 * (firstGroup + k) + lane];
            if (c < 0 || c >= out.mBoneCount) continue;
            const float w = contributions != nullptr ? contributions[c] : 1.0f;
            Vector3 t(block[eCsTx + lane], block[eCsTy + lane], block[eCsTz + lane]);
            Quaternion q(block[eCsQx + lane], block[eCsQy + lane], block[eCsQz + lane], block[eCsQw + lane]);
            float* pose = additive ? out.mpAdditivePoseBlocks : out.mpPoseBlocks;
            if (additive) {
                t = t * w;
                Quaternion scaled;
                Quaternion_Slerp(scaled, Quaternion::kIdentity, q, w);
                q = scaled;
                // The pose mixer weighs an additive bone by its additive contribution; the weight is in the
                // values already.
                out.mpAdditiveBoneContributions[c] = w > 0.0f ? 1.0f : 0.0f;
            } else {
                out.mpOutputBoneContributions[c] = w;
                sum += w;
            }
            pose[SkeletonPose::FloatIndex(c, 0)] = t.x;
            pose[SkeletonPose::FloatIndex(c, 1)] = t.y;
            pose[SkeletonPose::FloatIndex(c, 2)] = t.z;
            pose[SkeletonPose::FloatIndex(c, 3)] = q.x;
            pose[SkeletonPose::FloatIndex(c, 4)] = q.y;
            pose[SkeletonPose::FloatIndex(c, 5)] = q.z;
            pose[SkeletonPose::FloatIndex(c, 6)] = q.w;
        }
    }
}

namespace {

// Interpolates `count` used groups from slot a (sample hi - 1) and slot b (sample hi) by f into dst, four
// bones at a time; s = -1 mirrors.
void CsInterpolate(const float* a, const float* b, float* dst, int count, float f, float s) {
    const float g = 1.0f - f;
    for (int k = 0; k < count; ++k) {
        const float* pa = a + eCsBlock * k;
        const float* pb = b + eCsBlock * k;
        float* o = dst + eCsBlock * k;
        for (int lane = 0; lane < 4; ++lane) {
            o[eCsTx + lane] = (pa[eCsTx + lane] + (pb[eCsTx + lane] - pa[eCsTx + lane]) * f) * s;
            o[eCsTy + lane] = pa[eCsTy + lane] + (pb[eCsTy + lane] - pa[eCsTy + lane]) * f;
            o[eCsTz + lane] = pa[eCsTz + lane] + (pb[eCsTz + lane] - pa[eCsTz + lane]) * f;
        }
        for (int lane = 0; lane < 4; ++lane) {
            const float dot = pa[eCsQx + lane] * pb[eCsQx + lane] + pa[eCsQy + lane] * pb[eCsQy + lane] +
                              pa[eCsQz + lane] * pb[eCsQz + lane] + pa[eCsQw + lane] * pb[eCsQw + lane];
            const float bf = dot >= 0.0f ? f : -f;
            const float x = pa[eCsQx + lane] * g + pb[eCsQx + lane] * bf;
            const float y = pa[eCsQy + lane] * g + pb[eCsQy + lane] * bf;
            const float z = pa[eCsQz + lane] * g + pb[eCsQz + lane] * bf;
            const float w = pa[eCsQw + lane] * g + pb[eCsQw + lane] * bf;
            const float sq = x * x + y * y + z * z + w * w;
            // As the other decoders: the identity when the length is too small to divide by.
            const bool tiny = !(sq >= 1e-20f);
            const float inv = tiny ? 0.0f : 1.0f / std::sqrt(sq);
            o[eCsQx + lane] = x * inv;
            o[eCsQy + lane] = y * inv * s;
            o[eCsQz + lane] = z * inv * s;
            o[eCsQw + lane] = tiny ? 1.0f : w * inv;
        }
    }
}

}  // namespace

void CompressedSkeletonPoseKeys::ComputeValue(void* outValue, PlaybackController* controller, float time,
                                              const float* contributions) {
    auto* out = static_cast<ComputedValue<SkeletonPose>*>(outValue);
    if (out == nullptr || controller == nullptr || mpData == nullptr) return;
    const CsLayout l = CsLayoutOf(mpData);
    if (l.samples <= 0) return;
    const bool mirrored = (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0;
    CompressedSkeletonPoseContext* context = UseContext(controller, *out, mirrored);
    if (context == nullptr || context->mBoneCount == 0) return;

    float times[2];
    const uint8_t* T = mpData + l.times;
    auto timeAt = [T](int i) {
        float v;
        std::memcpy(&v, T + 4 * static_cast<size_t>(i), 4);
        return v;
    };
    int lo = 0, hi = l.samples - 1;
    do {
        const int mid = (lo + hi) / 2;
        if (time < timeAt(mid)) {
            hi = mid;
        } else {
            lo = mid;
        }
    } while (hi - lo > 1);
    const int target = std::min(l.samples, hi + 1);
    if (target < context->mLastDecoded) ResetDecoding(*context);
    while (context->mLastDecoded < target) DecodeSample(*context, context->mLastDecoded + 1);

    times[0] = timeAt(lo);
    times[1] = timeAt(hi);
    const int hiSlot = (context->mRingIndex + hi - context->mLastDecoded + 8) & 3;
    const int loSlot = (hiSlot + 3) & 3;
    const float span = times[1] - times[0];
    const float f = span >= 1e-6f ? (time - times[0]) / span : 0.0f;
    const float s = mirrored ? -1.0f : 1.0f;
    const bool additive = (GetFlags() & eAdditive) != 0;

    const int groups = context->UsedGroups();
    const float* a = context->Slot(loSlot);
    const float* b = context->Slot(hiSlot);
    float sum = 0.0f;
    Memory::FastBufferAllocator scratch;
    auto* blocks = static_cast<float*>(scratch.Alloc(static_cast<uint32_t>(sizeof(float) * eCsBlock * groups), 32));
    if (blocks != nullptr) {
        CsInterpolate(a, b, blocks, groups, f, s);
        _OutputValue(*context, *out, blocks, 0, groups, contributions, additive, sum);
    } else {
        // No scratch on this thread: a few groups at a time on the stack.
        float stack[eCsBlock * kCsStackGroups];
        for (int first = 0; first < groups; first += kCsStackGroups) {
            const int count = std::min(kCsStackGroups, groups - first);
            CsInterpolate(a + eCsBlock * first, b + eCsBlock * first, stack, count, f, s);
            _OutputValue(*context, *out, stack, first, count, contributions, additive, sum);
        }
    }
    if (additive) {
        out->mContributionState = ComputedValue<SkeletonPose>::eContributesNothing;
    } else if (sum >= static_cast<float>(out->mBoneCount) - 1e-6f) {
        out->mContributionState = ComputedValue<SkeletonPose>::eContributesFully;
    } else if (sum > 1e-6f) {
        out->mContributionState = ComputedValue<SkeletonPose>::eContributesPartly;
    }
}

// Registration -------------------------------------------------------------------------------------------------

namespace {

MetaOpResult CsWriteKeys(AnimationValueInterfaceBase* value, MetaStream* stream) {
    auto* keys = static_cast<CompressedSkeletonPoseKeys*>(value);
    int32_t n = keys->mDataSize;
    stream->serialize_int32(n);
    if (n > 0 && stream->WriteData(keys->mpData, static_cast<unsigned>(n)) != static_cast<unsigned>(n))
        return eMetaOpResultFailure;
    return eMetaOpResultSuccess;
}

int32_t CsDataBytes(AnimationValueInterfaceBase* value) {
    const int32_t n = static_cast<CompressedSkeletonPoseKeys*>(value)->mDataSize;
    return n > 0 ? (n + 31) & ~31 : 0;
}

}  // namespace

void CompressedSkeletonPoseKeys::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedSkeletonPoseKeys>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedSkeletonPoseKeys>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedSkeletonPoseKeys, AnimationValueInterfaceBase),
        META_MEMBER(CompressedSkeletonPoseKeys, mDataSize, 0));
    Animation::RegisterValueWriter(d, {&CsWriteKeys, &CsDataBytes});
}
