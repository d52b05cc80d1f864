// Reads arbitrary bytes as compressed skeleton pose keys (an int32 byte count and the pose data), then
// evaluates them under two controllers, one mirrored, at several times forward, backwards and past the ends,
// on a skeleton made of the stored bone names (mirror bones paired from the ends of the list), and with a
// bone unwanted for a while. The first input byte picks additive evaluation and how many stored bones the
// skeleton takes. Damaged input must be refused by the read, never crash or read outside the data. Every
// input is evaluated at each width the processor has (4 lanes, and 8 and 16 where it has them), each under
// its own controllers, and every step's records must be byte-equal to the four-lane ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AnimationValueInput.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "skeleton/CompressedSkeletonPoseKeys.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"

namespace {

// The widths the processor has: four lanes, the reference, always; eight and sixteen where it has them.
struct PoseReadWidths {
    int mLanes[3] = {4, 0, 0};
    int mCount = 1;
};

const PoseReadWidths& PoseReadWidthsHere() {
    static const PoseReadWidths widths = [] {
        PoseReadWidths found;
        for (int lanes : {8, 16}) {
            CompressedSkeletonPoseKeys::LimitLanes(lanes);
            if (CompressedSkeletonPoseKeys::LanesInUse() == lanes) found.mLanes[found.mCount++] = lanes;
        }
        CompressedSkeletonPoseKeys::LimitLanes(16);
        return found;
    }();
    return widths;
}

// Every width's record holds the same bytes as the four-lane one.
void CheckPoseWidthsAgree(const ComputedValue<SkeletonPose>* records, int count) {
    const ComputedValue<SkeletonPose>& four = records[0];
    const size_t floats = static_cast<size_t>(SkeletonPose::FloatCount(four.mBoneCount));
    const size_t bones = static_cast<size_t>(four.mBoneCount);
    for (int i = 1; i < count; ++i) {
        const ComputedValue<SkeletonPose>& wide = records[i];
        Check(wide.mContributionState == four.mContributionState);
        if (floats == 0) continue;
        Check(std::memcmp(wide.mpPoseBlocks, four.mpPoseBlocks, 4 * floats) == 0);
        Check(std::memcmp(wide.mpAdditivePoseBlocks, four.mpAdditivePoseBlocks, 4 * floats) == 0);
        Check(std::memcmp(wide.mpOutputBoneContributions, four.mpOutputBoneContributions, 4 * bones) == 0);
        Check(std::memcmp(wide.mpAdditiveBoneContributions, four.mpAdditiveBoneContributions, 4 * bones) == 0);
    }
}

// One step at every width, each under its own controller and into its own record, then the records compared.
void ComputeAtEveryWidth(CompressedSkeletonPoseKeys& keys, ComputedValue<SkeletonPose>* records,
                         const Ptr<PlaybackController>* controllers, float time) {
    const PoseReadWidths& widths = PoseReadWidthsHere();
    for (int i = 0; i < widths.mCount; ++i) {
        CompressedSkeletonPoseKeys::LimitLanes(widths.mLanes[i]);
        keys.ComputeValue(&records[i], controllers[i].get(), time, kDefaultContribution);
    }
    CompressedSkeletonPoseKeys::LimitLanes(16);
    CheckPoseWidthsAgree(records, widths.mCount);
}

void Evaluate(CompressedSkeletonPoseKeys& keys, Skeleton& skeleton, bool mirrored) {
    const int count = PoseReadWidthsHere().mCount;
    ComputedValue<SkeletonPose> records[3];
    Ptr<PlaybackController> controllers[3];
    for (int i = 0; i < count; ++i) {
        records[i].Allocate(&skeleton);
        controllers[i] = new PlaybackController();
        if (mirrored) controllers[i]->mFlags.mFlags |= PlaybackController::eMirrored;
    }
    for (float time : kFuzzTimes) ComputeAtEveryWidth(keys, records, controllers, time);
    // A bone no longer wanted, then wanted again, rebuilds the mapping.
    if (records[0].mBoneCount > 0) {
        for (int i = 0; i < count; ++i) records[i].mpInputBoneWeights[0] = 0.0f;
        ComputeAtEveryWidth(keys, records, controllers, 0.25f);
        for (int i = 0; i < count; ++i) records[i].mpInputBoneWeights[0] = 1.0f;
        ComputeAtEveryWidth(keys, records, controllers, 0.3f);
    }
    // Switching the mirroring on the same controller rebuilds its context.
    for (int i = 0; i < count; ++i) controllers[i]->mFlags.mFlags ^= PlaybackController::eMirrored;
    ComputeAtEveryWidth(keys, records, controllers, 0.5f);
    for (Ptr<PlaybackController>& controller : controllers) controller = nullptr;
    PlaybackController::GarbageCollect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        StartStoredForms();
        Animation::Initialize();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const bool additive = (data[0] & 1) != 0;
    const int wanted = (data[0] >> 1) & 31;
    AnimationValueInput input(data + 1, size - 1);
    if (!input.attached) return 0;
    CompressedSkeletonPoseKeys keys;
    const MetaOpResult read = keys.SerializeIn(input.context, 0);
    Check(input.context.mUsed <= input.context.mBufferSize);
    if (read != eMetaOpResultSuccess) {
        Check(keys.mpData == nullptr && keys.GetSampleCount() == 0);
        return 0;
    }
    if (additive) keys.mFlags |= AnimationValueInterfaceBase::eAdditive;

    Skeleton skeleton;
    const int stored = keys.GetBoneCount();
    const int bones = wanted < stored ? wanted : stored;
    for (int j = 0; j < bones; ++j) {
        uint64_t name;
        std::memcpy(&name, keys.mpData + CompressedSkeletonPoseKeys::kHeaderBytes + 8 * j, 8);
        Skeleton::Entry* entry = skeleton.mEntries.Push_Back();
        entry->mJointName = Symbol(static_cast<unsigned long long>(name));
        entry->mMirrorBoneIndex = bones - 1 - j;
    }
    Evaluate(keys, skeleton, false);
    Evaluate(keys, skeleton, true);
    return 0;
}
