#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "../containers/RecordingMetaStream.h"
#include "LayoutTable.h"
#include "acting/PhonemeKey.h"
#include "chore/AutoActStatus.h"
#include "foundation/DateStamp.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "gamelogic/MovieCaptureInfo.h"
#include "mesh/LightType.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "font/TextAlignment.h"

// The behaviour that the registrations of the small value types install: their own text readers and
// conversions, and the objects their descriptions make.

namespace {

template <class T>
MetaOpResult FromString(T& object, const char* text) {
    String input(text);
    return PerformMetaOperation(&object, eMetaOpFromString, nullptr, &input);
}

TEST(LightTypeFromString, ReadsItsOwnTextsIgnoringCase) {
    const struct {
        const char* mpText;
        int32_t mValue;
    } kCases[] = {
        {"Directional", 0},        {"Point casting shadows", 4},       {"point casting shadows", 4},
        {"GOBO COLOR", 6},         {"Directional casting shadows", 3}, {"Directional scene shadows", 9},
        {"lightmap specular", 10},
    };
    for (const auto& c : kCases) {
        LightType light;
        light.mLightType = -5;
        EXPECT_EQ(FromString(light, c.mpText), eMetaOpResultSuccess) << c.mpText;
        EXPECT_EQ(light.mLightType, c.mValue) << c.mpText;
    }
}

TEST(LightTypeFromString, RefusesValueNamesItDoesNotReadAndLeavesTheValue) {
    for (const char* text : {"Point shadows", "Directional shadows", "", "Directional ", "Point"}) {
        LightType light;
        light.mLightType = 7;
        EXPECT_EQ(FromString(light, text), eMetaOpResultFailure) << '"' << text << '"';
        EXPECT_EQ(light.mLightType, 7) << '"' << text << '"';
    }
}

TEST(TextAlignmentTypeFromString, ReadsOneNameAtATimeWithItsCase) {
    TextAlignmentType alignment;
    EXPECT_EQ(FromString(alignment, "Centered"), eMetaOpResultSuccess);
    EXPECT_EQ(alignment.mAlignmentType, 2);
    EXPECT_EQ(FromString(alignment, "Right Justified"), eMetaOpResultSuccess);
    EXPECT_EQ(alignment.mAlignmentType, 4);
    EXPECT_EQ(FromString(alignment, "Bottom"), eMetaOpResultSuccess);
    EXPECT_EQ(alignment.mAlignmentType, 32);
    // An unknown name keeps the value; the read still succeeds (it is reported on the console).
    for (const char* text : {"centered", "Left Justified|Top", "Left Justified Top", "10", ""}) {
        EXPECT_EQ(FromString(alignment, text), eMetaOpResultSuccess) << '"' << text << '"';
        EXPECT_EQ(alignment.mAlignmentType, 32) << '"' << text << '"';
    }
    EXPECT_EQ(FromString(alignment, "None"), eMetaOpResultSuccess);
    EXPECT_EQ(alignment.mAlignmentType, 0);
}

TEST(AutoActStatusConvertFrom, TakesAnyInt32AndHandsOtherSourcesOn) {
    AutoActStatus status;
    EXPECT_EQ(status.m_Status, 0);
    int32_t seven = 7;
    Meta::ConvertFromInfo fromInt{&seven, GetMetaClassDescription_int32()};
    EXPECT_EQ(PerformMetaOperation(&status, eMetaOpConvertFrom, nullptr, &fromInt), eMetaOpResultSuccess);
    EXPECT_EQ(status.m_Status, 7);

    Meta::ConvertFromInfo fromNull{nullptr, GetMetaClassDescription_int32()};
    EXPECT_EQ(PerformMetaOperation(&status, eMetaOpConvertFrom, nullptr, &fromNull), eMetaOpResultSuccess);
    EXPECT_EQ(status.m_Status, 7);

    float source = 3.0f;
    Meta::ConvertFromInfo fromFloat{&source, GetMetaClassDescription_float()};
    EXPECT_EQ(PerformMetaOperation(&status, eMetaOpConvertFrom, nullptr, &fromFloat), eMetaOpResultFailure);
    EXPECT_EQ(status.m_Status, 7);
}

TEST(ColorHDRDescription, TextAndEquivalenceAreTheColoursOwn) {
    ColorHDR color(0.25f, 0.5f, 1.0f, 3.0f);
    String text;
    EXPECT_EQ(PerformMetaOperation(&color, eMetaOpToString, nullptr, &text), eMetaOpResultSuccess);
    EXPECT_STREQ(text.c_str(), "0.250000,0.500000,1.000000");

    ColorHDR read;  // intensity 1, kept by reading
    EXPECT_EQ(FromString(read, text.c_str()), eMetaOpResultSuccess);
    EXPECT_FLOAT_EQ(read.g, 0.5f);
    EXPECT_FLOAT_EQ(read.intensity, 1.0f);

    Meta::EquivalenceInfo eq{false, &read};
    EXPECT_EQ(PerformMetaOperation(&color, eMetaOpEquivalence, nullptr, &eq), eMetaOpResultSuccess);
    EXPECT_FALSE(eq.mbEqual);  // the intensities differ
    read.intensity = 3.0f;
    EXPECT_EQ(PerformMetaOperation(&color, eMetaOpEquivalence, nullptr, &eq), eMetaOpResultSuccess);
    EXPECT_TRUE(eq.mbEqual);
}

TEST(PhonemeKeyDescription, ReadsItsTextButHasNoTextForm) {
    PhonemeKey key;
    EXPECT_EQ(FromString(key, "AA 0.1 0.2 0.3"), eMetaOpResultSuccess);
    EXPECT_EQ(key.mPhoneme, Symbol("AA"));
    EXPECT_FLOAT_EQ(key.mFadeInTime, 0.1f);
    EXPECT_FLOAT_EQ(key.mHoldTime, 0.2f);
    EXPECT_FLOAT_EQ(key.mFadeOutTime, 0.3f);
    EXPECT_FLOAT_EQ(key.mTargetContribution, 1.0f);

    PhonemeKey before = key;
    for (const char* text : {"", "   "}) {
        EXPECT_EQ(FromString(key, text), eMetaOpResultFailure) << '"' << text << '"';
        Meta::EquivalenceInfo same{false, &before};
        EXPECT_EQ(PerformMetaOperation(&key, eMetaOpEquivalence, nullptr, &same), eMetaOpResultSuccess);
        EXPECT_TRUE(same.mbEqual) << '"' << text << '"';
    }

    String text("kept");
    EXPECT_EQ(PerformMetaOperation(&key, eMetaOpToString, nullptr, &text), eMetaOpResultFailure);
    EXPECT_STREQ(text.c_str(), "kept");

    PhonemeKey other = key;
    other.mTargetContribution = 0.5f;
    Meta::EquivalenceInfo differ{true, &other};
    EXPECT_EQ(PerformMetaOperation(&key, eMetaOpEquivalence, nullptr, &differ), eMetaOpResultSuccess);
    EXPECT_FALSE(differ.mbEqual);
}

TEST(PhonemeKeyDescription, NewKeysAreTheNeutralKey) {
    auto* key = static_cast<PhonemeKey*>(LayoutOf<PhonemeKey>()->New());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(key->mFadeInTime, 0.0f);
    EXPECT_EQ(key->mHoldTime, 0.0f);
    EXPECT_EQ(key->mFadeOutTime, 0.0f);
    EXPECT_EQ(key->mTargetContribution, 1.0f);
    LayoutOf<PhonemeKey>()->Delete(key);
}

TEST(Matrix4Description, SerializesTheSixteenElementsInStorageOrder) {
    Matrix4 source;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) source.m[r][c] = static_cast<float>(r * 4 + c) + 0.5f;
    RecordingMetaStream writer(eMetaStream_Write);
    EXPECT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &writer), eMetaOpResultSuccess);
    ASSERT_EQ(writer.mBytes.size(), 64u);

    RecordingMetaStream reader(eMetaStream_Read, writer.mBytes);
    Matrix4 read;
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &reader), eMetaOpResultSuccess);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(read.m[r][c], source.m[r][c]) << r << "," << c;
}

