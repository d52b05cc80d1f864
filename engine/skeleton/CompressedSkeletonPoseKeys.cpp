#include "skeleton/CompressedSkeletonPoseKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight-lane code for processors with AVX2, chosen when the program runs.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics start many results from a deliberately undefined value, which it then warns
// may be (at -Os: is) used uninitialized where they are inlined: not a fault of the code using them.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define VH_CS_AVX2_BUILT 1
#define VH_CS_AVX2 __attribute__((target("avx2")))
// Sixteen-lane code for processors with AVX-512 (foundation, double and quad words, byte and word, vector
// lengths), chosen the same way. The file is compiled without floating-point contraction
// (-ffp-contract=off): the AVX-512 targets hold fused multiply-adds, and a fused result would differ from
// the four- and eight-lane code's.
#define VH_CS_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#else
#define VH_CS_AVX2_BUILT 0
#endif

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Quaternion.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/TempBuffer.h"
#include "platform/posix/SystemInfo.h"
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

// Components of a group in a ring slot: the four lanes of component c lie at 16c from the group's start,
// beside those of the other three groups of its quad (a 64-byte row per component).
enum : int { eCrTx = 0, eCrTy = 16, eCrTz = 32, eCrQx = 48, eCrQy = 64, eCrQz = 80, eCrQw = 96, eCrQuad = 112 };

// Where used group k starts in a ring slot.
inline size_t CsRingGroup(int k) {
    return static_cast<size_t>(k >> 2) * eCrQuad + static_cast<size_t>(k & 3) * 4;
}
// Where the pair of used groups 2p and 2p + 1 starts.
inline size_t CsRingPair(int p) { return CsRingGroup(2 * p); }

// The largest group table entry (4 x the group number) a uint16 holds.
constexpr int32_t kCsMaxStoredBones = 65532;
// Used groups interpolated on the stack at once.
constexpr int kCsStackGroups = 16;
static_assert(kCsStackGroups % 2 == 0, "the eight-lane code never splits a pair of groups between two chunks");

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

// The context's description once a context has been made (null before): what the usual case compares an
// attachment's type with.
const MetaClassDescription* gCsContextTypeSeen = nullptr;

// The code scales of the packed forms (the same arithmetic as Vector3_Decompress64 and its siblings).
constexpr float kCsInv20 = 1.0f / 1048575.0f;
constexpr float kCsInv22 = 1.0f / 4194303.0f;
constexpr float kCsTwoInv20 = 2.0f / 1048575.0f;
constexpr float kCsTwoInv22 = 2.0f / 4194303.0f;
constexpr float kCsInv10 = 1.0f / 1023.0f;
constexpr float kCsInv11 = 1.0f / 2047.0f;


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
    delete[] mpWholeBlocks;
    if (mpRing != nullptr) ::operator delete(mpRing, std::align_val_t(64));
    mpBoneIndices = nullptr;
    mpGroups = nullptr;
    mpWholeBlocks = nullptr;
    mpRing = nullptr;
    mpDeltaRanges = nullptr;
    mBoneCount = 0;
    mbAllWhole = false;
    mbWholeInOrder = false;
}

void CompressedSkeletonPoseContext::ReleaseWanted() {
    delete[] mpCandidateBits;
    mpCandidateBits = nullptr;
    mpWantedBits = nullptr;
    mBitWords = 0;
}

namespace {

// Bit i set when weights[i] is above 0 (not a number: not), for n (a multiple of 4, at most 64) weights.
inline uint64_t CsPositiveBits(const float* weights, int n) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < n; i += 4)
        bits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(weights + i), zero))) << i;
#else
    for (int i = 0; i < n; ++i) bits |= static_cast<uint64_t>(weights[i] > 0.0f) << i;
#endif
    return bits;
}

}  // namespace

bool CompressedSkeletonPoseContext::WantedChanged(const float* weights) const {
    // The bits could not be kept: built afresh each time.
    if (mBitWords < 0) return true;
    for (int w = 0; w < mBitWords; ++w) {
        const uint64_t candidates = mpCandidateBits[w];
        if (candidates == 0) continue;
        const uint64_t wanted =
            weights != nullptr ? CsPositiveBits(weights + 64 * w, std::min(64, mPoseBoneCount - 64 * w)) : ~uint64_t{0};
        if ((wanted & candidates) != mpWantedBits[w]) return true;
    }
    return false;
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
    // Stored numbers that are not finite would make NaN poses, whose bits the widths do not agree on.
    auto finiteAt = [data](int64_t at) {
        float v;
        std::memcpy(&v, data + at, 4);
        return std::isfinite(v);
    };
    for (int at = eCsDeltaTransMin; at < eCsBoneCount; at += 4)
        if (!finiteAt(at)) return "a stored range is not a finite number";
    for (int32_t i = 0; i < l.samples; ++i)
        if (!finiteAt(l.times + 4 * static_cast<int64_t>(i))) return "a sample time is not a finite number";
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
    context.mbTimesSorted = false;
    if (mpData != nullptr) {
        const CsLayout l = CsLayoutOf(mpData);
        bool sorted = true;
        float previous = -INFINITY;
        for (int32_t i = 0; i < l.samples && sorted; ++i) {
            float t;
            std::memcpy(&t, mpData + l.times + 4 * static_cast<int64_t>(i), 4);
            sorted = previous <= t;
            previous = t;
        }
        context.mbTimesSorted = sorted;
    }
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
    const int ringGroups = (used + 3) & ~3;
    context.mpGroups = new (std::nothrow) uint16_t[static_cast<size_t>(ringGroups)];
    context.mpWholeBlocks = new (std::nothrow) int16_t[static_cast<size_t>(used)];
    // The four slots (each a multiple of 64 bytes: quads of groups), then the delta ranges.
    const size_t ringBytes = sizeof(float) * 4 * eCsBlock * static_cast<size_t>(ringGroups);
    context.mpRing = static_cast<float*>(
        ::operator new(ringBytes + sizeof(float[12][8]), std::align_val_t(64), std::nothrow));
    if (context.mpBoneIndices == nullptr || context.mpGroups == nullptr || context.mpWholeBlocks == nullptr ||
        context.mpRing == nullptr) {
        context.ReleaseTables();
        return false;
    }
    std::memset(context.mpRing, 0, ringBytes + sizeof(float[12][8]));
    context.mpDeltaRanges = reinterpret_cast<float(*)[8]>(context.mpRing + ringBytes / sizeof(float));
    _InitializeSimdBones(boneTable, context, groupFlags, groups);
    // The pads of the last quad decode the last group again, into lanes nothing reads.
    std::fill(context.mpGroups + used, context.mpGroups + ringGroups, context.mpGroups[used - 1]);
    context.mBoneCount = 4 * used;
    std::fill_n(context.mpWholeBlocks, used, int16_t{-1});
    return true;
}

namespace {

// Marks the used groups whose four bones are, in order, one whole block of a pose of `poseBones` bones:
// those are interpolated straight into the pose.
void CsMarkWholeBlocks(CompressedSkeletonPoseContext& context, int poseBones) {
    context.mbAllWhole = context.UsedGroups() > 0;
    context.mbWholeInOrder = context.mbAllWhole;
    for (int k = 0; k < context.UsedGroups(); ++k) {
        const int16_t* lanes = context.mpBoneIndices + 4 * k;
        const int c0 = lanes[0];
        const bool whole = c0 >= 0 && c0 % 4 == 0 && c0 + 4 <= poseBones && lanes[1] == c0 + 1 && lanes[2] == c0 + 2 &&
                           lanes[3] == c0 + 3;
        context.mpWholeBlocks[k] = static_cast<int16_t>(whole ? c0 / 4 : -1);
        context.mbAllWhole &= whole;
        context.mbWholeInOrder &= whole && c0 / 4 == context.mpWholeBlocks[0] + k;
    }
}

}  // namespace

void CompressedSkeletonPoseKeys::BuildContext(CompressedSkeletonPoseContext& context,
                                              const ComputedValue<SkeletonPose>& out, bool mirrored) const {
    _InitializeContext(context, out.mpSkeleton, out.mpInputBoneWeights, mirrored);
    context.mPoseBoneCount = out.mBoneCount;
    CsMarkWholeBlocks(context, out.mBoneCount);
    RememberWanted(context, out.mpInputBoneWeights);
    const CsLayout l = CsLayoutOf(mpData);
    context.mpTimes = mpData + l.times;
    context.mpDeltas = mpData + l.delta;
    context.mSamples = l.samples;
    context.mDeltasHeld = l.samples - l.absolutes;
    context.mDeltaBytes = 8 * l.bones;
    context.mpAbsolutes = mpData + l.absolute;
    context.mpRuns = mpData + l.run;
    context.mAbsolutesHeld = l.absolutes;
    context.mRuns = l.runs;
    context.mbForwardWhole = context.mbAllWhole && context.mbWholeInOrder && context.mbTimesSorted && l.samples >= 3;
    context.mSlotFloats = context.RingGroups() * eCsBlock;
    for (int i = 0; i < 12 && context.mpDeltaRanges != nullptr; ++i) {
        float v;
        std::memcpy(&v, mpData + eCsDeltaTransMin + 16 * (i / 3) + 4 * (i % 3), 4);
        std::fill_n(context.mpDeltaRanges[i], 8, v);
    }
    // As CsSetContributionState judges a sum of one per used bone.
    context.mAllOnesState =
        static_cast<float>(context.mBoneCount) >= static_cast<float>(out.mBoneCount) - 1e-6f
            ? ComputedValue<SkeletonPose>::eContributesFully
            : ComputedValue<SkeletonPose>::eContributesPartly;
    // With the used groups one range of whole blocks, the mapped entries are that range exactly when every
    // mapped entry was wanted.
    context.mbGroupsInOrder = context.UsedGroups() > 0;
    for (int k = 1; k < context.UsedGroups() && context.mbGroupsInOrder; ++k)
        context.mbGroupsInOrder = context.mpGroups[k] == context.mpGroups[0] + 4 * k;
    context.mbOnlyUsedWanted = context.mbWholeInOrder && context.mBitWords > 0;
    for (int w = 0; w < context.mBitWords && context.mbOnlyUsedWanted; ++w)
        context.mbOnlyUsedWanted = context.mpCandidateBits[w] == context.mpWantedBits[w];
}

void CompressedSkeletonPoseKeys::RememberWanted(CompressedSkeletonPoseContext& context,
                                                const float* inputWeights) const {
    context.ReleaseWanted();
    const Skeleton* skeleton = context.mpSkeleton;
    const int entries = skeleton != nullptr ? std::min(skeleton->GetNumEntries(), context.mPoseBoneCount) : 0;
    if (entries <= 0) return;
    const int words = (context.mPoseBoneCount + 63) / 64;
    context.mpCandidateBits = new (std::nothrow) uint64_t[2 * static_cast<size_t>(words)]();
    if (context.mpCandidateBits == nullptr) {
        context.mBitWords = -1;
        return;
    }
    context.mpWantedBits = context.mpCandidateBits + words;
    context.mBitWords = words;
    const int stored = GetBoneCount();
    for (int j = 0; j < stored; ++j) {
        uint64_t name;
        std::memcpy(&name, mpData + kHeaderBytes + 8 * j, 8);
        int entry = skeleton->FindEntryIndex(Symbol(static_cast<unsigned long long>(name)));
        if (entry < 0) continue;
        if (context.mbMirrored) entry = skeleton->mEntries[entry].mMirrorBoneIndex;
        if (entry < 0 || entry >= entries) continue;
        const uint64_t bit = uint64_t{1} << (entry % 64);
        context.mpCandidateBits[entry / 64] |= bit;
        if (inputWeights == nullptr || inputWeights[entry] > 0.0f) context.mpWantedBits[entry / 64] |= bit;
    }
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
            context->mPoseBoneCount == out.mBoneCount && !context->WantedChanged(out.mpInputBoneWeights))
            return context;
        // Built for another mirroring, skeleton, data or set of wanted bones: afresh, so no table is sized
        // for another mapping.
        BuildContext(*context, out, mirrored);
        return context;
    }
    context = new CompressedSkeletonPoseContext();
    if (context == nullptr) return nullptr;
    BuildContext(*context, out, mirrored);
    gCsContextTypeSeen = CsContextType();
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
    for (int k = 0; k < context.RingGroups(); ++k) {
        float* group = slot + CsRingGroup(k);
        for (int component = eCrTx; component < eCrQw; component += 8) std::fill_n(group + component, 4, 0.0f);
        std::fill_n(group + eCrQw, 4, 1.0f);
    }
}

