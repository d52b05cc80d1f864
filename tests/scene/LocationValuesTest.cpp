#include <gtest/gtest.h>

#include <vector>

#include "../animation/CompressedStreamTestSupport.h"
#include "scene/LocationInfoAnimation.h"

namespace location_values_test {

LocationInfo Unattached(const Vector3& position) {
    LocationInfo info;
    info.mInitialLocalTransform = Transform(Quaternion::kIdentity, position);
    return info;
}

ComputedValue<LocationInfo> At(AnimationValueInterfaceBase& value, float time, float c = 1.0f) {
    ComputedValue<LocationInfo> out;
    value.ComputeValue(&out, nullptr, time, &c);
    return out;
}

TEST(LocationValues, CompressedTracksOwnTheirLocationsAndBlend) {
    LocationInfo values[2] = {Unattached(Vector3(0, 0, 0)), Unattached(Vector3(2, 0, 4))};
    float times[2] = {0.0f, 1.0f};
    uint8_t codes[1] = {0x05};
    CompressedKeys<LocationInfo> source;
    source.mpValues = values;
    source.mpTimes = times;
    source.mpTangentModes = codes;
    source.mNumSamples = 2;
    const std::vector<uint8_t> bytes = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(CompressedKeys<LocationInfo>::WriteStoredForm(&source, &out), eMetaOpResultSuccess);
    });
    source.mNumSamples = 0;
    source.mpValues = nullptr;

    ValueReadFixture read(bytes);
    CompressedKeys<LocationInfo> keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(keys.mOwnedArrays, eCompressedOwnsValues);
    EXPECT_EQ(read.Context().mUsed, 12);  // the times and the code byte
    const ComputedValue<LocationInfo> mid = At(keys, 0.5f, 0.5f);
    EXPECT_NEAR(mid.mValue.mInitialLocalTransform.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(mid.mValue.mInitialLocalTransform.mTrans.z, 2.0f, 1e-5f);
    EXPECT_EQ(mid.mContribution, 0.5f);

    // A copy holds its own locations and outlives the source.
    auto* copy = new CompressedKeys<LocationInfo>(keys);
    EXPECT_NE(copy->mpValues, keys.mpValues);
    EXPECT_NEAR(At(*copy, 1.0f).mValue.mInitialLocalTransform.mTrans.z, 4.0f, 1e-5f);
    delete copy;

    ValueReadFixture none({0x00, 0x00});
    CompressedKeys<LocationInfo> empty;
    ASSERT_EQ(empty.SerializeIn(none.Context(), 0), eMetaOpResultSuccess);
    const ComputedValue<LocationInfo> zero = At(empty, 0.5f, 0.5f);
    EXPECT_EQ(zero.mContribution, 0.0f);
    EXPECT_EQ(zero.mValue.mInitialLocalTransform.mRot, Quaternion::kIdentity);
}

TEST(LocationValues, SingleLocationsAndScaling) {
    SingleValue<LocationInfo> single;
    single.mValue = Unattached(Vector3(3, 0, 0));
    single.mFlags = AnimationValueInterfaceBase::eAdditive;
    const ComputedValue<LocationInfo> out = At(single, 9.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue.mInitialLocalTransform.mTrans, Vector3(3, 0, 0));
    EXPECT_EQ(out.mContribution, 0.0f);

    LocationInfo named = Unattached(Vector3(2, 4, 6));
    named.mAttachmentAgent = "Agent";
    named.mAttachmentNode = Symbol("node");
    const LocationInfo half = named * 0.5f;
    EXPECT_EQ(half.mInitialLocalTransform.mTrans, Vector3(1, 2, 3));
    EXPECT_EQ(half.mInitialLocalTransform.mRot, Quaternion(0, 0, 0, 0.5f));
    EXPECT_EQ(half.mAttachmentAgent, named.mAttachmentAgent);
    EXPECT_EQ(half.mAttachmentNode, named.mAttachmentNode);
}

}  // namespace location_values_test
