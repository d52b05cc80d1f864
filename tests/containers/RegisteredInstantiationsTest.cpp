#include <gtest/gtest.h>

#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"

// Element rules of the registered arrays whose element types exist here, and growth that cannot be had.

namespace {

struct HugeRecord {
    static constexpr auto kMetaTypeName = MetaName{"InstantiationTestHugeRecord"};
    uint32_t mTag = 0;
    char mPadding[(1 << 20) - 4];
};

TEST(RegisteredInstantiations, ANewTransformElementIsTheIdentity) {
    DCArray<Transform> array;
    Transform moved;
    moved.mRot = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    moved.mTrans = Vector3{1, 2, 3};
    ASSERT_TRUE(array.Push_Back(moved));
    array.DoSetElement(0, nullptr, nullptr, nullptr);
    const Transform& t = array[0];
    EXPECT_EQ(t.mRot.x, 0.0f);
    EXPECT_EQ(t.mRot.y, 0.0f);
    EXPECT_EQ(t.mRot.z, 0.0f);
    EXPECT_EQ(t.mRot.w, 1.0f);
    EXPECT_EQ(t.mTrans.x, 0.0f);
    EXPECT_EQ(t.mTrans.z, 0.0f);
    Transform* appended = array.Push_Back();
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->mRot.w, 1.0f);
    EXPECT_STREQ(array.GetElementName(12).c_str(), "12");
}

TEST(RegisteredInstantiations, SetSizeMakesTheCountExact) {
    DCArray<Transform> array;
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[2].mRot.w, 1.0f);  // new elements are identity transforms
    array[0].mTrans.x = 5.0f;
    ASSERT_TRUE(array.SetSize(1));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array.GetSize(), 1);
    ASSERT_TRUE(array.SetSize(2));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array[0].mTrans.x, 5.0f);
    EXPECT_EQ(array[1].mTrans.x, 0.0f);
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(array.GetSize(), 2);

    DCArray<String> texts;
    ASSERT_TRUE(texts.SetSize(2));
    texts[1] = String("a text longer than the inline room");
    ASSERT_TRUE(texts.SetSize(5));  // reallocates: the texts move along
    EXPECT_STREQ(texts[1].c_str(), "a text longer than the inline room");
    EXPECT_TRUE(texts[4].empty());
    ASSERT_TRUE(texts.SetSize(0));
    EXPECT_EQ(texts.mCapacity, 5);
}

TEST(RegisteredInstantiations, AppendsThatCannotGrowWriteNothing) {
    // A full array whose next growth does not fit a 32-bit capacity; there is no block at all, so any
    // write into "storage" would fault.
    DCArray<HugeRecord> array;
    array.mSize = array.mCapacity = 0x40000000;
    HugeRecord value;
    EXPECT_EQ(array.Push_Back(), nullptr);
    EXPECT_FALSE(array.Push_Back(value));
    array.DoAddElement(array.mSize, nullptr, &value, nullptr);
    array.DoAddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(array.mSize, 0x40000000);
    EXPECT_EQ(array.mpStorage, nullptr);
    array.mSize = array.mCapacity = 0;
}

}  // namespace
