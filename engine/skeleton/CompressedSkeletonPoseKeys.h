#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "reflection/MetaForward.h"

class PlaybackController;
class Skeleton;
struct SkeletonPose;
template <class T>
struct ComputedValue;

// The decoding state of one compressed pose value under one playback controller: which skeleton entries the
// stored bones drive (only groups of four that hold a wanted bone are kept) and the last four decoded samples.
// Object data of the controller, named by the keys value's address; the controller deletes it through its
// description. New contexts come from the global pool of their size ("CompressedSkeletonPoseContext").
class CompressedSkeletonPoseContext {
public:
    static constexpr char kMetaTypeName[] = "CompressedSkeletonPoseContext";
    static constexpr int32_t kNeverDecoded = 16777215;

    int16_t* mpBoneIndices = nullptr;  // 4 per used group: the skeleton entry of each bone, -1 none
    uint16_t* mpGroups = nullptr;      // 1 per used group: 4 x the group's number, ascending (pads repeat the last)
    int16_t* mpWholeBlocks = nullptr;  // 1 per used group: the pose block its four bones fill in order, -1 none
    float* mpRing = nullptr;           // 4 slots of the used groups (padded to quads) in 112-float quad blocks
    int32_t mBoneCount = 0;            // 4 x the used groups
    int32_t mLastDecoded = kNeverDecoded;  // -1 after a reset
    int32_t mRingIndex = 0;
    int32_t mRunIndex = 0;
    int32_t mRemainingDeltas = 0;
    int32_t mAbsoluteRead = 0;
    int32_t mDeltaRead = 0;
    // What the tables were built for; a change builds them afresh, so no table is read for data, a skeleton
    // or a mirroring it was not made for.
    const uint8_t* mpKeysData = nullptr;
    const Skeleton* mpSkeleton = nullptr;
    int32_t mPoseBoneCount = 0;
    bool mbMirrored = false;
    // Every used group fills a whole pose block (mpWholeBlocks holds no -1): the output needs no per-group
    // test.
    bool mbAllWhole = false;
    // ... and they are consecutive blocks in order (the contributions are one range of the record).
    bool mbWholeInOrder = false;
    // The data's sample times never decrease (nor are they NaN): a search may start where the last one ended.
    bool mbTimesSorted = false;
    // Which pose entries the stored bones map to (after mirroring), and of those which were wanted (input
    // weight above 0) when the tables were built, a bit per entry: a change in the wanted ones builds the
    // tables afresh. Kept when no group is used, so that weights turning wanted later are seen.
    uint64_t* mpCandidateBits = nullptr;
    uint64_t* mpWantedBits = nullptr;
    int32_t mBitWords = 0;
    // Where the data's sample times and delta samples lie and how many it holds, taken when the tables are
    // built (for the data they were built for), so that an evaluation need not work them out.
    const uint8_t* mpTimes = nullptr;
    const uint8_t* mpDeltas = nullptr;
    int32_t mSamples = 0;
    int32_t mDeltasHeld = 0;
    int32_t mDeltaBytes = 0;  // of one delta sample
    const uint8_t* mpAbsolutes = nullptr;
    const uint8_t* mpRuns = nullptr;
    int32_t mAbsolutesHeld = 0;
    int32_t mRuns = 0;
    // A plain step forward may take the short way: the used groups fill whole pose blocks in order and the
    // sample times are sorted (three or more).
    bool mbForwardWhole = false;
    // Every mapped entry was wanted when the tables were built (with the used groups one range of whole
    // blocks, the weights need only stay above 0 over that range).
    bool mbOnlyUsedWanted = false;
    // The used groups are consecutive stored groups: a sample's code words for them are one range.
    bool mbGroupsInOrder = false;
    int32_t mSlotFloats = 0;  // of one ring slot
    // The record's contribution state after a short-way step whose contributions were all 1 (the used
    // bones' count against the pose's).
    int32_t mAllOnesState = 0;
    // The data's delta ranges (translation minimum and range, rotation minimum and range: x, y, z each),
    // eight copies of each, for the short way to read as they are; they lie after the ring's four slots, in
    // its block (null with it).
    float (*mpDeltaRanges)[8] = nullptr;
    // Samples decoded since the context was made (resets included), for tests and measurements.
    int64_t mSamplesDecoded = 0;

    CompressedSkeletonPoseContext() = default;
    CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext&) = delete;
    CompressedSkeletonPoseContext& operator=(const CompressedSkeletonPoseContext&) = delete;
    ~CompressedSkeletonPoseContext() {
        ReleaseTables();
        ReleaseWanted();
    }

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    int UsedGroups() const { return mBoneCount / 4; }
    // The used groups rounded up to quads: a ring slot holds quads of groups, each quad component by component
    // (tx of its sixteen bones, then ty, and so on: a 64-byte row each), so that eight or sixteen bones are
    // decoded at once.
    int RingGroups() const { return (UsedGroups() + 3) & ~3; }
    float* Slot(int slot) const { return mpRing + static_cast<size_t>(slot) * static_cast<size_t>(RingGroups()) * 28; }
    // Frees the four arrays; the context then maps no bone.
    void ReleaseTables();
    void ReleaseWanted();
    // Whether `weights` (one per pose entry, null: all wanted) want other mapped entries than the tables were
    // built for.
    bool WantedChanged(const float* weights) const;

    // No members; deleted through its description by its owner.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A whole skeleton's animation in one block of pose data: for every sample the translation and rotation of
