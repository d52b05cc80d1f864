#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/text/String.h"
#include "render/ZqEffectParameterType.h"

namespace {

class EffectParameterTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZqEffectParameterUtil::Initialize(); }
};

ZqEffectParameterTypes Types(std::initializer_list<int> list) {
    ZqEffectParameterTypes set;
    for (int t : list) set.Set(static_cast<ZqEffectParameterType>(t));
    return set;
}

TEST_F(EffectParameterTypes, AllocateBufferLaysBuffersOutOnFourScalarBoundaries) {
    const struct {
        uint32_t mStart;
        std::initializer_list<int> mTypes;
        uint32_t mEnd;
        std::vector<std::pair<int, int32_t>> mPlaced;  // every other buffer type gets -1
    } kCases[] = {
        {0, {0, 3, 16}, 144, {{0, 0}, {3, 108}}},
        {1, {9}, 8, {{9, 4}}},
        {5, {16, 40, 68}, 8, {}},
        {0, {2, 8, 14, 15, 13}, 72, {{2, 0}, {8, 12}, {13, 68}, {14, 72}, {15, 72}}},
        {0, {6, 7}, 1104, {{6, 0}, {7, 768}}},
    };
    for (const auto& c : kCases) {
        ZqEffectParameterBufferOffsets offsets;
        std::memset(&offsets, 0x55, sizeof offsets);
        EXPECT_EQ(ZqEffectParameterUtil::AllocateBuffer(c.mStart, Types(c.mTypes), offsets), c.mEnd)
            << c.mStart;
        std::vector<int32_t> expected(eEffectParameter_BufferCount, -1);
        for (const auto& [type, offset] : c.mPlaced) expected[type] = offset;
        EXPECT_EQ(std::vector<int32_t>(offsets.mOffset, offsets.mOffset + eEffectParameter_BufferCount),
                  expected)
            << c.mStart;

        ZqEffectParameterTypes marked = Types({20});
        offsets.SetParameters(marked);
        ZqEffectParameterTypes buffers = Types({20});
        for (int t : c.mTypes)
            if (t < eEffectParameter_BufferCount) buffers.Set(static_cast<ZqEffectParameterType>(t));
        EXPECT_EQ(marked, buffers);
    }
}

TEST_F(EffectParameterTypes, NamesFindTypesAndFields) {
    const struct {
        const char* mpName;
        int mType;
    } kTypes[] = {
        {"BufferSkinning_Low.sSkinningMatrices", 7},
        {"BufferSkinning", 6},
        {"BufferCamera.sViewMatrix", 0},
        {"BufferScene", 1},
        {"samp_Sampler_sDiffuseMap", 16},
        {"samp_Sampler_sShadowMap", 19},
        {"samp_Sampler_sMaterialInput", 47},
        {"Sampler_NewDepthOfField", 35},
        {"Sampler_sParticleRotation3DMap", 68},
        {"BufferNothing", -1},
        {"samp_", -1},
        {".sViewMatrix", -1},
    };
    for (const auto& c : kTypes)
        EXPECT_EQ(ZqEffectParameterUtil::GetTypeByName(c.mpName), c.mType) << c.mpName;
    EXPECT_EQ(ZqEffectParameterUtil::GetTypeByName(nullptr), -1);

    uint32_t length = 0;
    const char* name = ZqEffectParameterUtil::GetParameterTypeName("samp_Sampler_sPostInput3", length);
    EXPECT_STREQ(name, "Sampler_sPostInput3");
    EXPECT_EQ(length, 19u);
    name = ZqEffectParameterUtil::GetParameterTypeName("BufferPost.a.sZRange", length);
    EXPECT_EQ(length, 12u);

    EXPECT_EQ(ZqEffectParameterUtil::GetFieldByName("sSkinningMatrices"), 182);
    EXPECT_EQ(ZqEffectParameterUtil::GetFieldByName("sDofStrength"), 129);
    EXPECT_EQ(ZqEffectParameterUtil::GetFieldByName("sdofstrength"), -1);
    EXPECT_EQ(ZqEffectParameterUtil::GetFieldByName("sDof"), -1);

    EXPECT_STREQ(ZqEffectParameterUtil::GetNames(Types({0, 16})).c_str(),
                 "BufferCamera, Sampler_sDiffuseMap");
    EXPECT_STREQ(ZqEffectParameterUtil::GetNames(Types({})).c_str(), "");
    EXPECT_EQ(ZqEffectParameterUtil::GetCount(Types({0, 16, 68})), 3);
}

