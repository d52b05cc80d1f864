#include <gtest/gtest.h>

#include <cstring>

#include "SkeletonFixture.h"
#include "SkeletonTestSupport.h"
#include "skeleton/Skeleton.h"

namespace {

using SkeletonTest = SkeletonFixture;

TEST_F(SkeletonTest, FindEntryIndexTakesTheFirstOfEqualNames) {
    Skeleton skeleton;
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("root")), -1);
    AddBones(skeleton, {{"root", -1, {}}, {"twin", 0, {}}, {"twin", 0, {}}});
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("twin")), 1);
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("root")), 0);
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("missing")), -1);
    EXPECT_EQ(skeleton.FindParentEntryIndex(2), 0);
    EXPECT_EQ(skeleton.FindParentEntryIndex(0), -1);
    EXPECT_EQ(skeleton.FindParentEntryIndex(3), -1);
    EXPECT_EQ(skeleton.FindParentEntryIndex(-1), -1);
}

TEST_F(SkeletonTest, TheTypeIsFoundByItsExtension) {
    MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
    const MetaClassDescription* found = MetaClassDescription::FindMetaClassDescriptionByExtension("skl");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->mpTypeName, "Skeleton");
}

TEST_F(SkeletonTest, AStoredSkeletonReadsBackEntryByEntry) {
    Skeleton skeleton;
    AddBones(skeleton, {{"root", -1, {0, 0, 0}}, {"left", 0, {1, 0, 0}}, {"right", 0, {-1, 0, 0}}});
    skeleton.mEntries[1].mMirrorBoneName = Symbol("right");
    skeleton.mEntries[1].mMirrorBoneIndex = 2;
    skeleton.mEntries[2].mLocalQuat = Quaternion(Vector3(0, 1, 0), 0.5f);
    skeleton.mEntries[2].mResourceGroupMembership[String("arms")] = 0.75f;
    skeleton.mEntries[2].mConstraints.mBoneType = BoneContraints::eBoneType_Ball;
    skeleton.mEntries[2].mConstraints.mAxisRange[1] = TRange<float>(-0.5f, 0.25f);
    skeleton.mEntries[2].mFlags.mFlags = 0x40;

    Skeleton read;
    AddBones(read, {{"stale", -1, {}}});
    ASSERT_EQ(Read(Write(skeleton), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mEntries.mSize, 3);
    EXPECT_EQ(read.mEntries[2].mJointName, Symbol("right"));
    EXPECT_EQ(read.mEntries[2].mParentName, Symbol("root"));
    EXPECT_EQ(read.mEntries[1].mMirrorBoneIndex, 2);
    EXPECT_EQ(read.mEntries[1].mLocalPos.x, 1.0f);
    EXPECT_FLOAT_EQ(read.mEntries[2].mLocalQuat.y, skeleton.mEntries[2].mLocalQuat.y);
    EXPECT_EQ(read.mEntries[2].mResourceGroupMembership[String("arms")], 0.75f);
    EXPECT_EQ(read.mEntries[2].mConstraints.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(read.mEntries[2].mConstraints.mAxisRange[1].min, -0.5f);
    EXPECT_EQ(read.mEntries[2].mFlags.mFlags, 0x40);
}

// A damaged bone graph fails the read and leaves the skeleton empty.
TEST_F(SkeletonTest, DamagedBoneGraphsAreRefused) {
    struct Case {
        const char* mpWhat;
        int mEntry;
        int mParent;
        int mMirror;
    };
    const Case cases[] = {
        {"parent past the end", 1, 3, -1},
        {"parent below -1", 1, -2, -1},
        {"own parent", 2, 2, -1},
        {"a cycle of two", 0, 1, -1},
        {"mirror past the end", 1, 0, 3},
    };
    for (const Case& c : cases) {
        Skeleton skeleton;
        AddBones(skeleton, {{"root", -1, {}}, {"a", 0, {}}, {"b", 1, {}}});
        skeleton.mEntries[c.mEntry].mParentIndex = c.mParent;
        skeleton.mEntries[c.mEntry].mMirrorBoneIndex = c.mMirror;
        EXPECT_FALSE(skeleton.Validate().empty()) << c.mpWhat;
        Skeleton read;
        EXPECT_EQ(Read(Write(skeleton), read), eMetaOpResultFailure) << c.mpWhat;
        EXPECT_EQ(read.mEntries.mSize, 0) << c.mpWhat;
    }
}

TEST_F(SkeletonTest, MoreBonesThanTheContributionTablesHoldAreRefused) {
    Skeleton skeleton;
    for (int i = 0; i < Skeleton::kMaxEntries; ++i) AddBones(skeleton, {{"bone", i - 1, {}}});
    EXPECT_TRUE(skeleton.Validate().empty());
    Skeleton read;
    EXPECT_EQ(Read(Write(skeleton), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mEntries.mSize, Skeleton::kMaxEntries);
    AddBones(skeleton, {{"one too many", 0, {}}});
    EXPECT_EQ(Read(Write(skeleton), read), eMetaOpResultFailure);
    EXPECT_EQ(read.mEntries.mSize, 0);
}

}  // namespace
