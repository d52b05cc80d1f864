// Reads arbitrary bytes as compressed skeleton pose keys (an int32 byte count and the pose data), then
// evaluates them under two controllers, one mirrored, at several times forward, backwards and past the ends,
// on a skeleton made of the stored bone names (mirror bones paired from the ends of the list), and with a
// bone unwanted for a while. The first input byte picks additive evaluation and how many stored bones the
// skeleton takes. Damaged input must be refused by the read, never crash or read outside the data.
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

void Evaluate(CompressedSkeletonPoseKeys& keys, Skeleton& skeleton, bool mirrored) {
    ComputedValue<SkeletonPose> out;
    out.Allocate(&skeleton);
    Ptr<PlaybackController> controller(new PlaybackController());
    if (mirrored) controller->mFlags.mFlags |= PlaybackController::eMirrored;
    for (float time : kFuzzTimes) keys.ComputeValue(&out, controller.get(), time, kDefaultContribution);
    // A bone no longer wanted, then wanted again, rebuilds the mapping.
    if (out.mBoneCount > 0) {
        out.mpInputBoneWeights[0] = 0.0f;
        keys.ComputeValue(&out, controller.get(), 0.25f, kDefaultContribution);
        out.mpInputBoneWeights[0] = 1.0f;
        keys.ComputeValue(&out, controller.get(), 0.3f, kDefaultContribution);
    }
    // Switching the mirroring on the same controller rebuilds its context.
    controller->mFlags.mFlags ^= PlaybackController::eMirrored;
    keys.ComputeValue(&out, controller.get(), 0.5f, kDefaultContribution);
    controller = nullptr;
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