namespace {

// Four lanes of floats or 32-bit codes: SSE2 where the target has it, plain arrays otherwise. The arithmetic is
// done in the same order as the scalar packing functions (Vector3_Decompress64 and its siblings).
#if defined(__SSE2__)
struct CsF4 {
    __m128 v;
};
struct CsI4 {
    __m128i v;
};
inline CsI4 CsLoadCodes(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline CsF4 CsLoad(const float* p) { return {_mm_loadu_ps(p)}; }
inline void CsStore(float* p, CsF4 a) { _mm_storeu_ps(p, a.v); }
inline CsF4 CsSplat(float x) { return {_mm_set1_ps(x)}; }
inline CsF4 operator+(CsF4 a, CsF4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline CsF4 operator-(CsF4 a, CsF4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline CsF4 operator*(CsF4 a, CsF4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline CsF4 CsDiv(CsF4 a, CsF4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline CsF4 CsSqrt(CsF4 a) { return {_mm_sqrt_ps(a.v)}; }
inline CsF4 CsMax(CsF4 a, CsF4 b) { return {_mm_max_ps(a.v, b.v)}; }
// a >= limit ? yes : no, lane by lane (not a number: no).
inline CsF4 CsSelectAtLeast(CsF4 a, CsF4 limit, CsF4 yes, CsF4 no) {
    const __m128 mask = _mm_cmpge_ps(a.v, limit.v);
    return {_mm_or_ps(_mm_and_ps(mask, yes.v), _mm_andnot_ps(mask, no.v))};
}
template <int Shift>
inline CsF4 CsField(CsI4 c, uint32_t mask) {
    return {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c.v, Shift), _mm_set1_epi32(static_cast<int>(mask))))};
}
// The split 64-bit form: the low word's field, then the high word's field above it.
template <int Shift, int HighShift>
inline CsF4 CsSplitField(CsI4 lo, CsI4 hi, uint32_t mask) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
    const __m128i low = _mm_and_si128(_mm_srli_epi32(lo.v, Shift), m);
    const __m128i high = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(hi.v, Shift), m), HighShift);
    return {_mm_cvtepi32_ps(_mm_or_si128(low, high))};
}
#else
struct CsF4 {
    float v[4];
};
struct CsI4 {
    uint32_t v[4];
};
inline CsI4 CsLoadCodes(const uint8_t* p) {
    CsI4 r;
    std::memcpy(r.v, p, 16);
    return r;
}
inline CsF4 CsLoad(const float* p) {
    CsF4 r;
    std::memcpy(r.v, p, 16);
    return r;
}
inline void CsStore(float* p, CsF4 a) { std::memcpy(p, a.v, 16); }
inline CsF4 CsSplat(float x) { return {{x, x, x, x}}; }
#define VH_CS_LANES(expr)                     \
    CsF4 r;                                   \
    for (int i = 0; i < 4; ++i) r.v[i] = expr; \
    return r
