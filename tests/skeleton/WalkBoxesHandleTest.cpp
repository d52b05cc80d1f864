#include <gtest/gtest.h>

#include "SkeletonFixture.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "resource/address/ResourceAddress.h"
#include "skeleton/WalkBoxes.h"

namespace {

using WalkBoxesHandleTest = SkeletonFixture;

// A track that switches a property from one set of walk boxes to another keeps its handles through a
// write and a read, and picks the later key of a Knot segment.
TEST_F(WalkBoxesHandleTest, AKeyframedTrackOfWalkBoxesReadsBackAndPicksItsKeys) {
    KeyframedValue<Handle<WalkBoxes>> track;
    const char* names[] = {"day.wbox", "night.wbox"};
    for (int i = 0; i < 2; ++i) {
        KeyframedValue<Handle<WalkBoxes>>::Sample* key = track.mSamples.Push_Back();
        key->mTime = static_cast<float>(i);
        key->mTangentMode = eTangentKnot;
        key->mValue = ResourceAddress(Symbol(names[i]));
    }
    track.Update();
    EXPECT_STREQ(MetaClassDescription_Typed<KeyframedValue<Handle<WalkBoxes>>>::GetMetaClassDescription()->mpTypeName,
                 "KeyframedValue<Handle<WalkBoxes>>");

    KeyframedValue<Handle<WalkBoxes>> read;
    ASSERT_EQ(Read(Write(track), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mSamples.mSize, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(read.mSamples[i].mValue.GetObjectName(), Symbol(names[i])) << i;

    ComputedValue<Handle<WalkBoxes>> out;
    const float contribution = 1.0f;
    read.ComputeValue(&out, nullptr, 0.25f, &contribution);
    EXPECT_EQ(out.mValue.GetObjectName(), Symbol("night.wbox"));
    read.ComputeValue(&out, nullptr, -1.0f, &contribution);
    EXPECT_EQ(out.mValue.GetObjectName(), Symbol("day.wbox"));
}

}  // namespace
