// Reads arbitrary bytes as a ".skl" meta stream into a skeleton, walks its bones and their parents,
// then writes it and reads that back. Damaged input must give a failed read
// with an empty skeleton, never a crash, a hang or an unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example skeletons there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "skeleton/Skeleton.h"

namespace {

void AddBone(Skeleton& skeleton, const char* name, int parent) {
    Skeleton::Entry* entry = skeleton.mEntries.Push_Back();
    entry->mJointName = Symbol(name);
    entry->mParentIndex = parent;
    if (parent >= 0) entry->mParentName = skeleton.mEntries[parent].mJointName;
    entry->mLocalPos = Vector3(0.0f, 0.5f, 0.0f);
    entry->mResourceGroupMembership[String("body")] = 1.0f;
}

void WriteSkeletonReadSeeds(const char* folder) {
    Skeleton empty;
    WriteSeedFile(folder, "empty", empty, 0);
    Skeleton arm;
    AddBone(arm, "root", -1);
    AddBone(arm, "shoulder", 0);
    AddBone(arm, "elbow", 1);
    AddBone(arm, "hand", 2);
    arm.mEntries[3].mConstraints.mBoneType = BoneContraints::eBoneType_Ball;
    WriteSeedFile(folder, "arm", arm, 0);
    WriteSeedFile(folder, "arm_cut", arm, 90);
    arm.mEntries[0].mParentIndex = 3;
    WriteSeedFile(folder, "cycle", arm, 0);
    arm.mEntries[0].mParentIndex = -1;
    arm.mEntries[1].mMirrorBoneIndex = 4;
    WriteSeedFile(folder, "bad_mirror", arm, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteSkeletonReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.skl", data, size)) return 0;
    Skeleton skeleton;
    const MetaOpResult read = SerializeObject(skeleton, in);
    if (read != eMetaOpResultSuccess) {
        Check(skeleton.mEntries.mSize == 0);
        return 0;
    }
    const int count = skeleton.mEntries.mSize;
    Check(count <= Skeleton::kMaxEntries && skeleton.Validate().empty());
    for (int i = 0; i < count; ++i) {
        Check(skeleton.FindEntryIndex(skeleton.mEntries[i].mJointName) <= i);
        // Walking up the parents ends within `count` steps.
        int at = i, steps = 0;
        while (at >= 0) {
            Check(at < count && steps++ <= count);
            at = skeleton.FindParentEntryIndex(at);
        }
    }

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(skeleton, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Skeleton copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mEntries.mSize == count);
    return 0;
}