inline CsF4 operator+(CsF4 a, CsF4 b) { VH_CS_LANES(a.v[i] + b.v[i]); }
inline CsF4 operator-(CsF4 a, CsF4 b) { VH_CS_LANES(a.v[i] - b.v[i]); }
inline CsF4 operator*(CsF4 a, CsF4 b) { VH_CS_LANES(a.v[i] * b.v[i]); }
inline CsF4 CsDiv(CsF4 a, CsF4 b) { VH_CS_LANES(a.v[i] / b.v[i]); }
inline CsF4 CsSqrt(CsF4 a) { VH_CS_LANES(std::sqrt(a.v[i])); }
inline CsF4 CsMax(CsF4 a, CsF4 b) { VH_CS_LANES(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
inline CsF4 CsSelectAtLeast(CsF4 a, CsF4 limit, CsF4 yes, CsF4 no) { VH_CS_LANES(a.v[i] >= limit.v[i] ? yes.v[i] : no.v[i]); }
template <int Shift>
inline CsF4 CsField(CsI4 c, uint32_t mask) { VH_CS_LANES(static_cast<float>(c.v[i] >> Shift & mask)); }
template <int Shift, int HighShift>
inline CsF4 CsSplitField(CsI4 lo, CsI4 hi, uint32_t mask) {
    VH_CS_LANES(static_cast<float>((lo.v[i] >> Shift & mask) | (hi.v[i] >> Shift & mask) << HighShift));
}
#undef VH_CS_LANES
#endif

// w >= 0 rebuilt from the unit length.
inline CsF4 CsRebuildW4(CsF4 x, CsF4 y, CsF4 z) {
    return CsSqrt(CsMax(CsSplat(1.0f) - x * x - y * y - z * z, CsSplat(0.0f)));
}

#if VH_CS_AVX2_BUILT
// Whether this processor runs the eight-lane (sixteen-lane) code, and it is allowed (one flag each: they are
// read every evaluation).
bool gCsUseAvx2 = SystemInfo::ProcessorHasAvx2();
bool gCsUseAvx512 = SystemInfo::ProcessorHasAvx512();

inline bool CsUseAvx2() { return gCsUseAvx2; }

VH_CS_AVX2 void CsDecodeDeltaPairs(const float* prev, float* next, const uint8_t* sample,
                                   const uint16_t* groups, int pairs, const uint8_t* header);
VH_CS_AVX2 void CsDecodeAbsolutePairs(float* next, const uint8_t* sample, const uint16_t* groups, int pairs,
                                      const Vector3& tm, const Vector3& tr);
#endif

}  // namespace

void CompressedSkeletonPoseKeys::DecodeSample(CompressedSkeletonPoseContext& context, int32_t d) const {
    const CsLayout l = CsLayoutOf(mpData);
    int groups = context.UsedGroups();
    const int prevSlot = context.mRingIndex;
    const int nextSlot = (context.mRingIndex + 1) & 3;
    const float* prev = context.Slot(prevSlot);
    float* next = context.Slot(nextSlot);
    const size_t slotFloats = static_cast<size_t>(context.RingGroups()) * eCsBlock;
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
        const uint8_t* sample = mpData + l.delta + 8 * static_cast<int64_t>(l.bones) * context.mDeltaRead;
#if VH_CS_AVX2_BUILT
        if (CsUseAvx2()) {
            CsDecodeDeltaPairs(prev, next, sample, context.mpGroups, context.RingGroups() / 2, mpData);
            groups = 0;  // done
        }
#endif
        // The four-lane code, unless the eight-lane code has done it.
        if (groups > 0) {
            const Vector3 tm = CsVector(mpData, eCsDeltaTransMin), tr = CsVector(mpData, eCsDeltaTransRange);
            const Vector3 rm = CsVector(mpData, eCsDeltaRotMin), rr = CsVector(mpData, eCsDeltaRotRange);
            const CsF4 inv10 = CsSplat(kCsInv10), inv11 = CsSplat(kCsInv11);
            const CsF4 tmx = CsSplat(tm.x), tmy = CsSplat(tm.y), tmz = CsSplat(tm.z);
            const CsF4 trx = CsSplat(tr.x), try_ = CsSplat(tr.y), trz = CsSplat(tr.z);
            const CsF4 rmx = CsSplat(rm.x), rmy = CsSplat(rm.y), rmz = CsSplat(rm.z);
            const CsF4 rrx = CsSplat(rr.x), rry = CsSplat(rr.y), rrz = CsSplat(rr.z);
            for (int k = 0; k < groups; ++k) {
                const uint8_t* words = sample + 8 * context.mpGroups[k];
                const CsI4 t = CsLoadCodes(words), r = CsLoadCodes(words + 16);
                const float* a = prev + CsRingGroup(k);
                float* o = next + CsRingGroup(k);
                CsStore(o + eCrTx, CsLoad(a + eCrTx) + (CsField<0>(t, 0x3FFu) * inv10 * trx + tmx));
                CsStore(o + eCrTy, CsLoad(a + eCrTy) + (CsField<10>(t, 0x7FFu) * inv11 * try_ + tmy));
                CsStore(o + eCrTz, CsLoad(a + eCrTz) + (CsField<21>(t, 0x7FFu) * inv11 * trz + tmz));
                const CsF4 ex = CsField<0>(r, 0x3FFu) * inv10 * rrx + rmx;
                const CsF4 ey = CsField<10>(r, 0x7FFu) * inv11 * rry + rmy;
                const CsF4 ez = CsField<21>(r, 0x7FFu) * inv11 * rrz + rmz;
                const CsF4 ew = CsRebuildW4(ex, ey, ez);
                const CsF4 qx = CsLoad(a + eCrQx), qy = CsLoad(a + eCrQy), qz = CsLoad(a + eCrQz),
                           qw = CsLoad(a + eCrQw);
                CsStore(o + eCrQx, qw * ex + qx * ew + qy * ez - qz * ey);
                CsStore(o + eCrQy, qw * ey - qx * ez + qy * ew + qz * ex);
                CsStore(o + eCrQz, qw * ez + qx * ey - qy * ex + qz * ew);
                // The stored deltas are built for this w (plus on the x and y terms), not the product's.
                CsStore(o + eCrQw, qw * ew + qx * ex + qy * ey - qz * ez);
            }
        }
        ++context.mDeltaRead;
        --context.mRemainingDeltas;
    } else {
        const Vector3 tm = CsVector(mpData, eCsAbsTransMin), tr = CsVector(mpData, eCsAbsTransRange);
        const CsF4 inv20 = CsSplat(kCsInv20), inv22 = CsSplat(kCsInv22);
        const CsF4 twoInv20 = CsSplat(kCsTwoInv20), twoInv22 = CsSplat(kCsTwoInv22), one = CsSplat(1.0f);
        const uint8_t* sample = mpData + l.absolute + 16 * static_cast<int64_t>(l.bones) * context.mAbsoluteRead;
#if VH_CS_AVX2_BUILT
        if (CsUseAvx2()) {
            CsDecodeAbsolutePairs(next, sample, context.mpGroups, context.RingGroups() / 2, tm, tr);
            groups = 0;  // done
        }
#endif
        for (int k = 0; k < groups; ++k) {
            const uint8_t* words = sample + 16 * context.mpGroups[k];
            const CsI4 tlo = CsLoadCodes(words), thi = CsLoadCodes(words + 16);
            const CsI4 rlo = CsLoadCodes(words + 32), rhi = CsLoadCodes(words + 48);
            float* o = next + CsRingGroup(k);
            CsStore(o + eCrTx, CsSplitField<0, 10>(tlo, thi, 0x3FFu) * inv20 * CsSplat(tr.x) + CsSplat(tm.x));
            CsStore(o + eCrTy, CsSplitField<10, 11>(tlo, thi, 0x7FFu) * inv22 * CsSplat(tr.y) + CsSplat(tm.y));
            CsStore(o + eCrTz, CsSplitField<21, 11>(tlo, thi, 0x7FFu) * inv22 * CsSplat(tr.z) + CsSplat(tm.z));
            const CsF4 qx = CsSplitField<0, 10>(rlo, rhi, 0x3FFu) * twoInv20 - one;
            const CsF4 qy = CsSplitField<10, 11>(rlo, rhi, 0x7FFu) * twoInv22 - one;
            const CsF4 qz = CsSplitField<21, 11>(rlo, rhi, 0x7FFu) * twoInv22 - one;
            CsStore(o + eCrQx, qx);
            CsStore(o + eCrQy, qy);
            CsStore(o + eCrQz, qz);
            CsStore(o + eCrQw, CsRebuildW4(qx, qy, qz));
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

void CompressedSkeletonPoseKeys::LimitLanes(int lanes) {
#if VH_CS_AVX2_BUILT
    gCsUseAvx2 = lanes >= 8 && SystemInfo::ProcessorHasAvx2();
    gCsUseAvx512 = lanes >= 16 && SystemInfo::ProcessorHasAvx512();
#else
    (void)lanes;
#endif
}

int CompressedSkeletonPoseKeys::LanesInUse() {
#if VH_CS_AVX2_BUILT
    if (gCsUseAvx512) return 16;
    if (gCsUseAvx2) return 8;
#endif
    return 4;
}

// Output -----------------------------------------------------------------------------------------------------

void CompressedSkeletonPoseKeys::_OutputValue(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                                              const float* blocks, int firstGroup, int count, const float* contributions,
                                              bool additive, float& sum) const {
    // Summed here: `sum` could lie where the contributions are written, which would keep it in memory.
    float written = 0.0f;
    for (int k = 0; k < count; ++k) {
        const float* block = blocks + eCsBlock * k;
        const int16_t* lanes = context.mpBoneIndices + 4 * (firstGroup + k);
        const int c0 = lanes[0];
        if (!additive && c0 >= 0 && c0 % 4 == 0 && c0 + 4 <= out.mBoneCount && lanes[1] == c0 + 1 &&
            lanes[2] == c0 + 2 && lanes[3] == c0 + 3) {
            // The four bones are one whole block of the pose: stored as they are.
            std::memcpy(out.mpPoseBlocks + c0 / 4 * eCsBlock, block, sizeof(float) * eCsBlock);
            for (int lane = 0; lane < 4; ++lane) {
                const float w = contributions != nullptr ? contributions[c0 + lane] : 1.0f;
                out.mpOutputBoneContributions[c0 + lane] = w;
                written += w;
            }
            continue;
        }
        for (int lane = 0; lane < 4; ++lane) {
            const int c = lanes[lane];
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
                written += w;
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
    sum += written;
}

namespace {

// Interpolates one used group from slot a (sample hi - 1) and slot b (sample hi), both in the ring's layout,
// by f into the four-bone block o; s = -1 mirrors. s is multiplied in either way: a multiplication by a known
// -1 or 1 would be folded into a sign flip or nothing, which differ from it on NaN.
struct CsBlend4 {
    CsF4 f4, g4, minusF, s4, zero, one, tiny;
    CsBlend4(float f, float s)
        : f4(CsSplat(f)), g4(CsSplat(1.0f - f)), minusF(CsSplat(-f)), s4(CsSplat(s)), zero(CsSplat(0.0f)),
          one(CsSplat(1.0f)), tiny(CsSplat(1e-20f)) {}
    void Group(const float* pa, const float* pb, float* o) const {
        const CsF4 ax = CsLoad(pa + eCrTx), ay = CsLoad(pa + eCrTy), az = CsLoad(pa + eCrTz);
        CsStore(o + eCsTx, (ax + (CsLoad(pb + eCrTx) - ax) * f4) * s4);
        CsStore(o + eCsTy, ay + (CsLoad(pb + eCrTy) - ay) * f4);
        CsStore(o + eCsTz, az + (CsLoad(pb + eCrTz) - az) * f4);
        const CsF4 qax = CsLoad(pa + eCrQx), qay = CsLoad(pa + eCrQy), qaz = CsLoad(pa + eCrQz), qaw = CsLoad(pa + eCrQw);
        const CsF4 qbx = CsLoad(pb + eCrQx), qby = CsLoad(pb + eCrQy), qbz = CsLoad(pb + eCrQz), qbw = CsLoad(pb + eCrQw);
        const CsF4 dot = qax * qbx + qay * qby + qaz * qbz + qaw * qbw;
        const CsF4 bf = CsSelectAtLeast(dot, zero, f4, minusF);
        const CsF4 x = qax * g4 + qbx * bf, y = qay * g4 + qby * bf, z = qaz * g4 + qbz * bf, w = qaw * g4 + qbw * bf;
        const CsF4 sq = x * x + y * y + z * z + w * w;
        // As the other decoders: the identity when the length is too small to divide by.
        const CsF4 inv = CsSelectAtLeast(sq, tiny, CsDiv(one, CsSqrt(sq)), zero);
        CsStore(o + eCsQx, x * inv);
        CsStore(o + eCsQy, y * inv * s4);
        CsStore(o + eCsQz, z * inv * s4);
        CsStore(o + eCsQw, CsSelectAtLeast(sq, tiny, w * inv, one));
    }
};

// Writes used group k, interpolated into `block` (the pose's own block when the group fills one whole,
// else a block on the stack), into the pose, with its contributions. `ones` stays true while every
// contribution written is exactly 1; `lanes` counts them.
inline void CsWriteGroup(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out, int k,
                         const float* block, const float* contributions, bool& ones, int& lanes) {
    const int whole = context.mpWholeBlocks[k];
    if (whole >= 0) {
        const int c0 = 4 * whole;
        if (contributions != nullptr) {
#if defined(__SSE2__)
            const __m128 w = _mm_loadu_ps(contributions + c0);
            _mm_storeu_ps(out.mpOutputBoneContributions + c0, w);
            ones &= _mm_movemask_ps(_mm_cmpeq_ps(w, _mm_set1_ps(1.0f))) == 0xF;
#else
            for (int lane = 0; lane < 4; ++lane) {
                const float w = contributions[c0 + lane];
                out.mpOutputBoneContributions[c0 + lane] = w;
                ones &= w == 1.0f;
            }
#endif
        } else {
            std::fill_n(out.mpOutputBoneContributions + c0, 4, 1.0f);
        }
        lanes += 4;
        return;
    }
    const int16_t* bones = context.mpBoneIndices + 4 * k;
    for (int lane = 0; lane < 4; ++lane) {
        const int c = bones[lane];
        if (c < 0 || c >= out.mBoneCount) continue;
        const float w = contributions != nullptr ? contributions[c] : 1.0f;
        out.mpOutputBoneContributions[c] = w;
        ones &= w == 1.0f;
        ++lanes;
        for (int component = 0; component < 7; ++component)
            out.mpPoseBlocks[SkeletonPose::FloatIndex(c, component)] = block[4 * component + lane];
    }
}

// The sum of the contributions that used groups [first, end) wrote, added one by one in bone order (as
// _OutputValue adds them). When each was exactly 1 that is their count, without the additions.
inline float CsSumWritten(const CompressedSkeletonPoseContext& context, const ComputedValue<SkeletonPose>& out,
                          int first, int end, const float* contributions, bool ones, int lanes) {
    if (ones) return static_cast<float>(lanes);
    float written = 0.0f;
    for (int k = first; k < end; ++k) {
        const int whole = context.mpWholeBlocks[k];
        for (int lane = 0; lane < 4; ++lane) {
            const int c = whole >= 0 ? 4 * whole + lane : context.mpBoneIndices[4 * k + lane];
            if (whole < 0 && (c < 0 || c >= out.mBoneCount)) continue;
            written += contributions != nullptr ? contributions[c] : 1.0f;
        }
    }
    return written;
}

// Where used group k is interpolated to: its whole pose block, or `scratch`.
inline float* CsGroupTarget(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out, int k,
                            float* scratch) {
    const int whole = context.mpWholeBlocks[k];
    return whole >= 0 ? out.mpPoseBlocks + eCsBlock * whole : scratch;
}

// The pose of a plain (not additive) value, four bones at a time. The contributions written are summed a
// chunk of kCsStackGroups groups at a time, as _OutputValue sums them.
float CsOutputPlain(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out, const float* a,
                    const float* b, float f, float s, const float* contributions) {
    const CsBlend4 blend(f, s);
    const int groups = context.UsedGroups();
    float sum = 0.0f;
    for (int first = 0; first < groups; first += kCsStackGroups) {
        const int end = std::min(groups, first + kCsStackGroups);
        bool ones = true;
        int lanes = 0;
        for (int k = first; k < end; ++k) {
            alignas(16) float scratch[eCsBlock];
            float* target = CsGroupTarget(context, out, k, scratch);
            blend.Group(a + CsRingGroup(k), b + CsRingGroup(k), target);
            CsWriteGroup(context, out, k, target, contributions, ones, lanes);
        }
        sum += CsSumWritten(context, out, first, end, contributions, ones, lanes);
    }
    return sum;
}

#if VH_CS_AVX2_BUILT
// Copies n (a multiple of 4) contributions; whether each was exactly 1.
VH_CS_AVX2 bool CsCopyContributionsAvx2(const float* from, float* to, int n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 same = _mm256_cmp_ps(one, one, _CMP_EQ_OQ);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 w = _mm256_loadu_ps(from + i);
        _mm256_storeu_ps(to + i, w);
        same = _mm256_and_ps(same, _mm256_cmp_ps(w, one, _CMP_EQ_OQ));
    }
    bool ones = _mm256_movemask_ps(same) == 0xFF;
    if (i < n) {
        const __m128 w = _mm_loadu_ps(from + i);
        _mm_storeu_ps(to + i, w);
        ones &= _mm_movemask_ps(_mm_cmpeq_ps(w, _mm256_castps256_ps128(one))) == 0xF;
    }
    return ones;
}
#endif

// The contributions of a value whose used groups each fill a whole pose block, written into the record; their
// sum, as CsSumWritten adds them a chunk of kCsStackGroups groups at a time (a count when all are 1).
float CsWholeContributions(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                           const float* contributions) {
    const int groups = context.UsedGroups();
    const int16_t* whole = context.mpWholeBlocks;
    float* written = out.mpOutputBoneContributions;
    if (contributions == nullptr) {
        for (int k = 0; k < groups; ++k) std::fill_n(written + 4 * whole[k], 4, 1.0f);
        return static_cast<float>(4 * groups);
    }
    bool ones = true;
    if (context.mbWholeInOrder) {
        // One run of whole blocks: the contributions are one range of the record.
        const int c0 = 4 * whole[0], n = 4 * groups;
#if VH_CS_AVX2_BUILT
        if (CsUseAvx2()) {
            ones = CsCopyContributionsAvx2(contributions + c0, written + c0, n);
        } else
#endif
        {
            std::memcpy(written + c0, contributions + c0, sizeof(float) * static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) ones &= contributions[c0 + i] == 1.0f;
        }
    } else {
#if defined(__SSE2__)
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 same = _mm_cmpeq_ps(one, one);
        for (int k = 0; k < groups; ++k) {
            const __m128 w = _mm_loadu_ps(contributions + 4 * whole[k]);
            _mm_storeu_ps(written + 4 * whole[k], w);
            same = _mm_and_ps(same, _mm_cmpeq_ps(w, one));
        }
        ones = _mm_movemask_ps(same) == 0xF;
#else
        for (int k = 0; k < groups; ++k)
            for (int lane = 0; lane < 4; ++lane) {
                const float w = contributions[4 * whole[k] + lane];
                written[4 * whole[k] + lane] = w;
                ones &= w == 1.0f;
            }
#endif
    }
    if (ones) return static_cast<float>(4 * groups);
    float sum = 0.0f;
    for (int first = 0; first < groups; first += kCsStackGroups)
        sum += CsSumWritten(context, out, first, std::min(groups, first + kCsStackGroups), contributions,
                            false, 0);
    return sum;
}

// The pose of a plain value whose used groups each fill a whole pose block: interpolated straight into the
// pose, the contributions written after.
float CsOutputWhole(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                    const float* a, const float* b, float f, float s, const float* contributions) {
    const CsBlend4 blend(f, s);
    const int groups = context.UsedGroups();
    for (int k = 0; k < groups; ++k)
        blend.Group(a + CsRingGroup(k), b + CsRingGroup(k),
                    out.mpPoseBlocks + eCsBlock * context.mpWholeBlocks[k]);
    return CsWholeContributions(context, out, contributions);
}

#if VH_CS_AVX2_BUILT
// Eight lanes: two groups of a ring pair at once, the same arithmetic in the same order as the four-lane
// code (no fused multiply-add), for processors that have AVX2.
struct CsF8 {
    __m256 v;
};
VH_CS_AVX2 inline CsF8 CsLoad8(const float* p) { return {_mm256_loadu_ps(p)}; }
VH_CS_AVX2 inline void CsStore8(float* p, CsF8 a) { _mm256_storeu_ps(p, a.v); }
VH_CS_AVX2 inline CsF8 CsSplat8(float x) { return {_mm256_set1_ps(x)}; }
VH_CS_AVX2 inline CsF8 operator+(CsF8 a, CsF8 b) { return {_mm256_add_ps(a.v, b.v)}; }
VH_CS_AVX2 inline CsF8 operator-(CsF8 a, CsF8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
VH_CS_AVX2 inline CsF8 operator*(CsF8 a, CsF8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
// a >= limit ? yes : no, lane by lane (not a number: no).
VH_CS_AVX2 inline CsF8 CsSelectAtLeast8(CsF8 a, CsF8 limit, CsF8 yes, CsF8 no) {
    return {_mm256_blendv_ps(no.v, yes.v, _mm256_cmp_ps(a.v, limit.v, _CMP_GE_OQ))};
}
// The low four lanes to lo, the high four to hi.
VH_CS_AVX2 inline void CsStoreHalves(float* lo, float* hi, CsF8 a) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(a.v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(a.v, 1));
}
VH_CS_AVX2 inline __m256i CsLoadCodes8(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}
// The field of Mask's width at Shift of each code; the top field needs no mask.
template <int Shift, uint32_t Mask>
VH_CS_AVX2 inline CsF8 CsField8(__m256i c) {
    const __m256i field = _mm256_srli_epi32(c, Shift);
    if constexpr ((0xFFFFFFFFu >> Shift) == Mask) return {_mm256_cvtepi32_ps(field)};
    return {_mm256_cvtepi32_ps(_mm256_and_si256(field, _mm256_set1_epi32(static_cast<int>(Mask))))};
}
VH_CS_AVX2 inline CsF8 CsRebuildW8(CsF8 x, CsF8 y, CsF8 z) {
    return {_mm256_sqrt_ps(_mm256_max_ps((CsSplat8(1.0f) - x * x - y * y - z * z).v, _mm256_setzero_ps()))};
}

// A ring pair of groups in registers: eight lanes of each component.
struct CsPair8 {
    CsF8 tx, ty, tz, qx, qy, qz, qw;
};
VH_CS_AVX2 inline CsPair8 CsLoadPair(const float* p) {
    return {CsLoad8(p + eCrTx), CsLoad8(p + eCrTy), CsLoad8(p + eCrTz), CsLoad8(p + eCrQx),
            CsLoad8(p + eCrQy), CsLoad8(p + eCrQz), CsLoad8(p + eCrQw)};
}
VH_CS_AVX2 inline void CsStorePair(float* p, const CsPair8& v) {
    CsStore8(p + eCrTx, v.tx);
    CsStore8(p + eCrTy, v.ty);
    CsStore8(p + eCrTz, v.tz);
    CsStore8(p + eCrQx, v.qx);
    CsStore8(p + eCrQy, v.qy);
    CsStore8(p + eCrQz, v.qz);
    CsStore8(p + eCrQw, v.qw);
}

// The delta ranges in the order the context keeps them (mpDeltaRanges): translation minimum x, y, z, range
// x, y, z, then the rotation's.
enum : int { eCdTmx, eCdTmy, eCdTmz, eCdTrx, eCdTry, eCdTrz, eCdRmx, eCdRmy, eCdRmz, eCdRrx, eCdRry, eCdRrz };

// A delta sample's translation codes t added to the previous sample's translation (px, py, pz) and its
// rotation codes r applied to the previous rotation (px, py, pz, pw); range(i) gives the eight copies of
// delta range i. The same arithmetic as the four-lane code.
struct CsMove8 {
    CsF8 x, y, z;
};
struct CsTurn8 {
    CsF8 x, y, z, w;
};
template <class Range>
VH_CS_AVX2 inline CsMove8 CsDeltaMove8(const Range& range, CsF8 px, CsF8 py, CsF8 pz, __m256i t) {
    const CsF8 inv10 = CsSplat8(kCsInv10), inv11 = CsSplat8(kCsInv11);
    return {px + (CsField8<0, 0x3FFu>(t) * inv10 * range(eCdTrx) + range(eCdTmx)),
            py + (CsField8<10, 0x7FFu>(t) * inv11 * range(eCdTry) + range(eCdTmy)),
            pz + (CsField8<21, 0x7FFu>(t) * inv11 * range(eCdTrz) + range(eCdTmz))};
}
template <class Range>
VH_CS_AVX2 inline CsTurn8 CsDeltaTurn8(const Range& range, CsF8 px, CsF8 py, CsF8 pz, CsF8 pw, __m256i r) {
    const CsF8 inv10 = CsSplat8(kCsInv10), inv11 = CsSplat8(kCsInv11);
    const CsF8 ex = CsField8<0, 0x3FFu>(r) * inv10 * range(eCdRrx) + range(eCdRmx);
    const CsF8 ey = CsField8<10, 0x7FFu>(r) * inv11 * range(eCdRry) + range(eCdRmy);
    const CsF8 ez = CsField8<21, 0x7FFu>(r) * inv11 * range(eCdRrz) + range(eCdRmz);
    const CsF8 ew = CsRebuildW8(ex, ey, ez);
    return {pw * ex + px * ew + py * ez - pz * ey, pw * ey - px * ez + py * ew + pz * ex,
            pw * ez + px * ey - py * ex + pz * ew, pw * ew + px * ex + py * ey - pz * ez};
}

// A delta sample applied to the previous sample p, the pair whose groups' code words start at lo and hi.
template <class Range>
VH_CS_AVX2 inline CsPair8 CsApplyDelta8(const Range& range, const CsPair8& p, const uint8_t* lo,
                                        const uint8_t* hi) {
    const CsMove8 t = CsDeltaMove8(range, p.tx, p.ty, p.tz, CsLoadCodes8(lo, hi));
    const CsTurn8 q = CsDeltaTurn8(range, p.qx, p.qy, p.qz, p.qw, CsLoadCodes8(lo + 16, hi + 16));
    return {t.x, t.y, t.z, q.x, q.y, q.z, q.w};
}

// The delta ranges of the data's header splatted once (held here, where no store into the pose or the ring
// can change them).
struct CsDelta8 {
    CsF8 v[12];
    VH_CS_AVX2 explicit CsDelta8(const uint8_t* h) {
        for (int i = 0; i < 12; ++i) {
            float x;
            std::memcpy(&x, h + eCsDeltaTransMin + 16 * (i / 3) + 4 * (i % 3), 4);
            v[i] = CsSplat8(x);
        }
    }
    VH_CS_AVX2 CsF8 operator()(int i) const { return v[i]; }
};

VH_CS_AVX2 void CsDecodeDeltaPairs(const float* prev, float* next, const uint8_t* sample,
                                   const uint16_t* groups, int pairs, const uint8_t* header) {
    const CsDelta8 delta(header);
    for (int p = 0; p < pairs; ++p) {
        const size_t at = CsRingPair(p);
        CsStorePair(next + at, CsApplyDelta8(delta, CsLoadPair(prev + at), sample + 8 * groups[2 * p],
                                             sample + 8 * groups[2 * p + 1]));
    }
}

// The split 64-bit form of two groups' codes: the low words' field, then the high words' field above it.
template <int Shift, int HighShift, uint32_t Mask>
VH_CS_AVX2 inline CsF8 CsSplitField8(__m256i lo, __m256i hi) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(Mask));
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(lo, Shift), m);
    const __m256i high = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(hi, Shift), m), HighShift);
    return {_mm256_cvtepi32_ps(_mm256_or_si256(low, high))};
}

// An absolute sample, a ring pair at a time: the same arithmetic as the four-lane code.
VH_CS_AVX2 void CsDecodeAbsolutePairs(float* next, const uint8_t* sample, const uint16_t* groups, int pairs,
                                      const Vector3& tm, const Vector3& tr) {
    const CsF8 inv20 = CsSplat8(kCsInv20), inv22 = CsSplat8(kCsInv22);
    const CsF8 twoInv20 = CsSplat8(kCsTwoInv20), twoInv22 = CsSplat8(kCsTwoInv22), one = CsSplat8(1.0f);
    const CsF8 tmx = CsSplat8(tm.x), tmy = CsSplat8(tm.y), tmz = CsSplat8(tm.z);
    const CsF8 trx = CsSplat8(tr.x), try_ = CsSplat8(tr.y), trz = CsSplat8(tr.z);
    for (int p = 0; p < pairs; ++p) {
        const uint8_t* lo = sample + 16 * groups[2 * p];
        const uint8_t* hi = sample + 16 * groups[2 * p + 1];
        const __m256i tlo = CsLoadCodes8(lo, hi), thi = CsLoadCodes8(lo + 16, hi + 16);
        const __m256i rlo = CsLoadCodes8(lo + 32, hi + 32), rhi = CsLoadCodes8(lo + 48, hi + 48);
        CsPair8 o;
        o.tx = CsSplitField8<0, 10, 0x3FFu>(tlo, thi) * inv20 * trx + tmx;
        o.ty = CsSplitField8<10, 11, 0x7FFu>(tlo, thi) * inv22 * try_ + tmy;
        o.tz = CsSplitField8<21, 11, 0x7FFu>(tlo, thi) * inv22 * trz + tmz;
        o.qx = CsSplitField8<0, 10, 0x3FFu>(rlo, rhi) * twoInv20 - one;
        o.qy = CsSplitField8<10, 11, 0x7FFu>(rlo, rhi) * twoInv22 - one;
        o.qz = CsSplitField8<21, 11, 0x7FFu>(rlo, rhi) * twoInv22 - one;
        o.qw = CsRebuildW8(o.qx, o.qy, o.qz);
        CsStorePair(next + CsRingPair(p), o);
    }
}

// Interpolates a ring pair of groups from slot a (sample hi - 1) and slot b (sample hi) by f into the
// four-bone blocks lo (the pair's first group) and hi; s = -1 mirrors. The same arithmetic as CsBlend4 (the
// unmirrored form leaves out its multiplications by 1, which change nothing).
struct CsBlend8 {
    CsF8 f8, g8, minusF, s8, zero, one, tiny;
    VH_CS_AVX2 CsBlend8(float f, float s)
        : f8(CsSplat8(f)),
          g8(CsSplat8(1.0f - f)),
          minusF(CsSplat8(-f)),
          s8(CsSplat8(s)),
          zero(CsSplat8(0.0f)),
          one(CsSplat8(1.0f)),
          tiny(CsSplat8(1e-20f)) {}
    template <bool Mirror>
    VH_CS_AVX2 CsF8 Sign(CsF8 v) const {
        if constexpr (Mirror) return v * s8;
        return v;
    }
    template <bool Mirror>
    VH_CS_AVX2 void Move(CsF8 ax, CsF8 ay, CsF8 az, CsF8 bx, CsF8 by, CsF8 bz, float* lo, float* hi) const {
        CsStoreHalves(lo + eCsTx, hi + eCsTx, Sign<Mirror>(ax + (bx - ax) * f8));
        CsStoreHalves(lo + eCsTy, hi + eCsTy, ay + (by - ay) * f8);
        CsStoreHalves(lo + eCsTz, hi + eCsTz, az + (bz - az) * f8);
    }
    // Turn in two halves: the blended rotation with its squared length (x, y, z, w: the rotation, then the
    // squared length in a fifth), then its normalization and stores. A caller with several pairs blends
    // them all before it normalizes any, so that their square roots and divisions run side by side instead
    // of each pair's waiting for the whole of the pair before it.
    VH_CS_AVX2 void TurnBlend(const CsTurn8& a, const CsTurn8& b, CsF8 (&q)[5]) const {
        const CsF8 dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        const CsF8 bf = CsSelectAtLeast8(dot, zero, f8, minusF);
        q[0] = a.x * g8 + b.x * bf;
        q[1] = a.y * g8 + b.y * bf;
        q[2] = a.z * g8 + b.z * bf;
        q[3] = a.w * g8 + b.w * bf;
        q[4] = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    }
    // The normalized rotation into rows[3] to rows[6].
    template <bool Mirror>
    VH_CS_AVX2 void TurnRows(const CsF8 (&q)[5], CsF8 (&rows)[7]) const {
        // Where the length is too small to divide by, 0 (the mask is all ones or all zeros, so a mask
        // selects between the quotient and 0) and the identity.
        const __m256 long_ = _mm256_cmp_ps(q[4].v, tiny.v, _CMP_GE_OQ);
        const CsF8 inv = {_mm256_and_ps(long_, _mm256_div_ps(one.v, _mm256_sqrt_ps(q[4].v)))};
        rows[3] = q[0] * inv;
        rows[4] = Sign<Mirror>(q[1] * inv);
        rows[5] = Sign<Mirror>(q[2] * inv);
        rows[6] = {_mm256_blendv_ps(one.v, (q[3] * inv).v, long_)};
    }
    template <bool Mirror>
    VH_CS_AVX2 void Turn(const CsTurn8& a, const CsTurn8& b, float* lo, float* hi) const {
        CsF8 q[5], rows[7];
        TurnBlend(a, b, q);
        TurnRows<Mirror>(q, rows);
        for (int c = 3; c < 7; ++c) CsStoreHalves(lo + 4 * c, hi + 4 * c, rows[c]);
    }
    template <bool Mirror = true>
    VH_CS_AVX2 void Pair(const CsPair8& a, const CsPair8& b, float* lo, float* hi) const {
        Move<Mirror>(a.tx, a.ty, a.tz, b.tx, b.ty, b.tz, lo, hi);
        Turn<Mirror>({a.qx, a.qy, a.qz, a.qw}, {b.qx, b.qy, b.qz, b.qw}, lo, hi);
    }
    VH_CS_AVX2 void Pair(const float* pa, const float* pb, float* lo, float* hi) const {
        Pair(CsLoadPair(pa), CsLoadPair(pb), lo, hi);
    }
};

VH_CS_AVX2 float CsOutputPlainAvx2(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                                   const float* a, const float* b, float f, float s, const float* contributions) {
    const CsBlend8 blend(f, s);
    const int groups = context.UsedGroups();
    float sum = 0.0f;
    for (int first = 0; first < groups; first += kCsStackGroups) {
        const int end = std::min(groups, first + kCsStackGroups);
        bool ones = true;
        int lanes = 0;
        for (int k = first; k < end; k += 2) {
            alignas(16) float scratchLo[eCsBlock];
            alignas(16) float scratchHi[eCsBlock];
            float* lo = CsGroupTarget(context, out, k, scratchLo);
            float* hi = k + 1 < end ? CsGroupTarget(context, out, k + 1, scratchHi) : scratchHi;
            const size_t pair = CsRingPair(k / 2);
            blend.Pair(a + pair, b + pair, lo, hi);
            CsWriteGroup(context, out, k, lo, contributions, ones, lanes);
            if (k + 1 < end) CsWriteGroup(context, out, k + 1, hi, contributions, ones, lanes);
        }
        sum += CsSumWritten(context, out, first, end, contributions, ones, lanes);
    }
    return sum;
}

// CsOutputWhole's loop eight bones at a time; the caller writes the contributions (CsWholeContributions,
// plain SSE code, is not called from here: a call out of an eight-lane function may leave the upper register
// halves set, which slows the SSE code after it).
VH_CS_AVX2 void CsOutputWholeAvx2(const CompressedSkeletonPoseContext& context,
                                  ComputedValue<SkeletonPose>& out, const float* a, const float* b, float f,
                                  float s) {
    const CsBlend8 blend(f, s);
    const int groups = context.UsedGroups();
    const int16_t* whole = context.mpWholeBlocks;
    float* pose = out.mpPoseBlocks;
    int k = 0;
    for (; k + 1 < groups; k += 2) {
        const size_t pair = CsRingPair(k / 2);
        blend.Pair(a + pair, b + pair, pose + eCsBlock * whole[k], pose + eCsBlock * whole[k + 1]);
    }
    if (k < groups) {
        alignas(16) float scratch[eCsBlock];
        const size_t pair = CsRingPair(k / 2);
        blend.Pair(a + pair, b + pair, pose + eCsBlock * whole[k], scratch);
    }
}

// One step forward whose one new sample is a delta sample, for a value whose used groups all fill whole pose
// blocks: each ring pair of `b` (the sample interpolated to, and the one the delta applies to) is loaded
// once, the new sample stored into `next`, and a to b interpolated into the pose. The same results as
// CsDecodeDeltaPairs and then CsOutputWholeAvx2 (the caller writes the contributions).
VH_CS_AVX2 void CsStepWholeAvx2(const CompressedSkeletonPoseContext& context,
                                ComputedValue<SkeletonPose>& out, const float* a, const float* b, float* next,
                                const uint8_t* sample, const uint8_t* header, float f, float s) {
    const CsDelta8 delta(header);
    const CsBlend8 blend(f, s);
    const int groups = context.UsedGroups();
    const int16_t* whole = context.mpWholeBlocks;
    const uint16_t* codes = context.mpGroups;
    float* pose = out.mpPoseBlocks;
    alignas(16) float scratch[eCsBlock];
    for (int k = 0; k < groups; k += 2) {
        const size_t at = CsRingPair(k / 2);
        const CsPair8 from = CsLoadPair(b + at);
        CsStorePair(next + at, CsApplyDelta8(delta, from, sample + 8 * codes[k], sample + 8 * codes[k + 1]));
        blend.Pair(CsLoadPair(a + at), from, pose + eCsBlock * whole[k],
                   k + 1 < groups ? pose + eCsBlock * whole[k + 1] : scratch);
    }
}

// Whether the input weights want other mapped entries than the context's tables were built for (no weights:
// asked of the four-lane check instead, as a change).
VH_CS_AVX2 inline bool CsWantedChangedAvx2(const CompressedSkeletonPoseContext& context, const float* weights) {
    if (context.mBitWords < 0 || weights == nullptr) return true;
    const __m256 zero = _mm256_setzero_ps();
    for (int w = 0; w < context.mBitWords; ++w) {
        const uint64_t candidates = context.mpCandidateBits[w];
        if (candidates == 0) continue;
        const float* at = weights + 64 * w;
        const int n = std::min(64, context.mPoseBoneCount - 64 * w);
        uint64_t bits = 0;
        int i = 0;
        for (; i + 8 <= n; i += 8)
            bits |= static_cast<uint64_t>(static_cast<uint32_t>(
                        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(at + i), zero, _CMP_GT_OQ))))
                    << i;
        if (i < n)
            bits |= static_cast<uint64_t>(static_cast<uint32_t>(
                        _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(at + i), _mm256_castps256_ps128(zero)))))
                    << i;
        if ((bits & candidates) != context.mpWantedBits[w]) return true;
    }
    return false;
}

