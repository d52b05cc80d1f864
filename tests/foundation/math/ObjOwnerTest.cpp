#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/math/ObjOwner.h"
#include "reflection/ObjData.h"

namespace {

std::vector<std::string>* gDestroyed = nullptr;

// An attachment that records its destruction by its label.
struct OwnedLabel {
    static constexpr char kMetaTypeName[] = "ObjOwnerTest::OwnedLabel";
    std::string mLabel = "made";
    OwnedLabel() = default;
    explicit OwnedLabel(const char* label) : mLabel(label) {}
    ~OwnedLabel() {
        if (gDestroyed) gDestroyed->push_back(mLabel);
    }
};
struct OtherLabel : OwnedLabel {
    static constexpr char kMetaTypeName[] = "ObjOwnerTest::OtherLabel";
    using OwnedLabel::OwnedLabel;
};

// Adds another attachment to its owner while it is destroyed.
struct AddsOnDestroy {
    static constexpr char kMetaTypeName[] = "ObjOwnerTest::AddsOnDestroy";
    ObjOwner* mpOwner = nullptr;
    ~AddsOnDestroy() {
        if (mpOwner) mpOwner->AddObjData(new OwnedLabel("late"), Symbol());
    }
};

class ObjOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { gDestroyed = &mDestroyed; }
    void TearDown() override { gDestroyed = nullptr; }
    std::vector<std::string> mDestroyed;
};

TEST_F(ObjOwnerTest, FreesNewestFirst) {
    ObjOwner owner;
    owner.AddObjData(new OwnedLabel("first"), Symbol("a"));
    owner.AddObjData(new OtherLabel("second"), Symbol());
    owner.AddObjData(new OwnedLabel("third"), Symbol("c"));
    EXPECT_EQ(owner.GetNumOwnedObjects(), 3);
    owner.FreeOwnedObjects();
    EXPECT_EQ(mDestroyed, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(owner.GetNumOwnedObjects(), 0);
    EXPECT_EQ(owner.mpOldest, nullptr);
    EXPECT_EQ(owner.mpNewest, nullptr);
}

TEST_F(ObjOwnerTest, CreateFalseAddsNothingAndCreateTrueAddsOnce) {
    ObjOwner owner;
    EXPECT_EQ(owner.GetObjData<OwnedLabel>(Symbol("x"), false), nullptr);
    EXPECT_EQ(owner.GetNumOwnedObjects(), 0);
    OwnedLabel* made = owner.GetObjData<OwnedLabel>(Symbol("x"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mLabel, "made");  // default construction through the description
    EXPECT_EQ(owner.GetObjData<OwnedLabel>(Symbol("x"), true), made);
    EXPECT_EQ(owner.GetNumOwnedObjects(), 1);
}

TEST_F(ObjOwnerTest, LookupMatchesTypeAndNameExactly) {
    ObjOwner owner;
    owner.AddObjData(new OtherLabel("derived"), Symbol());
    owner.AddObjData(new OwnedLabel("named"), Symbol("n"));
    EXPECT_EQ(owner.GetObjData<OwnedLabel>(Symbol(), false), nullptr);  // a derived type is not found
    EXPECT_EQ(owner.GetObjData<OwnedLabel>(Symbol("other"), false), nullptr);
    EXPECT_NE(owner.GetObjData<OtherLabel>(Symbol(), false), nullptr);
}

TEST_F(ObjOwnerTest, SameTypeAndNameFindsTheOlderAndFreesTheNewerFirst) {
    ObjOwner owner;
    OwnedLabel* older = owner.AddObjData(new OwnedLabel("older"), Symbol("k"));
    owner.AddObjData(new OwnedLabel("newer"), Symbol("k"));
    EXPECT_EQ(owner.GetNumOwnedObjects(), 2);
    EXPECT_EQ(owner.GetObjData<OwnedLabel>(Symbol("k"), false), older);
    owner.FreeOwnedObjects();
    EXPECT_EQ(mDestroyed, (std::vector<std::string>{"newer", "older"}));
}

TEST_F(ObjOwnerTest, WhatADestructorAddsIsFreedToo) {
    {
        ObjOwner owner;
        owner.AddObjData(new OwnedLabel("kept"), Symbol());
        auto* adder = new AddsOnDestroy;
        adder->mpOwner = &owner;
        owner.AddObjData(adder, Symbol());
    }  // the owner's destructor frees everything
    EXPECT_EQ(mDestroyed, (std::vector<std::string>{"late", "kept"}));
}

}  // namespace