// every stored bone, quantized (absolute samples with 64-bit codes, delta samples with 32-bit codes in
// between, as the run table orders them). Computes a SkeletonPose four bones at a time (eight with AVX2,
// sixteen with AVX-512 on the usual way forward), incrementally: a context per controller keeps the last four
// decoded samples, so playing forward decodes each sample once.
//
// Pose data (little-endian): six Vector3 ranges of 16 bytes each (delta translation minimum and range,
// delta rotation minimum and range, absolute translation minimum and range), bone count B (a multiple of
// 4), sample count S, absolute sample count A, run table length R, 16 unused bytes; then B bone name
// symbols (uint64), A absolute samples of 16B bytes, S - A delta samples of 8B bytes, S sample times
// (float), R run table entries (int32). Bones are grouped by four; an absolute sample holds per group four
// translation low words, four high words, four rotation low words, four high words; a delta sample four
// translation words, then four rotation words.
//
// The data lives in the animation's data buffer (not owned). Main thread only.
class CompressedSkeletonPoseKeys : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "CompressedSkeletonPoseKeys";
    static constexpr int32_t kHeaderBytes = 128;

    const uint8_t* mpData = nullptr;
    int32_t mDataSize = 0;
    bool mbDataNotOwned = true;

    CompressedSkeletonPoseKeys() = default;
    // Shares the source's data; a copy never owns it.
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other);
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = delete;
    ~CompressedSkeletonPoseKeys() override;

    MetaClassDescription* GetValueClassDescription() override;
    // An int32 byte count n and n bytes of pose data, placed in the animation's data buffer (n padded to a
    // multiple of 32). Refused, with a message and nothing kept, when the stream or the buffer cannot hold
    // the bytes, or the counts and the run table do not fit the data (see CheckPoseData).
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    // The pose at `time` into `out` (a ComputedValue<SkeletonPose> sized for its skeleton), under the
    // controller's context; `contributions` one per skeleton entry. No samples, no controller or no wanted
    // bone: out is not touched. A time that is not a number counts as 0.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Points the value at pose data the caller keeps alive (checked as a read checks it); false, with the
    // value left empty, when the data is refused.
    bool SetData(const uint8_t* data, int32_t size);
    // Null when the data is sound; otherwise why it is refused.
    static const char* CheckPoseData(const uint8_t* data, int64_t size);
    int32_t GetSampleCount() const;
    int32_t GetBoneCount() const;

    // The context of this value under the controller (null before the first computation).
    CompressedSkeletonPoseContext* FindContext(PlaybackController* controller) const;
    // Builds a context's tables and ring for the skeleton, input weights and mirroring (a fresh one: last
    // decoded kNeverDecoded); with no used group it holds no tables and a bone count of 0. False when memory
    // runs out (the context then maps nothing).
    bool _InitializeContext(CompressedSkeletonPoseContext& context, const Skeleton* skeleton, const float* inputWeights,
                            bool mirrored) const;
    // Fills `boneTable` (one per stored bone: the skeleton entry, -1 none) and `groupFlags` (one per group:
    // 1 used); the number of used groups.
    int _InitializeBoneMapping(const Skeleton* skeleton, bool mirrored, const float* inputWeights, int* boneTable,
                               int* groupFlags, int storedBones) const;
    // The context's group table and bone index table from the mapping.
    static void _InitializeSimdBones(const int* boneTable, CompressedSkeletonPoseContext& context, const int* groupFlags,
                                     int groups);
    // Writes `count` used groups' interpolated blocks, starting at `firstGroup`, into out; adds the written
    // contributions to `sum`.
    void _OutputValue(const CompressedSkeletonPoseContext& context, ComputedValue<SkeletonPose>& out,
                      const float* blocks, int firstGroup, int count, const float* contributions, bool additive,
                      float& sum) const;

    // The widest code computations may use, 4, 8 or 16 lanes at a time, on processors that have it (16 at
    // start), and the widest in use. Every width gives the same results bit for bit; tests compare them.
    static void LimitLanes(int lanes);
    static int LanesInUse();

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    CompressedSkeletonPoseContext* UseContext(PlaybackController* controller, ComputedValue<SkeletonPose>& out,
                                              bool mirrored);
    // Builds the context afresh for out's skeleton, input weights and pose size and the mirroring.
    void BuildContext(CompressedSkeletonPoseContext& context, const ComputedValue<SkeletonPose>& out,
                      bool mirrored) const;
    // Records which pose entries the stored bones map to and which of them the weights want.
    void RememberWanted(CompressedSkeletonPoseContext& context, const float* inputWeights) const;
    void ResetDecoding(CompressedSkeletonPoseContext& context) const;
    // Everything after the checks of ComputeValue's usual case.
    void ComputeFully(ComputedValue<SkeletonPose>& out, PlaybackController* controller, float time,
                      const float* contributions);
    void DecodeSample(CompressedSkeletonPoseContext& context, int32_t sample) const;
};