// What CsForwardWholeAvx2 did.
enum : int { eCsFwdNotTaken = 0, eCsFwdDone = 1, eCsFwdSumNeeded = 2 };

// Where a forward pass over the used groups stands: the ring slots interpolated between (a, sample hi - 1;
// b, sample hi), the slot a delta sample is decoded into in the same pass (null when none is), the pose
// blocks and the contributions read and written. Every width's pass steps through its whole quads and then
// takes its last groups from At, which forms no pointer from a null one.
struct CsForwardAt {
    const float* a;
    const float* b;
    float* next;
    float* pose;
    const float* from;
    float* to;
    // The same places at used group k (a multiple of four: the start of a ring quad).
    inline __attribute__((always_inline)) CsForwardAt At(int k) const {
        const size_t ring = CsRingGroup(k);
        const size_t bones = 4 * static_cast<size_t>(k);
        return {a + ring,
                b + ring,
                next != nullptr ? next + ring : nullptr,
                pose + eCsBlock * static_cast<size_t>(k),
                from + bones,
                to + bones};
    }
};

// Whether each of the n (a multiple of 4) weights is above 0 (0 < w: not a number is not), eight at a time
// and the last four alone; reads exactly the n weights.
VH_CS_AVX2 inline bool CsAllAboveZeroAvx2(const float* weights, int n) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 above = _mm256_cmp_ps(zero, zero, _CMP_EQ_OQ);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 w01 = _mm256_and_ps(_mm256_cmp_ps(zero, _mm256_loadu_ps(weights + i), _CMP_LT_OQ),
                                         _mm256_cmp_ps(zero, _mm256_loadu_ps(weights + i + 8), _CMP_LT_OQ));
        const __m256 w23 = _mm256_and_ps(_mm256_cmp_ps(zero, _mm256_loadu_ps(weights + i + 16), _CMP_LT_OQ),
                                         _mm256_cmp_ps(zero, _mm256_loadu_ps(weights + i + 24), _CMP_LT_OQ));
        above = _mm256_and_ps(above, _mm256_and_ps(w01, w23));
    }
    for (; i + 8 <= n; i += 8)
        above = _mm256_and_ps(above, _mm256_cmp_ps(zero, _mm256_loadu_ps(weights + i), _CMP_LT_OQ));
    bool wanted = _mm256_movemask_ps(above) == 0xFF;
    if (i < n)
        wanted &=
            _mm_movemask_ps(_mm_cmplt_ps(_mm256_castps256_ps128(zero), _mm_loadu_ps(weights + i))) == 0xF;
    return wanted;
}