TEST(RegisteredValueTypes, DescriptionsMakeTheDefaultObjects) {
    auto* hdr = static_cast<ColorHDR*>(LayoutOf<ColorHDR>()->New());
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->r, 0.0f);
    EXPECT_EQ(hdr->g, 0.0f);
    EXPECT_EQ(hdr->b, 0.0f);
    EXPECT_EQ(hdr->intensity, 1.0f);
    LayoutOf<ColorHDR>()->Delete(hdr);

    auto* capture = static_cast<MovieCaptureInfo*>(LayoutOf<MovieCaptureInfo>()->New());
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->mFPS, 30);
    EXPECT_EQ(capture->mCType.mVal, 1);
    LayoutOf<MovieCaptureInfo>()->Delete(capture);

    auto* matrix = static_cast<Matrix4*>(LayoutOf<Matrix4>()->New());
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->IsIdentity(1e-6f));
    LayoutOf<Matrix4>()->Delete(matrix);

    auto* light = static_cast<LightType*>(LayoutOf<LightType>()->New());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->mLightType, 0);
    LayoutOf<LightType>()->Delete(light);

    DateStamp stamp;
    stamp.mYear = 126;
    stamp.mYday = 300;
    DateStamp copy;
    LayoutOf<DateStamp>()->CopyConstruct(&copy, &stamp);
    EXPECT_TRUE(copy == stamp);
}

}  // namespace

