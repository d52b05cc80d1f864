#include <gtest/gtest.h>

#include "LayoutTable.h"
#include "reflection/EnumBase.h"
#include "reflection/MetaOperations.h"
#include "text/TextAlignment.h"

// The golden layouts of registered types other than the enumeration wrappers (those are checked from
// the wrapper table in EnumWrapperTest.cpp).

namespace {

const LayoutRow kRows[] = {
    {"EnumBase", &LayoutOf<EnumBase>, 0x21, nullptr, {}, {}},
    {"TextAlignmentType",
     &LayoutOf<TextAlignmentType>,
     0,
     nullptr,
     {{"mAlignmentType",
       "int32",
       eMemberFlagEnum,
       {{"Bottom", 32},
        {"Middle", 16},
        {"Top", 8},
        {"Right Justified", 4},
        {"Centered", 2},
        {"Left Justified", 1},
        {"None", 0}}}},
     {eMetaOpAddToPanel, eMetaOpFromString}},
};

TEST(LayoutGolden, RegisteredTypesMatchTheirGoldenRows) {
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

TEST(LayoutGolden, ADifferenceIsNamedInTheFailure) {
    LayoutRow row = kRows[1];
    row.mClassFlags = 0x2;
    row.mMembers[0].mFlags = 0;
    row.mMembers[0].mValues.pop_back();
    row.mOperationIds = {eMetaOpFromString};
    const ::testing::AssertionResult result = CheckLayout(row);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("class flags are 0x0, expected 0x2"), std::string::npos) << message;
    EXPECT_NE(message.find("member mAlignmentType: flags are 0x40, expected 0x0"), std::string::npos)
        << message;
    EXPECT_NE(message.find("unexpected value #6 \"None\" = 0"), std::string::npos) << message;
    EXPECT_NE(message.find("operations are {4, 10}, expected {10}"), std::string::npos) << message;
}

}  // namespace