// The seven component rows of a ring pair (tx, ty, tz, qx, qy, qz, qw: the first group's four lanes, then
// the second's) written as the pair's two whole pose blocks, which follow one another from `pose` on: each
// 32 bytes of the blocks are two row halves, put together in a register and stored at once.
VH_CS_AVX2 inline __attribute__((always_inline)) void CsStoreBlocks8(float* pose, const CsF8 (&rows)[7]) {
    // 0x20: both low halves; 0x31: both high halves; 0x30: the first's low half, the second's high half.
    _mm256_storeu_ps(pose, _mm256_permute2f128_ps(rows[0].v, rows[1].v, 0x20));
    _mm256_storeu_ps(pose + 8, _mm256_permute2f128_ps(rows[2].v, rows[3].v, 0x20));
    _mm256_storeu_ps(pose + 16, _mm256_permute2f128_ps(rows[4].v, rows[5].v, 0x20));
    _mm256_storeu_ps(pose + 24, _mm256_permute2f128_ps(rows[6].v, rows[0].v, 0x30));
    _mm256_storeu_ps(pose + 32, _mm256_permute2f128_ps(rows[1].v, rows[2].v, 0x31));
    _mm256_storeu_ps(pose + 40, _mm256_permute2f128_ps(rows[3].v, rows[4].v, 0x31));
    _mm256_storeu_ps(pose + 48, _mm256_permute2f128_ps(rows[5].v, rows[6].v, 0x31));
}

// One ring quad (two pairs) of CsForwardPairsAvx2's pass, without a delta sample: a (sample hi - 1) to b
// (sample hi) interpolated into the four pose blocks from `pose` on, which follow one another, and the
// contributions copied and compared with 1 into `same`. Each pair's rotation is one long chain of dependent
// steps ending in a square root and a division; done pair after pair, the processor's window holds little
// more than one chain and waits on each. Here each step is taken for both pairs before the next (the
// translations, the blends, then the normalizations), the arithmetic of every lane unchanged.
template <bool Mirror>
VH_CS_AVX2 inline __attribute__((always_inline)) void CsBlendQuad8(const CsBlend8& blend, const float* a,
                                                                   const float* b, float* pose, const float* from,
                                                                   float* to, __m256& same) {
    CsF8 rows[2][7];
    CsF8 q[2][5];
    for (int i = 0; i < 2; ++i) {
        const float* pa = a + 8 * i;
        const float* pb = b + 8 * i;
        for (int c = 0; c < 3; ++c) {
            const CsF8 from8 = CsLoad8(pa + 16 * c);
            rows[i][c] = from8 + (CsLoad8(pb + 16 * c) - from8) * blend.f8;
        }
        rows[i][0] = blend.Sign<Mirror>(rows[i][0]);
        blend.TurnBlend({CsLoad8(pa + eCrQx), CsLoad8(pa + eCrQy), CsLoad8(pa + eCrQz), CsLoad8(pa + eCrQw)},
                        {CsLoad8(pb + eCrQx), CsLoad8(pb + eCrQy), CsLoad8(pb + eCrQz), CsLoad8(pb + eCrQw)},
                        q[i]);
    }
    for (int i = 0; i < 2; ++i) {
        blend.TurnRows<Mirror>(q[i], rows[i]);
        CsStoreBlocks8(pose + 2 * i * eCsBlock, rows[i]);
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int i = 0; i < 2; ++i) {
        const __m256 w = _mm256_loadu_ps(from + 8 * i);
        _mm256_storeu_ps(to + 8 * i, w);
        same = _mm256_and_ps(same, _mm256_cmp_ps(w, one, _CMP_EQ_OQ));
    }
}

// CsForwardWholeAvx2's pass over the used groups: a (sample hi - 1) to b (sample hi) interpolated straight into
// the pose blocks from `pose` on (the used groups fill them in order), and the contributions copied from
// `from` to `to`. Whether every contribution was exactly 1. A delta sample is decoded before, in a pass of
// its own (CsDecodeDeltaPairs): each pass's pairs are then short independent chains that the processor
// overlaps, where one pass doing both held a chain too long for it to see the next pair's.
template <bool Mirror>
VH_CS_AVX2 inline __attribute__((always_inline)) bool CsForwardPairsAvx2(
    const CompressedSkeletonPoseContext& context, const CsForwardAt& start, const CsBlend8& blend) {
    const int groups = context.UsedGroups();
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 same = _mm256_cmp_ps(one, one, _CMP_EQ_OQ);
    const float* a = start.a;
    const float* b = start.b;
    float* pose = start.pose;
    const float* from = start.from;
    float* to = start.to;
    // Every pointer steps a ring quad (two pairs) at a time; a last pair and a last group (a used count
    // not a multiple of four) start from the whole quads' end, worked out only then.
    const int whole = groups & ~3;
    for (int k = 0; k < whole; k += 4) {
        CsBlendQuad8<Mirror>(blend, a, b, pose, from, to, same);
        a += eCrQuad;
        b += eCrQuad;
        pose += 4 * eCsBlock;
        from += 16;
        to += 16;
    }
    bool ones = _mm256_movemask_ps(same) == 0xFF;
    if (whole == groups) return ones;
    const CsForwardAt last = start.At(whole);
    const int valid = groups - whole;
    if (valid >= 2) {
        blend.Pair<Mirror>(CsLoadPair(last.a), CsLoadPair(last.b), last.pose, last.pose + eCsBlock);
    }
    if (valid != 2) {
        // The last group of an odd count; its pair's other half is a pad.
        alignas(16) float scratch[eCsBlock];
        const size_t pair = valid == 3 ? 8 : 0;
        blend.Pair<Mirror>(CsLoadPair(last.a + pair), CsLoadPair(last.b + pair),
                           last.pose + eCsBlock * static_cast<size_t>(valid - 1), scratch);
    }
    return CsCopyContributionsAvx2(last.from, last.to, 4 * valid) && ones;
}

// CsForwardPairsAvx2 for the controller's mirroring.
VH_CS_AVX2 inline __attribute__((always_inline)) bool CsForwardPairsAvx2(
    const CompressedSkeletonPoseContext& context, const CsForwardAt& start, const CsBlend8& blend) {
    if (context.mbMirrored) return CsForwardPairsAvx2<true>(context, start, blend);
    return CsForwardPairsAvx2<false>(context, start, blend);
}