TEST_F(EffectParameterTypes, EveryFieldLiesInsideItsBufferWithoutOverlap) {
    const uint32_t kScalars[eEffectParameterClass_Count] = {0, 0, 1, 2, 3, 4, 16};
    std::vector<std::vector<int>> owner(eEffectParameter_BufferCount);
    for (int t = 0; t < eEffectParameter_BufferCount; ++t)
        owner[t].assign(ZqEffectParameterUtil::GetDesc(static_cast<ZqEffectParameterType>(t))->mSize, -1);
    for (int f = 0; f < kEffectParameterFieldCount; ++f) {
        const ZqEffectParameterFieldDesc* field = ZqEffectParameterUtil::GetBufferFieldDesc(f);
        ASSERT_NE(field, nullptr);
        ASSERT_GE(field->mBuffer, 0) << field->mpName;
        ASSERT_LT(field->mBuffer, 14) << field->mpName;
        ASSERT_GE(field->mClass, eEffectParameterClass_Float) << field->mpName;
        // An array element of a float4 class takes four scalars; a single value its class's size.
        const uint32_t size = field->mArray == 0 ? kScalars[field->mClass] : field->mArray * 4;
        std::vector<int>& scalars = owner[field->mBuffer];
        ASSERT_LE(field->mOffset + size, scalars.size()) << field->mpName;
        for (uint32_t s = field->mOffset; s < field->mOffset + size; ++s) {
            EXPECT_EQ(scalars[s], -1) << field->mpName << " overlaps field " << scalars[s] << " at " << s;
            scalars[s] = f;
        }
        EXPECT_EQ(ZqEffectParameterUtil::GetFieldByName(field->mpName), f == 183 ? 182 : f);
    }
    // The scalars no field covers are padding at the ends of their buffers.
    std::vector<std::vector<uint32_t>> padding(eEffectParameter_BufferCount);
    for (int t = 0; t < eEffectParameter_BufferCount; ++t)
        for (uint32_t s = 0; s < owner[t].size(); ++s)
            if (owner[t][s] == -1) padding[t].push_back(s);
    const std::vector<std::vector<uint32_t>> kPadding = {
        {}, {15}, {}, {33, 34, 35}, {27}, {63}, {}, {}, {54, 55}, {}, {}, {183}, {18, 19}, {}, {}, {}};
    EXPECT_EQ(padding, kPadding);
}

TEST_F(EffectParameterTypes, TypeRowsAndDefaults) {
    const ZqEffectParameterDesc* camera = ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferCamera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->mSize, 108u);
    EXPECT_EQ(camera->mSamplerFilter, eEffectSamplerFilter_None);
    // The view matrix (offset 56) is identity; exposure (106) is 0.
    EXPECT_EQ(camera->mpDefaultData[56], 1.0f);
    EXPECT_EQ(camera->mpDefaultData[61], 1.0f);
    EXPECT_EQ(camera->mpDefaultData[57], 0.0f);
    EXPECT_EQ(camera->mpDefaultData[106], 0.0f);
    EXPECT_EQ(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferSkinningLow)->mpDefaultData,
              ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferSkinning)->mpDefaultData);
    const float* lights = ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferLights)->mpDefaultData;
    EXPECT_EQ(lights[55], 1.0f);  // the last sSHParam45678 vector's fourth component
    EXPECT_EQ(lights[87], 1.0f);  // sLight0Color's alpha
    EXPECT_EQ(lights[86], 0.0f);
    const float* post = ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferPost)->mpDefaultData;
    EXPECT_EQ(post[148], 1.0f);
    EXPECT_EQ(post[161], 1.0f);
    EXPECT_EQ(post[182], 0.0f);
    EXPECT_EQ(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferMaterialPixel)->mpDefaultData, nullptr);

    const ZqEffectParameterDesc* input0 =
        ZqEffectParameterUtil::GetDesc(eEffectParameter_SamplerMaterialInput0);
    EXPECT_EQ(input0->mClass, eEffectParameterClass_Sampler);
    EXPECT_EQ(input0->mSamplerFilter, eEffectSamplerFilter_Anisotropic);
    EXPECT_EQ(ZqEffectParameterUtil::GetDesc(eEffectParameter_SamplerShadowMap)->mSamplerFilter,
              eEffectSamplerFilter_Standard);
    EXPECT_EQ(ZqEffectParameterUtil::GetClassDesc(eEffectParameterClass_Float4x4)->mSize, 16u);

    EXPECT_EQ(ZqEffectParameterUtil::GetDesc(static_cast<ZqEffectParameterType>(69)), nullptr);
    EXPECT_EQ(ZqEffectParameterUtil::GetDesc(eEffectParameter_None), nullptr);
    EXPECT_EQ(ZqEffectParameterUtil::GetBufferFieldDesc(194), nullptr);
    EXPECT_EQ(ZqEffectParameterUtil::GetBufferFieldDesc(-1), nullptr);
    EXPECT_EQ(ZqEffectParameterUtil::GetClassDesc(static_cast<ZqEffectParameterClass>(7)), nullptr);
}

}  // namespace
