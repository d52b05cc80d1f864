#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "LayoutTable.h"
#include "foundation/String.h"
#include "reflection/EnumBase.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "text/TextAlignment.h"

namespace {

// Every enumeration wrapper of the engine with its named values in declaration order.
struct WrapperCase {
    const char* mpTypeName;
    MetaClassDescription* (*mpGetDescription)();
    std::vector<LayoutValue> mValues;
};

const std::vector<WrapperCase>& Wrappers() {
    static const std::vector<WrapperCase> kWrappers = {
        {"EnumHTextAlignmentType",
         &LayoutOf<EnumHTextAlignmentType>,
         {{"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3}}},
        {"EnumVTextAlignmentType",
         &LayoutOf<EnumVTextAlignmentType>,
         {{"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3}}},
        {"EnumTextOrientationType",
         &LayoutOf<EnumTextOrientationType>,
         {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}}},
    };
    return kWrappers;
}

MetaOpResult Perform(int32_t& value, const MetaClassDescription* d, int id, void* arg) {
    return PerformMetaOperation(&value, d, nullptr, id, nullptr, arg);
}

// A value that no named value of the case holds.
int32_t UnnamedValue(const WrapperCase& c) {
    int32_t candidate = -7;
    for (bool clash = true; clash; ++candidate) {
        clash = false;
        for (const LayoutValue& v : c.mValues) clash = clash || v.mValue == candidate;
        if (!clash) return candidate;
    }
    return candidate;
}

TEST(EnumWrapper, EveryWrapperMapsNamesToValuesAndBack) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        for (const LayoutValue& v : c.mValues) {
            int32_t value = INT32_MIN;
            String name(v.mpName);
            EXPECT_EQ(Perform(value, d, eMetaOpFromString, &name), eMetaOpResultSuccess) << v.mpName;
            EXPECT_EQ(value, v.mValue) << v.mpName;

            String text("previous");
            value = v.mValue;
            EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultSuccess) << v.mpName;
            EXPECT_STREQ(text.c_str(), v.mpName);
        }
    }
}

TEST(EnumWrapper, EveryWrapperRefusesUnknownNamesAndValuesWithoutChange) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        const std::string first = c.mValues.front().mpName;
        std::string lower = first, upper = first;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::vector<std::string> unknown = {"",
                                            " " + first,
                                            first + " ",
                                            first + "x",
                                            first.substr(0, first.size() - 1),
                                            std::to_string(c.mValues.front().mValue)};
        if (lower != first) unknown.push_back(lower);
        if (upper != first) unknown.push_back(upper);
        for (const std::string& name : unknown) {
            int32_t value = 12345;
            String text(name.c_str());
            EXPECT_EQ(Perform(value, d, eMetaOpFromString, &text), eMetaOpResultFailure)
                << '"' << name << '"';
            EXPECT_EQ(value, 12345) << '"' << name << '"';
        }

        int32_t value = UnnamedValue(c);
        String text("previous");
        EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultFailure) << value;
        EXPECT_STREQ(text.c_str(), "previous");
    }
}

TEST(EnumWrapper, EveryWrapperListsItsValuesFromLastDeclaredToFirst) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        ASSERT_NE(d->mpFirstMember, nullptr);
        std::vector<std::string> walked;
        for (const MetaEnumDescription* v = d->mpFirstMember->mpValues; v != nullptr; v = v->mpNext) {
            walked.push_back(v->mpName);
        }
        std::vector<std::string> expected;
        for (auto it = c.mValues.rbegin(); it != c.mValues.rend(); ++it) expected.push_back(it->mpName);
        EXPECT_EQ(walked, expected);
    }
}

TEST(EnumWrapper, EveryWrapperHasTheGoldenLayout) {
    for (const WrapperCase& c : Wrappers()) {
        LayoutRow row = EnumWrapperLayout(c.mpTypeName, c.mpGetDescription, {});
        row.mMembers[0].mValues.assign(c.mValues.rbegin(), c.mValues.rend());
        EXPECT_TRUE(CheckLayout(row));
        const MetaClassDescription* d = c.mpGetDescription();
        EXPECT_TRUE(d->IsDerivedFrom(LayoutOf<EnumBase>()));
        EXPECT_EQ(d->mClassSize, 4u);
    }
}

TEST(EnumWrapper, EveryWrapperComparesAndConvertsFromInt32) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        int32_t a = 2, b = 2;
        Meta::Equivalence same{false, &b};
        EXPECT_EQ(Perform(a, d, eMetaOpEquivalence, &same), eMetaOpResultSuccess);
        EXPECT_TRUE(same.mbEqual);
        b = 3;
        Meta::Equivalence differ{true, &b};
        EXPECT_EQ(Perform(a, d, eMetaOpEquivalence, &differ), eMetaOpResultSuccess);
        EXPECT_FALSE(differ.mbEqual);

        // Any int32 is taken, named or not; ToString then fails on an unnamed one.
        int32_t source = UnnamedValue(c);
        int32_t value = c.mValues.front().mValue;
        Meta::ConvertFromInfo info{&source, GetMetaClassDescription_int32()};
        EXPECT_EQ(Perform(value, d, eMetaOpConvertFrom, &info), eMetaOpResultSuccess);
        EXPECT_EQ(value, source);
        String text("kept");
        EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultFailure);
        EXPECT_STREQ(text.c_str(), "kept");
    }
}

TEST(EnumWrapper, ConversionFromAnotherTypeIsTheDefaultConversions) {
    const MetaClassDescription* d = LayoutOf<EnumTextOrientationType>();
    float source = 1.0f;
    int32_t value = 2;
    Meta::ConvertFromInfo info{&source, GetMetaClassDescription_float()};
    const MetaOpResult expected = Meta::MetaOperation_ConvertFrom(&value, d, nullptr, &info);
    value = 2;
    EXPECT_EQ(Perform(value, d, eMetaOpConvertFrom, &info), expected);
    EXPECT_EQ(value, 2);
}

TEST(EnumWrapper, ConversionFromANullInt32Fails) {
    int32_t value = 2;
    Meta::ConvertFromInfo info{nullptr, GetMetaClassDescription_int32()};
    EXPECT_EQ(Perform(value, LayoutOf<EnumTextOrientationType>(), eMetaOpConvertFrom, &info),
              eMetaOpResultFailure);
    EXPECT_EQ(value, 2);
}

}  // namespace