// Sixteen lanes: a ring quad of groups at once, the same arithmetic in the same order as the four- and
// eight-lane code (no fused multiply-add), for processors that have AVX-512.
struct CsF16 {
    __m512 v;
};
VH_CS_AVX512 inline CsF16 CsLoad16(const float* p) { return {_mm512_loadu_ps(p)}; }
VH_CS_AVX512 inline void CsStore16(float* p, CsF16 a) { _mm512_storeu_ps(p, a.v); }
VH_CS_AVX512 inline CsF16 CsSplat16(float x) { return {_mm512_set1_ps(x)}; }
VH_CS_AVX512 inline CsF16 operator+(CsF16 a, CsF16 b) { return {_mm512_add_ps(a.v, b.v)}; }
VH_CS_AVX512 inline CsF16 operator-(CsF16 a, CsF16 b) { return {_mm512_sub_ps(a.v, b.v)}; }
VH_CS_AVX512 inline CsF16 operator*(CsF16 a, CsF16 b) { return {_mm512_mul_ps(a.v, b.v)}; }
// The four groups' 16-byte code rows at `offset` from each group's code words.
VH_CS_AVX512 inline __m512i CsLoadCodes16(const uint8_t* sample, const uint16_t* codes, int offset) {
    const uint8_t* at = sample + offset;
    auto row = [at, codes](int g) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8 * static_cast<size_t>(codes[g])));
    };
    const __m512i low = _mm512_inserti32x4(_mm512_castsi128_si512(row(0)), row(1), 1);
    return _mm512_inserti32x4(_mm512_inserti32x4(low, row(2), 2), row(3), 3);
}
// A delta sample's translation and rotation code rows of four groups, `t` and `r`; when the groups follow
// one another in the sample (inOrder), their 128 bytes are read at once and the rows picked out.
struct CsCodes16 {
    __m512i t, r;
    CsCodes16() = default;
    VH_CS_AVX512 CsCodes16(const uint8_t* sample, const uint16_t* codes, bool inOrder) {
        if (inOrder) {
            const uint8_t* at = sample + 8 * static_cast<size_t>(codes[0]);
            const __m512i first = _mm512_loadu_si512(at), second = _mm512_loadu_si512(at + 64);
            t = _mm512_shuffle_i32x4(first, second, 0x88);
            r = _mm512_shuffle_i32x4(first, second, 0xDD);
        } else {
            t = CsLoadCodes16(sample, codes, 0);
            r = CsLoadCodes16(sample, codes, 16);
        }
    }
};
template <int Shift, uint32_t Mask>
VH_CS_AVX512 inline CsF16 CsField16(__m512i c) {
    const __m512i field = _mm512_srli_epi32(c, Shift);
    if constexpr ((0xFFFFFFFFu >> Shift) == Mask) return {_mm512_cvtepi32_ps(field)};
    return {_mm512_cvtepi32_ps(_mm512_and_si512(field, _mm512_set1_epi32(static_cast<int>(Mask))))};
}
// The split 64-bit form of four groups' codes: the low words' field, then the high words' field above it.
template <int Shift, int HighShift, uint32_t Mask>
VH_CS_AVX512 inline CsF16 CsSplitField16(__m512i lo, __m512i hi) {
    const __m512i m = _mm512_set1_epi32(static_cast<int>(Mask));
    const __m512i low = _mm512_and_si512(_mm512_srli_epi32(lo, Shift), m);
    const __m512i high = _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(hi, Shift), m), HighShift);
    return {_mm512_cvtepi32_ps(_mm512_or_si512(low, high))};
}
// Delta range i (mpDeltaRanges) in every lane.
struct CsDeltaAt16 {
    const float (*ranges)[8];
    VH_CS_AVX512 CsF16 operator()(int i) const { return CsSplat16(ranges[i][0]); }
};

VH_CS_AVX512 inline CsF16 CsSqrt16(CsF16 a) { return {_mm512_sqrt_ps(a.v)}; }
VH_CS_AVX512 inline CsF16 CsRebuildW16(CsF16 x, CsF16 y, CsF16 z) {
    return CsSqrt16({_mm512_max_ps((CsSplat16(1.0f) - x * x - y * y - z * z).v, _mm512_setzero_ps())});
}

// The seven component rows of a quad of groups (tx, ty, tz, qx, qy, qz, qw: four lanes of each group) written
// as the four groups' whole pose blocks from `pose` on (448 bytes, seven full vectors). Row c's lanes of
// group g go to float 28g + 4c, so 128-bit lane m of the output is row m % 7's lane m / 7: the rows are
// paired into seven vectors holding two chunk pairs each, and two of those make each output vector.
VH_CS_AVX512 inline __attribute__((always_inline)) void CsStoreBlocks16(float* pose, const CsF16 (&rows)[7]) {
    // [row c lanes x and y, row c + 1 lanes x and y]: x, y = 0, 2 for even c, 1, 3 for odd; row 6 pairs
    // with row 0's next lanes.
    const __m512 i0 = _mm512_shuffle_f32x4(rows[0].v, rows[1].v, 0x88);
    const __m512 i1 = _mm512_shuffle_f32x4(rows[1].v, rows[2].v, 0xDD);
    const __m512 i2 = _mm512_shuffle_f32x4(rows[2].v, rows[3].v, 0x88);
    const __m512 i3 = _mm512_shuffle_f32x4(rows[3].v, rows[4].v, 0xDD);
    const __m512 i4 = _mm512_shuffle_f32x4(rows[4].v, rows[5].v, 0x88);
    const __m512 i5 = _mm512_shuffle_f32x4(rows[5].v, rows[6].v, 0xDD);
    const __m512 i6 = _mm512_shuffle_f32x4(rows[6].v, rows[0].v, 0xD8);
    _mm512_storeu_ps(pose, _mm512_shuffle_f32x4(i0, i2, 0x88));
    _mm512_storeu_ps(pose + 16, _mm512_shuffle_f32x4(i4, i6, 0x88));
    _mm512_storeu_ps(pose + 32, _mm512_shuffle_f32x4(i1, i3, 0x88));
    _mm512_storeu_ps(pose + 48, _mm512_shuffle_f32x4(i5, i0, 0xD8));
    _mm512_storeu_ps(pose + 64, _mm512_shuffle_f32x4(i2, i4, 0xDD));
    _mm512_storeu_ps(pose + 80, _mm512_shuffle_f32x4(i6, i1, 0xDD));
    _mm512_storeu_ps(pose + 96, _mm512_shuffle_f32x4(i3, i5, 0xDD));
}

// CsBlend8 sixteen lanes at a time, into the rows of CsStoreBlocks16.
struct CsBlend16 {
    CsF16 f16, g16, minusF, s16, zero, one, tiny;
    VH_CS_AVX512 CsBlend16(float f, float s)
        : f16(CsSplat16(f)),
          g16(CsSplat16(1.0f - f)),
          minusF(CsSplat16(-f)),
          s16(CsSplat16(s)),
          zero(CsSplat16(0.0f)),
          one(CsSplat16(1.0f)),
          tiny(CsSplat16(1e-20f)) {}
    template <bool Mirror>
    VH_CS_AVX512 CsF16 Sign(CsF16 v) const {
        if constexpr (Mirror) return v * s16;
        return v;
    }
    template <bool Mirror>
    VH_CS_AVX512 inline __attribute__((always_inline)) void Move(const float* a, CsF16 bx, CsF16 by, CsF16 bz,
                                                                 CsF16 (&rows)[7]) const {
        const CsF16 ax = CsLoad16(a + eCrTx), ay = CsLoad16(a + eCrTy), az = CsLoad16(a + eCrTz);
        rows[0] = Sign<Mirror>(ax + (bx - ax) * f16);
        rows[1] = ay + (by - ay) * f16;
        rows[2] = az + (bz - az) * f16;
    }
    // ag + bf where `ahead` holds, else ag - bf.
    VH_CS_AVX512 static inline __attribute__((always_inline)) CsF16 Pick(__mmask16 ahead, CsF16 ag, CsF16 bf) {
        return {_mm512_mask_blend_ps(ahead, (ag - bf).v, (ag + bf).v)};
    }
    template <bool Mirror>
    VH_CS_AVX512 inline __attribute__((always_inline)) void Turn(const float* a, CsF16 bx, CsF16 by, CsF16 bz,
                                                                 CsF16 bw, CsF16 (&rows)[7]) const {
        const CsF16 ax = CsLoad16(a + eCrQx), ay = CsLoad16(a + eCrQy), az = CsLoad16(a + eCrQz);
        const CsF16 aw = CsLoad16(a + eCrQw);
        const CsF16 dot = ax * bx + ay * by + az * bz + aw * bw;
        // Both blends are made while the dot product is summed, and the sign picks one: b times -f is minus
        // b times f exactly, so a g - b f is a g + b (-f) bit for bit.
        const __mmask16 ahead = _mm512_cmp_ps_mask(dot.v, zero.v, _CMP_GE_OQ);
        const CsF16 x = Pick(ahead, ax * g16, bx * f16), y = Pick(ahead, ay * g16, by * f16);
        const CsF16 z = Pick(ahead, az * g16, bz * f16), w = Pick(ahead, aw * g16, bw * f16);
        const CsF16 sq = x * x + y * y + z * z + w * w;
        // Where the length is too small to divide by, 0 and the identity.
        const __mmask16 long_ = _mm512_cmp_ps_mask(sq.v, tiny.v, _CMP_GE_OQ);
        const CsF16 inv = {_mm512_maskz_div_ps(long_, one.v, CsSqrt16(sq).v)};
        rows[3] = x * inv;
        rows[4] = Sign<Mirror>(y * inv);
        rows[5] = Sign<Mirror>(z * inv);
        rows[6] = {_mm512_mask_blend_ps(long_, one.v, (w * inv).v)};
    }
};

// One ring quad of CsForwardPairsAvx2's pass: a (sample hi - 1) to b (sample hi) interpolated into the pose
// blocks from `pose` on (the first Valid of them), and with Step the delta sample whose four groups' code
// words start at 8 x codes[g] in `sample` (one range when inOrder) applied to b into `next` (all four lanes
// of the quad: a pad repeats a group the sample holds). The delta rotation is decoded first (its square root
// then runs beside the interpolation instead of after it), then the translations, then the rotations.
template <bool Step, bool Mirror, int Valid>
VH_CS_AVX512 inline __attribute__((always_inline)) void CsForwardQuad16(const CsDeltaAt16& delta,
                                                                      const CsBlend16& blend, const float* a,
                                                                      const float* b, float* next,
                                                                      const uint8_t* sample,
                                                                      const uint16_t* codes, bool inOrder,
                                                                      float* pose) {
    const CsF16 inv10 = CsSplat16(kCsInv10), inv11 = CsSplat16(kCsInv11);
    CsCodes16 words{};
    CsF16 ex{}, ey{}, ez{}, ew{};
    if constexpr (Step) {
        words = CsCodes16(sample, codes, inOrder);
        const __m512i r = words.r;
        ex = CsField16<0, 0x3FFu>(r) * inv10 * delta(eCdRrx) + delta(eCdRmx);
        ey = CsField16<10, 0x7FFu>(r) * inv11 * delta(eCdRry) + delta(eCdRmy);
        ez = CsField16<21, 0x7FFu>(r) * inv11 * delta(eCdRrz) + delta(eCdRmz);
        ew = CsRebuildW16(ex, ey, ez);
    }
    CsF16 rows[7];
    {
        const CsF16 bx = CsLoad16(b + eCrTx), by = CsLoad16(b + eCrTy), bz = CsLoad16(b + eCrTz);
        blend.Move<Mirror>(a, bx, by, bz, rows);
        if constexpr (Step) {
            const __m512i t = words.t;
            CsStore16(next + eCrTx, bx + (CsField16<0, 0x3FFu>(t) * inv10 * delta(eCdTrx) + delta(eCdTmx)));
            CsStore16(next + eCrTy, by + (CsField16<10, 0x7FFu>(t) * inv11 * delta(eCdTry) + delta(eCdTmy)));
            CsStore16(next + eCrTz, bz + (CsField16<21, 0x7FFu>(t) * inv11 * delta(eCdTrz) + delta(eCdTmz)));
        }
    }
    const CsF16 px = CsLoad16(b + eCrQx), py = CsLoad16(b + eCrQy), pz = CsLoad16(b + eCrQz);
    const CsF16 pw = CsLoad16(b + eCrQw);
    blend.Turn<Mirror>(a, px, py, pz, pw, rows);
    if constexpr (Valid == 4) {
        CsStoreBlocks16(pose, rows);
    } else {
        // A partial quad: its four blocks are put together aside and only the valid groups' copied out, so
        // every store is a whole one and none reaches past the pose's last block.
        alignas(64) float blocks[4 * eCsBlock];
        CsStoreBlocks16(blocks, rows);
        std::memcpy(pose, blocks, sizeof(float) * eCsBlock * Valid);
    }
    if constexpr (Step) {
        CsStore16(next + eCrQx, pw * ex + px * ew + py * ez - pz * ey);
        CsStore16(next + eCrQy, pw * ey - px * ez + py * ew + pz * ex);
        CsStore16(next + eCrQz, pw * ez + px * ey - py * ex + pz * ew);
        // The stored deltas are built for this w (plus on the x and y terms), not the product's.
        CsStore16(next + eCrQw, pw * ew + px * ex + py * ey - pz * ez);
    }
}