namespace {

struct ValueTypeCase {
    const char* name;
    const MetaClassDescription* (*describe)();
    void* object;
};

template <class T>
const MetaClassDescription* Describe() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// The text, equivalence and float-stream operations the small value types share refuse a null object
// or argument instead of reading through it.
TEST(ValueTypeOperations, RefuseNullObjectsAndArguments) {
    Vector2 v2;
    Vector3 v3;
    Quaternion q;
    Color c;
    ColorHDR hdr;
    Polar p;
    Transform t;
    const ValueTypeCase cases[] = {
        {"Vector2", &Describe<Vector2>, &v2},      {"Vector3", &Describe<Vector3>, &v3},
        {"Quaternion", &Describe<Quaternion>, &q}, {"Color", &Describe<Color>, &c},
        {"ColorHDR", &Describe<ColorHDR>, &hdr},   {"Polar", &Describe<Polar>, &p},
        {"Transform", &Describe<Transform>, &t},
    };
    for (const ValueTypeCase& row : cases) {
        SCOPED_TRACE(row.name);
        const MetaClassDescription* type = row.describe();
        String text;
        EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpToString, nullptr, &text),
                  eMetaOpResultFailure);
        EXPECT_EQ(PerformMetaOperation(row.object, type, nullptr, eMetaOpToString, nullptr, nullptr),
                  eMetaOpResultFailure);
        EXPECT_EQ(PerformMetaOperation(row.object, type, nullptr, eMetaOpFromString, nullptr, nullptr),
                  eMetaOpResultFailure);
        if (type->GetOperationSpecialization(eMetaOpEquivalence) != nullptr) {
            Meta::EquivalenceInfo noOther{false, nullptr};
            EXPECT_EQ(PerformMetaOperation(row.object, type, nullptr, eMetaOpEquivalence, nullptr, &noOther),
                      eMetaOpResultFailure);
        }
    }
}

TEST(ValueTypeOperations, QuaternionStreamsItsFourFloatsInMemberOrder) {
    Quaternion source(1.5f, -2.0f, 0.25f, 8.0f);
    RecordingMetaStream writer(eMetaStream_Write);
    EXPECT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &writer), eMetaOpResultSuccess);
    ASSERT_EQ(writer.mBytes.size(), 16u);
    float first = 0;
    std::memcpy(&first, writer.mBytes.data(), sizeof first);
    EXPECT_EQ(first, 1.5f);

    RecordingMetaStream reader(eMetaStream_Read, writer.mBytes);
    Quaternion read;
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &reader), eMetaOpResultSuccess);
    EXPECT_EQ(read.x, 1.5f);
    EXPECT_EQ(read.y, -2.0f);
    EXPECT_EQ(read.z, 0.25f);
    EXPECT_EQ(read.w, 8.0f);
}

}  // namespace