// CsForwardPairsAvx2's pass a ring quad of groups at a time, the last quad's pads left out of the pose and
// the contributions; with Step, the delta sample `sample` applied to slot b into start.next in the same pass
// (start.next and `sample` are null without).
template <bool Step, bool Mirror>
VH_CS_AVX512 bool CsForwardQuads16(const CompressedSkeletonPoseContext& context, const CsForwardAt& start,
                                   const uint8_t* sample, float f, float s) {
    const int groups = context.UsedGroups();
    const uint16_t* codes = context.mpGroups;
    const CsDeltaAt16 delta{context.mpDeltaRanges};
    const CsBlend16 blend(f, s);
    const bool inOrder = context.mbGroupsInOrder;
    const __m512 one = _mm512_set1_ps(1.0f);
    __mmask16 same = 0xFFFF;
    // The whole quads, every pointer stepping a quad at a time. Consecutive stored groups' code words are
    // read from a pointer of their own (the table's first entry stands for the quad's: always 0).
    static constexpr uint16_t kFirstGroup[4] = {0, 0, 0, 0};
    const uint8_t* words = Step && inOrder ? sample + 8 * static_cast<size_t>(codes[0]) : sample;
    const int whole = groups & ~3;
    const float* qa = start.a;
    const float* qb = start.b;
    float* qn = start.next;
    float* qp = start.pose;
    const float* from = start.from;
    float* to = start.to;
    for (int k = 0; k < whole; k += 4) {
        if (inOrder) {
            CsForwardQuad16<Step, Mirror, 4>(delta, blend, qa, qb, qn, words, kFirstGroup, true, qp);
        } else {
            CsForwardQuad16<Step, Mirror, 4>(delta, blend, qa, qb, qn, sample, codes + k, false, qp);
        }
        const __m512 w = _mm512_loadu_ps(from);
        _mm512_storeu_ps(to, w);
        same &= _mm512_cmp_ps_mask(w, one, _CMP_EQ_OQ);
        qa += eCrQuad;
        qb += eCrQuad;
        if constexpr (Step) {
            qn += eCrQuad;
            if (inOrder) words += 128;
        }
        qp += 4 * eCsBlock;
        from += 16;
        to += 16;
    }
    bool ones = same == 0xFFFF;
    if (whole == groups) return ones;
    // The last quad's valid groups, from the places CsForwardPairsAvx2 takes its last groups from.
    const CsForwardAt last = start.At(whole);
    const int valid = groups - whole;
    if (valid == 1) {
        CsForwardQuad16<Step, Mirror, 1>(delta, blend, last.a, last.b, last.next, sample, codes + whole,
                                         false, last.pose);
    } else if (valid == 2) {
        CsForwardQuad16<Step, Mirror, 2>(delta, blend, last.a, last.b, last.next, sample, codes + whole,
                                         false, last.pose);
    } else {
        CsForwardQuad16<Step, Mirror, 3>(delta, blend, last.a, last.b, last.next, sample, codes + whole,
                                         false, last.pose);
    }
    return CsCopyContributionsAvx2(last.from, last.to, 4 * valid) && ones;
}

// CsForwardQuads16 for the controller's mirroring.
template <bool Step>
VH_CS_AVX512 bool CsForwardQuads16(const CompressedSkeletonPoseContext& context, const CsForwardAt& start,
                                   const uint8_t* sample, float f, float s) {
    if (context.mbMirrored) return CsForwardQuads16<Step, true>(context, start, sample, f, s);
    return CsForwardQuads16<Step, false>(context, start, sample, f, s);
}

// Where a plain step forward stands: hi, the sample interpolated to; whether sample hi + 1 is to be decoded
// (step) and whether it is a delta sample; c0, the first pose entry of the used groups; the interpolation
// factor f.
struct CsForwardPlan {
    int hi;
    bool step, deltaStep;
    size_t c0;
    float f;
};

// The checks of CsForwardWholeAvx2 short of the input weights, and where it stands: false when it is not to
// be taken. Scalar code, the same for every lane width.
inline __attribute__((always_inline)) bool CsPlanForward(const CompressedSkeletonPoseContext& context,
                                                         const ComputedValue<SkeletonPose>& out,
                                                         const uint8_t* data, bool mirrored, float time,
                                                         const float* contributions, CsForwardPlan& plan) {
    if (!context.mbForwardWhole || context.mpKeysData != data || context.mbMirrored != mirrored ||
        context.mpSkeleton != out.mpSkeleton || context.mPoseBoneCount != out.mBoneCount)
        return false;
    const int samples = context.mSamples, last = context.mLastDecoded, end = samples - 1;
    // Never decoded, reset, or decoded past the end.
    if (last <= 0 || last >= samples || contributions == nullptr) return false;
    const uint8_t* T = context.mpTimes;
    auto timeAt = [T](int i) {
        float v;
        std::memcpy(&v, T + 4 * static_cast<size_t>(i), 4);
        return v;
    };
    // hi is the first sample after the time (the last sample when none is): the last evaluation's hi
    // (last - 1, at least 1) or the one after it (at most last).
    int hi = std::max(last - 1, 1);
    if (hi == end || time < timeAt(hi)) {
        if (hi != 1 && !(timeAt(hi - 1) <= time)) return false;
    } else if (hi < last && timeAt(hi) <= time && (hi + 1 == end || time < timeAt(hi + 1))) {
        ++hi;
    } else {
        return false;
    }
    plan.hi = hi;
    plan.step = hi == last;
    // A delta or an absolute sample the data holds (past either, the full way repeats the previous one).
    plan.deltaStep = context.mRemainingDeltas > 0;
    if (plan.step && (hi + 1 >= samples || (plan.deltaStep && context.mDeltaRead >= context.mDeltasHeld) ||
                      (!plan.deltaStep && context.mAbsoluteRead >= context.mAbsolutesHeld)))
        return false;
    plan.c0 = 4 * static_cast<size_t>(context.mpWholeBlocks[0]);
    const float t0 = timeAt(hi - 1), t1 = timeAt(hi);
    const float span = t1 - t0;
    plan.f = span >= 1e-6f ? (time - t0) / span : 0.0f;
    return true;
}

// The context after a step forward decoded an absolute (a delta) sample, as DecodeSample leaves it.
inline __attribute__((always_inline)) void CsSteppedAbsolute(CompressedSkeletonPoseContext& context) {
    ++context.mSamplesDecoded;
    ++context.mAbsoluteRead;
    if (++context.mRunIndex < context.mRuns) {
        std::memcpy(&context.mRemainingDeltas, context.mpRuns + 4 * static_cast<size_t>(context.mRunIndex), 4);
    }
    context.mRingIndex = (context.mRingIndex + 1) & 3;
    ++context.mLastDecoded;
}
inline __attribute__((always_inline)) void CsSteppedDelta(CompressedSkeletonPoseContext& context) {
    ++context.mSamplesDecoded;
    ++context.mDeltaRead;
    --context.mRemainingDeltas;
    context.mRingIndex = (context.mRingIndex + 1) & 3;
    ++context.mLastDecoded;
}

// An absolute sample of a step forward, decoded on its own into the slot after the current one (it is not
// interpolated to yet), as DecodeSample does.
inline __attribute__((always_inline)) void CsDecodeAbsoluteStep(const CompressedSkeletonPoseContext& context,
                                                                const uint8_t* data) {
    const uint8_t* sample =
        context.mpAbsolutes + 2 * static_cast<int64_t>(context.mDeltaBytes) * context.mAbsoluteRead;
    CsDecodeAbsolutePairs(context.mpRing + static_cast<size_t>(context.mSlotFloats) * ((context.mRingIndex + 1) & 3),
                          sample, context.mpGroups, context.RingGroups() / 2, CsVector(data, eCsAbsTransMin),
                          CsVector(data, eCsAbsTransRange));
}

// CsDecodeAbsoluteStep sixteen lanes at a time: each ring quad's four groups' 64-byte code records (low and
// high translation words, low and high rotation words) transposed into four rows, then the arithmetic of
// CsDecodeAbsolutePairs. The ring's quads are whole (pads repeat the last used group).
VH_CS_AVX512 void CsDecodeAbsoluteStep16(const CompressedSkeletonPoseContext& context, const uint8_t* data) {
    const uint8_t* sample =
        context.mpAbsolutes + 2 * static_cast<int64_t>(context.mDeltaBytes) * context.mAbsoluteRead;
    float* next = context.mpRing + static_cast<size_t>(context.mSlotFloats) * ((context.mRingIndex + 1) & 3);
    const uint16_t* codes = context.mpGroups;
    const Vector3 tm = CsVector(data, eCsAbsTransMin), tr = CsVector(data, eCsAbsTransRange);
    const CsF16 inv20 = CsSplat16(kCsInv20), inv22 = CsSplat16(kCsInv22);
    const CsF16 twoInv20 = CsSplat16(kCsTwoInv20), twoInv22 = CsSplat16(kCsTwoInv22), one = CsSplat16(1.0f);
    const CsF16 tmx = CsSplat16(tm.x), tmy = CsSplat16(tm.y), tmz = CsSplat16(tm.z);
    const CsF16 trx = CsSplat16(tr.x), try_ = CsSplat16(tr.y), trz = CsSplat16(tr.z);
    const int groups = context.RingGroups();
    for (int k = 0; k < groups; k += 4, next += eCrQuad) {
        const __m512i r0 = _mm512_loadu_si512(sample + 16 * static_cast<size_t>(codes[k]));
        const __m512i r1 = _mm512_loadu_si512(sample + 16 * static_cast<size_t>(codes[k + 1]));
        const __m512i r2 = _mm512_loadu_si512(sample + 16 * static_cast<size_t>(codes[k + 2]));
        const __m512i r3 = _mm512_loadu_si512(sample + 16 * static_cast<size_t>(codes[k + 3]));
        // [tlo, thi] of groups 0 and 1, [rlo, rhi] of them, and the same of groups 2 and 3.
        const __m512i t01 = _mm512_shuffle_i32x4(r0, r1, 0x44), q01 = _mm512_shuffle_i32x4(r0, r1, 0xEE);
        const __m512i t23 = _mm512_shuffle_i32x4(r2, r3, 0x44), q23 = _mm512_shuffle_i32x4(r2, r3, 0xEE);
        const __m512i tlo = _mm512_shuffle_i32x4(t01, t23, 0x88), thi = _mm512_shuffle_i32x4(t01, t23, 0xDD);
        const __m512i rlo = _mm512_shuffle_i32x4(q01, q23, 0x88), rhi = _mm512_shuffle_i32x4(q01, q23, 0xDD);
        CsStore16(next + eCrTx, CsSplitField16<0, 10, 0x3FFu>(tlo, thi) * inv20 * trx + tmx);
        CsStore16(next + eCrTy, CsSplitField16<10, 11, 0x7FFu>(tlo, thi) * inv22 * try_ + tmy);
        CsStore16(next + eCrTz, CsSplitField16<21, 11, 0x7FFu>(tlo, thi) * inv22 * trz + tmz);
        const CsF16 qx = CsSplitField16<0, 10, 0x3FFu>(rlo, rhi) * twoInv20 - one;
        const CsF16 qy = CsSplitField16<10, 11, 0x7FFu>(rlo, rhi) * twoInv22 - one;
        const CsF16 qz = CsSplitField16<21, 11, 0x7FFu>(rlo, rhi) * twoInv22 - one;
        CsStore16(next + eCrQx, qx);
        CsStore16(next + eCrQy, qy);
        CsStore16(next + eCrQz, qz);
        CsStore16(next + eCrQw, CsRebuildW16(qx, qy, qz));
    }
}

// A plain evaluation played forward, for a context built for this data, the record's skeleton and pose and
// the controller's mirroring, whose used groups fill whole pose blocks in order and whose data's times are
// sorted: the time in the interval of the last evaluation or the one after it, with nothing to decode or one
// sample the data holds. Interpolates (decoding a delta sample in the same pass) into the pose, copies the
// contributions and, when they were all 1, sets the record's state (eCsFwdDone). Not taken, with nothing
// changed, for anything else (the weights wanting other bones, or no contributions, included): the caller
// then goes the full way, which gives the same results.
VH_CS_AVX2 int CsForwardWholeAvx2(CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                                  const uint8_t* data, bool mirrored, float time,
                                  const float* contributions) {
    CsForwardPlan plan;
    if (!CsPlanForward(context, out, data, mirrored, time, contributions, plan)) return eCsFwdNotTaken;
    const size_t c0 = plan.c0;
    if (context.mbOnlyUsedWanted) {
        // The mapped entries are the used groups' range, all wanted when built: still all above 0 (0 < w
        // is w > 0, not a number included)?
        if (!CsAllAboveZeroAvx2(out.mpInputBoneWeights + c0, context.mBoneCount)) return eCsFwdNotTaken;
    } else if (CsWantedChangedAvx2(context, out.mpInputBoneWeights)) {
        return eCsFwdNotTaken;
    }

    const CsBlend8 blend(plan.f, mirrored ? -1.0f : 1.0f);
    const int ring = context.mRingIndex;
    const size_t slot = static_cast<size_t>(context.mSlotFloats);
    float* ringStart = context.mpRing;
    float* pose = out.mpPoseBlocks + eCsBlock * static_cast<size_t>(context.mpWholeBlocks[0]);
    const float* from = contributions + c0;
    float* to = out.mpOutputBoneContributions + c0;
    // Interpolated between the current slot and the one before it after a step's sample is decoded into
    // the next; else between the two before the current one (which holds sample hi + 1).
    const int hiSlot = plan.step ? ring : (ring + 3) & 3;
    const CsForwardAt at{
        ringStart + slot * ((hiSlot + 3) & 3), ringStart + slot * hiSlot, nullptr, pose, from, to};
    bool ones;
    if (plan.step && !plan.deltaStep) {
        CsDecodeAbsoluteStep(context, data);
        ones = CsForwardPairsAvx2(context, at, blend);
        CsSteppedAbsolute(context);
    } else if (plan.step) {
        // The delta sample applied to sample hi into the next slot (the used groups' pairs; the pads of the
        // last quad are never read), then the interpolation.
        const uint8_t* sample =
            context.mpDeltas + static_cast<int64_t>(context.mDeltaBytes) * context.mDeltaRead;
        CsDecodeDeltaPairs(ringStart + slot * ring, ringStart + slot * ((ring + 1) & 3), sample, context.mpGroups,
                           (context.UsedGroups() + 1) / 2, data);
        ones = CsForwardPairsAvx2(context, at, blend);
        CsSteppedDelta(context);
    } else {
        ones = CsForwardPairsAvx2(context, at, blend);
    }
    if (!ones) return eCsFwdSumNeeded;
    out.mContributionState = context.mAllOnesState;
    return eCsFwdDone;
}

// CsForwardWholeAvx2 sixteen lanes at a time, for processors with AVX-512.
VH_CS_AVX512 int CsForwardWhole16(CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                                  const uint8_t* data, bool mirrored, float time, const float* contributions) {
    CsForwardPlan plan;
    if (!CsPlanForward(context, out, data, mirrored, time, contributions, plan)) return eCsFwdNotTaken;
    const size_t c0 = plan.c0;
    if (context.mbOnlyUsedWanted) {
        // As CsForwardWholeAvx2: every weight of the used groups' range still above 0? Sixteen at a time,
        // the last (fewer) by the eight-lane check, so nothing past the range is read.
        const float* weights = out.mpInputBoneWeights + c0;
        const __m512 zero = _mm512_setzero_ps();
        const int n = context.mBoneCount;
        __mmask16 above = 0xFFFF;
        int i = 0;
        for (; i + 16 <= n; i += 16) above &= _mm512_cmp_ps_mask(zero, _mm512_loadu_ps(weights + i), _CMP_LT_OQ);
        if (above != 0xFFFF || !CsAllAboveZeroAvx2(weights + i, n - i)) return eCsFwdNotTaken;
    } else if (CsWantedChangedAvx2(context, out.mpInputBoneWeights)) {
        return eCsFwdNotTaken;
    }

    const float s = mirrored ? -1.0f : 1.0f;
    const int ring = context.mRingIndex;
    const size_t slot = static_cast<size_t>(context.mSlotFloats);
    float* ringStart = context.mpRing;
    float* pose = out.mpPoseBlocks + eCsBlock * static_cast<size_t>(context.mpWholeBlocks[0]);
    const float* from = contributions + c0;
    float* to = out.mpOutputBoneContributions + c0;
    bool ones;
    if (plan.step && plan.deltaStep) {
        const uint8_t* sample =
            context.mpDeltas + static_cast<int64_t>(context.mDeltaBytes) * context.mDeltaRead;
        const CsForwardAt at{ringStart + slot * ((ring + 3) & 3),
                             ringStart + slot * ring,
                             ringStart + slot * ((ring + 1) & 3),
                             pose,
                             from,
                             to};
        ones = CsForwardQuads16<true>(context, at, sample, plan.f, s);
        CsSteppedDelta(context);
    } else {
        // Interpolated between the current slot and the one before it after an absolute sample is decoded
        // into the next; else between the two before the current one (which holds sample hi + 1).
        if (plan.step) CsDecodeAbsoluteStep16(context, data);
        const int hiSlot = plan.step ? ring : (ring + 3) & 3;
        const CsForwardAt at{
            ringStart + slot * ((hiSlot + 3) & 3), ringStart + slot * hiSlot, nullptr, pose, from, to};
        ones = CsForwardQuads16<false>(context, at, nullptr, plan.f, s);
        if (plan.step) CsSteppedAbsolute(context);
    }
    if (!ones) return eCsFwdSumNeeded;
    out.mContributionState = context.mAllOnesState;
    return eCsFwdDone;
}
#endif

// CsWholeContributions where the eight-lane code runs: the usual case (blocks in order, every contribution
// 1) without a call.
inline float CsWholeContributionsAvx2(const CompressedSkeletonPoseContext& context,
                                      ComputedValue<SkeletonPose>& out, const float* contributions) {
    if (contributions != nullptr && context.mbWholeInOrder) {
        const size_t c0 = 4 * static_cast<size_t>(context.mpWholeBlocks[0]);
        if (CsCopyContributionsAvx2(contributions + c0, out.mpOutputBoneContributions + c0,
                                    context.mBoneCount))
            return static_cast<float>(context.mBoneCount);
    }
    return CsWholeContributions(context, out, contributions);
}

// The record's state from the sum of the contributions a plain value wrote (left as it was when none were).
void CsSetContributionState(ComputedValue<SkeletonPose>& out, float sum) {
    if (sum >= static_cast<float>(out.mBoneCount) - 1e-6f) {
        out.mContributionState = ComputedValue<SkeletonPose>::eContributesFully;
    } else if (sum > 1e-6f) {
        out.mContributionState = ComputedValue<SkeletonPose>::eContributesPartly;
    }
}

}  // namespace

void CompressedSkeletonPoseKeys::ComputeValue(void* outValue, PlaybackController* controller, float time,
                                              const float* contributions) {
    auto* out = static_cast<ComputedValue<SkeletonPose>*>(outValue);
    if (out == nullptr || controller == nullptr || mpData == nullptr) return;
    // A time that is not a number is the start: played through, it made every bone NaN, and the widths
    // disagreed on the sign of the NaNs (its negation, which the blend takes, meets it in orders that differ
    // between the widths).
    if (time != time) time = 0.0f;
#if VH_CS_AVX2_BUILT
    // The usual case first: a plain value played forward under a controller whose oldest attachment is this
    // value's context.
    const ObjOwner::ObjDataEntry* entry = controller->mpOldest;
    if (entry != nullptr && entry->mpType == gCsContextTypeSeen && (GetFlags() & eAdditive) == 0 &&
        entry->mName.GetCRC() == static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) && CsUseAvx2()) {
        auto* context = static_cast<CompressedSkeletonPoseContext*>(entry->mpObject);
        const bool mirrored = (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0;
        const int done = gCsUseAvx512 ? CsForwardWhole16(*context, *out, mpData, mirrored, time, contributions)
                                      : CsForwardWholeAvx2(*context, *out, mpData, mirrored, time, contributions);
        if (done == eCsFwdDone) return;
        if (done == eCsFwdSumNeeded) {
            CsSetContributionState(*out, CsWholeContributions(*context, *out, contributions));
            return;
        }
    }
#endif
    ComputeFully(*out, controller, time, contributions);
}

void CompressedSkeletonPoseKeys::ComputeFully(ComputedValue<SkeletonPose>& outRecord, PlaybackController* controller,
                                              float time, const float* contributions) {
    ComputedValue<SkeletonPose>* out = &outRecord;
    const CsLayout l = CsLayoutOf(mpData);
    if (l.samples <= 0) return;
    const bool mirrored = (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0;
    CompressedSkeletonPoseContext* context = UseContext(controller, *out, mirrored);
    if (context == nullptr || context->mBoneCount == 0) return;

    const uint8_t* T = mpData + l.times;
    auto timeAt = [T](int i) {
        float v;
        std::memcpy(&v, T + 4 * static_cast<size_t>(i), 4);
        return v;
    };
    // The samples around the time: hi is the first sample after it (the last when none is), lo the one
    // before. Played forward, that is the previous evaluation's hi or the one after it, which two
    // comparisons each confirm when the times never decrease; otherwise, and always for two samples or fewer,
    // a bisection.
    int lo = 0, hi = l.samples - 1;
    bool found = false;
    if (context->mbTimesSorted && l.samples >= 3) {
        const int last = l.samples - 1;
        const int previous = std::min(context->mLastDecoded, l.samples) - 1;
        for (int h = std::max(previous, 1); h <= previous + 1 && h <= last; ++h) {
            if ((h == 1 || timeAt(h - 1) <= time) && (h == last || time < timeAt(h))) {
                hi = h;
                lo = h - 1;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        do {
            const int mid = (lo + hi) / 2;
            if (time < timeAt(mid)) {
                hi = mid;
            } else {
                lo = mid;
            }
        } while (hi - lo > 1);
    }
    const float t0 = timeAt(lo), t1 = timeAt(hi);
    const float span = t1 - t0;
    const float f = span >= 1e-6f ? (time - t0) / span : 0.0f;
    const float s = mirrored ? -1.0f : 1.0f;
    const bool additive = (GetFlags() & eAdditive) != 0;
    const int groups = context->UsedGroups();
    float sum = 0.0f;

    const int target = std::min(l.samples, hi + 1);
    if (target < context->mLastDecoded) ResetDecoding(*context);
#if VH_CS_AVX2_BUILT
    // The usual step forward: one new sample, a delta sample the data holds, after sample hi (the one
    // interpolated to). Decoded and interpolated in one pass; the same results as the steps below.
    if (!additive && context->mbAllWhole && context->mLastDecoded >= 0 &&
        context->mLastDecoded + 1 == target && target < l.samples && context->mRemainingDeltas > 0 &&
        context->mDeltaRead < l.samples - l.absolutes && CsUseAvx2()) {
        const int prevSlot = context->mRingIndex, nextSlot = (prevSlot + 1) & 3;
        const uint8_t* sample = mpData + l.delta + 8 * static_cast<int64_t>(l.bones) * context->mDeltaRead;
        CsStepWholeAvx2(*context, *out, context->Slot((prevSlot + 3) & 3), context->Slot(prevSlot),
                        context->Slot(nextSlot), sample, mpData, f, s);
        sum = CsWholeContributionsAvx2(*context, *out, contributions);
        ++context->mSamplesDecoded;
        ++context->mDeltaRead;
        --context->mRemainingDeltas;
        context->mRingIndex = nextSlot;
        context->mLastDecoded = target;
        CsSetContributionState(*out, sum);
        return;
    }
#endif
    while (context->mLastDecoded < target) DecodeSample(*context, context->mLastDecoded + 1);

    const int hiSlot = (context->mRingIndex + hi - context->mLastDecoded + 8) & 3;
    const int loSlot = (hiSlot + 3) & 3;
    // Interpolated a few groups at a time into a block on the stack and written out at once: nothing is
    // allocated, and the blocks stay in the first-level cache.
    const float* a = context->Slot(loSlot);
    const float* b = context->Slot(hiSlot);
    if (!additive) {
#if VH_CS_AVX2_BUILT
        if (CsUseAvx2() && context->mbAllWhole) {
            CsOutputWholeAvx2(*context, *out, a, b, f, s);
            sum = CsWholeContributionsAvx2(*context, *out, contributions);
        } else if (CsUseAvx2()) {
            sum = CsOutputPlainAvx2(*context, *out, a, b, f, s, contributions);
        } else
#endif
            sum = context->mbAllWhole ? CsOutputWhole(*context, *out, a, b, f, s, contributions)
                                      : CsOutputPlain(*context, *out, a, b, f, s, contributions);
        CsSetContributionState(*out, sum);
    } else {
        const CsBlend4 blend(f, s);
        alignas(32) float blocks[eCsBlock * kCsStackGroups];
        for (int first = 0; first < groups; first += kCsStackGroups) {
            const int count = std::min(kCsStackGroups, groups - first);
            for (int k = 0; k < count; ++k)
                blend.Group(a + CsRingGroup(first + k), b + CsRingGroup(first + k), blocks + eCsBlock * k);
            _OutputValue(*context, *out, blocks, first, count, contributions, additive, sum);
        }
        out->mContributionState = ComputedValue<SkeletonPose>::eContributesNothing;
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
