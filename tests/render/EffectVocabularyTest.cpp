#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../containers/RecordingMetaStream.h"
#include "containers/SArray.h"
#include "foundation/text/String.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

namespace {

// The recording stream, with the 32-bit words the intrinsic serializer writes.
struct WordStream : RecordingMetaStream {
    using RecordingMetaStream::RecordingMetaStream;
    void serialize_uint32(unsigned int& value) override { serialize_uint(value); }
};

class EffectVocabulary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ZqEffectUtil::Initialize();
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
    }
};

ZqEffectFeatures Features(std::initializer_list<int> list) {
    ZqEffectFeatures set;
    for (int f : list) set.Set(static_cast<ZqEffectFeature>(f));
    return set;
}

ZqEffectStaticFeatures Static(std::initializer_list<int> list) {
    return ZqEffectUtil::GetStaticFeatures(Features(list));
}

ZqEffectDynamicFeatures Dynamic(std::initializer_list<int> list) {
    return ZqEffectUtil::GetDynamicFeatures(Features(list));
}

std::vector<int> Members(const ZqEffectDynamicFeatures& set) {
    std::vector<int> out;
    for (int f = 0; f < 64; ++f)
        if (set.Test(static_cast<ZqEffectFeature>(f))) out.push_back(f);
    return out;
}

TEST_F(EffectVocabulary, BuildNameWritesTheProgramNames) {
    const struct {
        int mType;
        std::initializer_list<int> mFeatures;
        int mQuality;
        uint64_t mCrc;
        bool mDebug;
        const char* mpExtra;
        int mSize;
        const char* mpExpected;
    } kCases[] = {
        {0, {1, 31, 32}, 0, 0, false, nullptr, 64, "Mesh_SKN_DIFF_SPEC_QHI"},
        {14, {}, -1, 0, false, nullptr, 64, "FX_GlowPrepare"},
        {0, {1}, 1, 31, false, nullptr, 64, "Mesh_SKN_M1f_QLO"},
        {3, {5, 39}, -1, 0, true, ".fx", 64, "SceneSimple_VC_CLIP_DEBUG.fx"},
        {0, {1, 31, 32}, 0, 0, false, nullptr, 8, "Mesh_SK"},  // truncated, terminated
        {0, {1, 31, 32}, 0, 0xabcdef, false, nullptr, 12, "Mesh_SKN_DI"},
        {64, {1}, 0, 0, false, nullptr, 64, ""},  // no such type
        {-1, {}, 0, 0, false, nullptr, 64, ""},
        {0, {}, 7, 0, false, nullptr, 64, "Mesh"},  // no such quality: no suffix
    };
    for (const auto& c : kCases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        const int written = ZqEffectUtil::BuildName(
            buffer, c.mSize, static_cast<ZqEffectType>(c.mType), Features(c.mFeatures),
            static_cast<ZqEffectQuality>(c.mQuality), c.mCrc, c.mDebug, c.mpExtra);
        EXPECT_STREQ(buffer, c.mpExpected) << c.mType << " size " << c.mSize;
        EXPECT_EQ(written, static_cast<int>(std::strlen(c.mpExpected))) << c.mpExpected;
        EXPECT_EQ(buffer[c.mSize], 'x') << "wrote past the buffer for " << c.mpExpected;
    }
}

TEST_F(EffectVocabulary, NameParsersReadBuiltNamesBack) {
    const struct {
        const char* mpName;
        int mType;
        int mQuality;
        uint64_t mCrc;
    } kCases[] = {
        {"ScenePreZ_SKN", 5, -1, 0},
        {"Particle", 1, -1, 0},
        {"particle_FACE_qlo", 1, 1, 0},
        {"SceneSimple_Texture_AlphaOnly_VC", 46, -1, 0},
        {"SceneSimple_X", 3, -1, 0},
        {"Mesh_SKN_QLO.fx", 0, 1, 0},
        {"Mesh_SKN", 0, -1, 0},
        {"Zq_TECH_HIGH", -1, 0, 0},
        {"Mesh_M1f_QHI", 0, 0, 0},
        {"Mesh_SKN_M0123456789AB_QLO.fx", 0, 1, 0x0123456789ABull},
        {"Mesh_Mfedcba9876543210", 0, -1, 0xfedcba9876543210ull},
        {"Mesh_M0123456789Ag", 0, -1, 0},  // 11 digits before the first non-digit
        {"Mesh_X0123456789ABCDEF", 0, -1, 0},
        {"Unknown_QHI", -1, 0, 0},
        {"", -1, -1, 0},
    };
    for (const auto& c : kCases) {
        const String name(c.mpName);
        EXPECT_EQ(ZqEffectUtil::GetTypeFromNameStr(name), c.mType) << c.mpName;
        EXPECT_EQ(ZqEffectUtil::GetQualityFromNameStr(name), c.mQuality) << c.mpName;
        EXPECT_EQ(ZqEffectUtil::GetMaterialCRCFromNameStr(name), c.mCrc) << c.mpName;
    }

    // Every type is found again in its own program names (type 2 shares type 1's name).
    for (int t = 0; t < eEffectType_Count; ++t) {
        char buffer[128];
        ZqEffectUtil::BuildName(buffer, sizeof buffer, static_cast<ZqEffectType>(t), Features({1, 31}),
                                eEffectQuality_High, 0x1234567890abcdefull);
        EXPECT_EQ(ZqEffectUtil::GetTypeFromNameStr(String(buffer)), t == 2 ? 1 : t) << buffer;
        EXPECT_EQ(ZqEffectUtil::GetMaterialCRCFromNameStr(String(buffer)), 0x1234567890abcdefull) << buffer;
    }

    ZqEffectFeatures found = Features({7});
    EXPECT_TRUE(ZqEffectUtil::GetFeaturesFromNameStr(String("Mesh_SKN_DIFF_spec_QHI.fx"), found));
    EXPECT_EQ(found, Features({1, 31, 32}));
    EXPECT_FALSE(ZqEffectUtil::GetFeaturesFromNameStr(String("FX_Copy"), found));
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_EQ(ZqEffectUtil::GetFeatureFromNameStr(String("_ATST")), 40);
    EXPECT_EQ(ZqEffectUtil::GetFeatureFromNameStr(String("skinning_on")), 1);
    EXPECT_EQ(ZqEffectUtil::GetFeatureFromNameStr(String("_")), -1);
}

TEST_F(EffectVocabulary, FeatureReductionFollowsRequirementsAndExclusions) {
    EXPECT_EQ(ZqEffectUtil::GetValidStaticFeatures(eEffectType_Mesh, Static({2, 3}), eEffectQuality_High),
              Static({3}));
    EXPECT_EQ(ZqEffectUtil::GetValidStaticFeatures(eEffectType_Mesh, Static({1, 2, 5}), eEffectQuality_Low),
              Static({1, 2}));
    EXPECT_EQ(
        ZqEffectUtil::GetValidStaticFeatures(eEffectType_Particle, Static({10, 12}), eEffectQuality_High),
        Static({10}));  // 12 needs 10 and 11
    EXPECT_TRUE(ZqEffectUtil::ValidateStaticFeatures(eEffectType_Mesh, Static({1, 2}), eEffectQuality_High));
    EXPECT_FALSE(ZqEffectUtil::ValidateStaticFeatures(eEffectType_Mesh, Static({2}), eEffectQuality_High));

    ZqEffectDynamicFeatures feature49;  // a bit past the table, as a file could hold it
    feature49.mWords[0] = 1u << 18;
    const struct {
        int mType;
        std::initializer_list<int> mStatic;
        ZqEffectDynamicFeatures mDynamic;
        int mQuality;
        int mPlatform;
        std::vector<int> mExpected;
    } kCases[] = {
        {0, {}, Dynamic({36, 42}), 1, 6, {42}},
        {0, {}, Dynamic({36, 42}), 0, 6, {36}},
        {0, {}, Dynamic({48}), 0, 6, {48}},  // 40 and 41 are added, then masked out by the type
        {0, {}, Dynamic({34}), 0, 6, {31, 32, 34}},
        {3, {6}, Dynamic({}), 0, 6, {41}},
        {0, {}, Dynamic({42}), 1, 9, {}},
        {0, {}, Dynamic({31, 32}), 0, -3, {31, 32}},
        {64, {}, Dynamic({31}), 0, 6, {}},
        {0, {}, Dynamic({31}), -1, 6, {}},
        {0, {}, feature49, 0, 6, {}},
    };
    for (const auto& c : kCases) {
        const ZqEffectDynamicFeatures result = ZqEffectUtil::GetValidDynamicFeatures(
            static_cast<ZqEffectType>(c.mType), Static(c.mStatic), c.mDynamic,
            static_cast<ZqEffectQuality>(c.mQuality), c.mPlatform);
        EXPECT_EQ(Members(result), c.mExpected) << "type " << c.mType << " quality " << c.mQuality;
    }
}

TEST_F(EffectVocabulary, TablesHoldTheAuthoredRowsAndRefuseOtherNumbers) {
    const ZqEffectDesc* mesh = ZqEffectUtil::GetDesc(eEffectType_Mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->mpShaderFile, "SceneBase.fx");
    EXPECT_STREQ(mesh->mpPassMacro, "SCENE_PASS_MAIN");
    EXPECT_EQ(mesh->mNameLength, 4u);
    EXPECT_EQ(mesh->mCategory, 0);
    EXPECT_FALSE(mesh->mValidDynamicFeatures[0].Test(eEffectFeature_MESH_BRUSH));
    EXPECT_TRUE(mesh->mValidDynamicFeatures[1].Test(eEffectFeature_MESH_BRUSH));
    EXPECT_EQ(ZqEffectUtil::GetDesc(eEffectType_FX_PostColor)->mValidStaticFeatures[0].mWords[0], 0x1FFE001u);
    EXPECT_TRUE(ZqEffectUtil::GetDesc(static_cast<ZqEffectType>(53))->mbToolOnly);
    EXPECT_EQ(ZqEffectUtil::GetDesc(static_cast<ZqEffectType>(23))->mExcludedPlatforms.mWords[0], 0x380u);
    EXPECT_EQ(ZqEffectUtil::GetDesc(static_cast<ZqEffectType>(27))->mExcludedPlatforms.mWords[0], 0x23B0u);
    EXPECT_EQ(ZqEffectUtil::GetFeatureDesc(eEffectFeature_VAR_RIM_LIGHT)->mRequiredDynamicFeatures.mWords[0],
              0x3u);
    EXPECT_TRUE(
        ZqEffectUtil::GetFeatureDesc(eEffectFeature_VAR_SHADOW)->mExcludedQualities.Test(eEffectQuality_Low));
    EXPECT_TRUE(ZqEffectUtil::GetFeatureDesc(eEffectFeature_SKINNING_SINGLE)
                    ->mRequiredStaticFeatures.Test(eEffectFeature_SKINNING_ON));
    EXPECT_STREQ(ZqEffectUtil::GetQualityDesc(eEffectQuality_Low)->mpMacro, "Zq_TECH_LOW");
    EXPECT_EQ(ZqEffectUtil::GetStaticFeatures().mWords[0], 0x7FFFFFFFu);
    EXPECT_EQ(ZqEffectUtil::GetDynamicFeatures().mWords[1], 0x1FFFFu);
    EXPECT_EQ(ZqEffectUtil::GetAllDynamicFeatures().mWords[0], 0x3FFFFu);

    EXPECT_EQ(ZqEffectUtil::GetDesc(static_cast<ZqEffectType>(64)), nullptr);
    EXPECT_EQ(ZqEffectUtil::GetDesc(eEffectType_None), nullptr);
    EXPECT_EQ(ZqEffectUtil::GetEffectName(static_cast<ZqEffectType>(-5)), nullptr);
    EXPECT_EQ(ZqEffectUtil::GetFeatureDesc(static_cast<ZqEffectFeature>(49)), nullptr);
    EXPECT_EQ(ZqEffectUtil::GetQualityDesc(eEffectQuality_None), nullptr);
    EXPECT_EQ(ZqEffectUtil::GetQualityDesc(static_cast<ZqEffectQuality>(2)), nullptr);

    EXPECT_EQ(ZqEffectUtil::GetCurrentEffectQuality(), eEffectQuality_Low);  // no render configuration
    EXPECT_EQ(ZqEffectUtil::GetEffectQuality(0), eEffectQuality_High);
    ZqRenderQualities lowOnly;
    lowOnly.Set(1);
    EXPECT_EQ(ZqEffectUtil::GetSupportedEffectQuality(lowOnly).mWords[0], 0x2u);
}

// The render-state fields as the platform reads them back: a block with every other state set to its
// largest value keeps each field apart from its neighbours.
TEST_F(EffectVocabulary, RenderStateFieldsAreLaidOutInStateOrder) {
    EXPECT_EQ(ZqRenderStateBlock::smEntries[12].mWord, 1u);
    EXPECT_EQ(ZqRenderStateBlock::smEntries[12].mMask, 0xFu);
    EXPECT_EQ(ZqRenderStateBlock::smEntries[22].mWord, 2u);
    EXPECT_EQ(ZqRenderStateBlock::smEntries[22].mMask, 0x7u);
    EXPECT_EQ(ZqRenderStateBlock::smEntries[28].mMask, 1u << 30);
    const ZqRenderStateBlock& d = ZqRenderStateBlock::kDefault;
    EXPECT_EQ(d.mData[0], 0x02000058u);
    EXPECT_EQ(d.mData[1], 0x000000F0u);
    EXPECT_EQ(d.mData[2], 0u);
    EXPECT_EQ(ZqRenderStateBlock(), d);
    EXPECT_EQ(ZqSamplerStateBlock().mData, 0x111u);

    for (uint32_t state = 0; state < eRenderState_Count; ++state) {
        ZqRenderStateBlock block = ZqRenderStateBlock::kEmpty;
        for (uint32_t other = 0; other < eRenderState_Count; ++other)
            if (other != state) block.SetStateMask(other);
        block.InternalSetRenderState(state, 1);
        EXPECT_EQ(block.InternalGetRenderState(state), 1u) << state;
        block.ClearStateMask(state);
        ZqRenderStateBlock all = ZqRenderStateBlock::kEmpty;
        for (uint32_t other = 0; other < eRenderState_Count; ++other)
            if (other != state) all.SetStateMask(other);
        EXPECT_EQ(block, all) << state;
    }
    ZqRenderStateBlock block;
    block.InternalSetRenderState(eRenderState_Count, 7);  // past the table: nothing
    EXPECT_EQ(block, ZqRenderStateBlock::kDefault);
    EXPECT_EQ(block.InternalGetRenderState(40), 0u);
    EXPECT_FALSE(block.GetDepthStencilEnable());
    block.InternalSetRenderState(eRenderState_StencilTest, 1);
    EXPECT_TRUE(block.GetDepthStencilEnable());
}

TEST_F(EffectVocabulary, MergeTakesTheOtherBlockWhereTheMaskIsSet) {
    const ZqRenderStateBlock mine(0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu);
    const ZqRenderStateBlock other(0xFFFF0000u, 0x0000FFFFu, 0xAAAAAAAAu);
    EXPECT_EQ(mine.Merge(other, ZqRenderStateBlock::kEmpty), mine);
    EXPECT_EQ(mine.Merge(other, ZqRenderStateBlock::kInvalid), other);
    ZqRenderStateBlock mask = ZqRenderStateBlock::kEmpty;
    mask.SetStateMask(eRenderState_DestBlend);
    const ZqRenderStateBlock merged = mine.Merge(other, mask);
    EXPECT_EQ(merged.mData[1], (0x9ABCDEF0u & ~0xFu) | 0xFu);
    EXPECT_EQ(merged.mData[0], mine.mData[0]);

    const ZqSamplerStateBlock sampler(0x3u);
    EXPECT_EQ(sampler.Merge(ZqSamplerStateBlock(0x1FFu), ZqSamplerStateBlock(0xF0u)).mData, 0xF3u);
}

TEST_F(EffectVocabulary, SetBlendModeWritesTheTableRow) {
    // A block whose blend and alpha-test fields hold values no mode writes.
    ZqRenderStateBlock start;
    start.InternalSetRenderState(eRenderState_Blend, 1);
    start.InternalSetRenderState(eRenderState_BlendOp, eBlendOp_Max);
    start.InternalSetRenderState(eRenderState_SrcBlend, eBlend_ConstantColor);
    start.InternalSetRenderState(eRenderState_DestBlend, eBlend_InvDestColor);
    start.InternalSetRenderState(eRenderState_AlphaTest, 1);
    start.InternalSetRenderState(eRenderState_AlphaFunc, eCompare_Always);
    start.InternalSetRenderState(eRenderState_AlphaRef, 9);
    const struct {
        int mMode;
        bool mFlag;
        uint32_t mBlend, mOp, mSource, mDest, mTest, mFunc, mRef;
    } kCases[] = {
        {3, false, 0, 4, 10, 9, 0, 7, 9},  {3, true, 0, 4, 10, 9, 1, 4, 127},
        {15, true, 0, 4, 10, 9, 0, 7, 9},  {-1, true, 0, 4, 10, 9, 0, 7, 9},
        {2, true, 1, 0, 4, 5, 1, 4, 127},  {2, false, 1, 0, 4, 5, 0, 7, 9},
        {4, true, 0, 4, 10, 9, 1, 3, 127}, {5, true, 1, 0, 4, 1, 0, 7, 9},
        {6, false, 1, 0, 8, 0, 0, 7, 9},   {7, false, 1, 0, 0, 3, 0, 7, 9},
        {9, false, 1, 2, 4, 1, 0, 7, 9},   {10, true, 1, 0, 4, 5, 1, 3, 127},
        {14, true, 1, 0, 8, 0, 1, 3, 127},
    };
    for (const auto& c : kCases) {
        ZqRenderStateBlock block = start;
        block.SetBlendMode(static_cast<ZqBlendMode>(c.mMode), c.mFlag);
        const uint32_t got[] = {block.InternalGetRenderState(eRenderState_Blend),
                                block.InternalGetRenderState(eRenderState_BlendOp),
                                block.InternalGetRenderState(eRenderState_SrcBlend),
                                block.InternalGetRenderState(eRenderState_DestBlend),
                                block.InternalGetRenderState(eRenderState_AlphaTest),
                                block.InternalGetRenderState(eRenderState_AlphaFunc),
                                block.InternalGetRenderState(eRenderState_AlphaRef)};
        const uint32_t expected[] = {c.mBlend, c.mOp, c.mSource, c.mDest, c.mTest, c.mFunc, c.mRef};
        EXPECT_EQ(std::vector<uint32_t>(got, got + 7), std::vector<uint32_t>(expected, expected + 7))
            << "mode " << c.mMode << " flag " << c.mFlag;
        EXPECT_EQ(block.InternalGetRenderState(eRenderState_ColorWriteMask), 15u);
    }

    const struct {
        int mMode;
        std::vector<int> mFeatures;
        int mAlphaBlended;
    } kModes[] = {{-1, {}, 1}, {0, {}, 1},   {1, {41}, 1},   {2, {40, 41}, 2}, {3, {40}, 2}, {4, {40}, 10},
                  {5, {}, 8},  {9, {41}, 9}, {10, {41}, 10}, {14, {40}, 14},   {15, {}, 15}};
    for (const auto& c : kModes) {
        ZqEffectDynamicFeatures features = Dynamic({33});
        ZqBlendMode_SetEffectFeatures(static_cast<ZqBlendMode>(c.mMode), features);
        std::vector<int> expected{33};
        expected.insert(expected.end(), c.mFeatures.begin(), c.mFeatures.end());
        EXPECT_EQ(Members(features), expected) << c.mMode;
        EXPECT_EQ(ZqBlendMode_EnableAlphaBlend(static_cast<ZqBlendMode>(c.mMode)), c.mAlphaBlended)
            << c.mMode;
    }
}

TEST_F(EffectVocabulary, StateCrcFoldsTheWidthsWithFnv1) {
    // The widths as the layout gives them, kept here apart from the engine's table.
    uint32_t widths[eRenderState_Count] = {1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1,
                                           3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};
    auto fold = [&](uint32_t value) {
        for (uint32_t width : widths) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                                      static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
            for (uint8_t b : bytes) value = (value * 16777619u) ^ b;
        }
        return value;
    };
    uint32_t crc = 0;
    ZqRenderStateBlock::CalculateStateCrc(crc);
    EXPECT_EQ(crc, fold(0));
    crc = 0x811C9DC5u;
    ZqRenderStateBlock::CalculateStateCrc(crc);
    EXPECT_EQ(crc, fold(0x811C9DC5u));

    widths[20] = 4;
    uint32_t changed = 0;
    ZqRenderStateBlock::CalculateStateCrc(changed, widths, eRenderState_Count);
    EXPECT_EQ(changed, fold(0));
    uint32_t original = 0;
    ZqRenderStateBlock::CalculateStateCrc(original);
    EXPECT_NE(changed, original);
}

TEST_F(EffectVocabulary, SamplerBlockFieldsAndBorderColours) {
    ZqSamplerStateBlock block = ZqSamplerStateBlock::kEmpty;
    block.InternalSetSamplerState(eSamplerState_WrapU, eSamplerWrap_Border);
    block.InternalSetSamplerState(eSamplerState_WrapV, eSamplerWrap_Clamp);
    block.InternalSetSamplerState(eSamplerState_Filtered, 1);
    block.InternalSetSamplerState(eSamplerState_BorderColor, 1);
    EXPECT_EQ(block.mData, 0x302u);
    EXPECT_EQ(block.GetBorderColor(), 1u);
    block.InternalSetSamplerState(eSamplerState_BorderColor, 5);
    EXPECT_EQ(block.InternalGetSamplerState(eSamplerState_BorderColor), 5u);
    EXPECT_EQ(block.GetBorderColor(), 0u);  // codes above 1 sample as transparent black
    ZqSamplerStateBlock mask = ZqSamplerStateBlock::kEmpty;
    mask.SetStateMask(eSamplerState_Reserved);
    EXPECT_EQ(mask.mData, 0x2000u);
}

TEST_F(EffectVocabulary, StateBlocksAreStoredAsTheirWords) {
    MetaClassDescription* render = MetaClassDescription_Typed<ZqRenderStateBlock>::GetMetaClassDescription();
    ASSERT_NE(render->mpFirstMember, nullptr);
    EXPECT_STREQ(render->mpFirstMember->mpName, "mData");
    EXPECT_EQ(render->mpFirstMember->mpNextMember, nullptr);
    EXPECT_EQ(render->mpFirstMember->mpMemberType,
              (MetaClassDescription_Typed<SArray<uint32_t, 3>>::GetMetaClassDescription()));
    MetaClassDescription* sampler =
        MetaClassDescription_Typed<ZqSamplerStateBlock>::GetMetaClassDescription();
    ASSERT_NE(sampler->mpFirstMember, nullptr);
    EXPECT_STREQ(sampler->mpFirstMember->mpName, "mData");
    EXPECT_EQ(sampler->mpFirstMember->mpMemberType, GetMetaClassDescription_uint32());

    auto* made = static_cast<ZqRenderStateBlock*>(render->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, ZqRenderStateBlock::kDefault);
    render->Delete(made);

    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    const ZqRenderStateBlock source(0x01020304u, 0xA0B0C0D0u, 0x7FFFFFFFu);
    WordStream writer(eMetaStream_Write);
    ZqRenderStateBlock copy = source;
    ASSERT_EQ(PerformMetaOperation(&copy, render, nullptr, eMetaOpSerializeAsync,
                                   &Meta::MetaOperation_SerializeAsync, &writer),
              eMetaOpResultSuccess);
    EXPECT_EQ(writer.mBytes.size(), 12u);
    WordStream reader(eMetaStream_Read, writer.mBytes);
    reader.mRuntimeFlags |= MetaStream::eStreamFlag_VersionsMatch;
    ZqRenderStateBlock read = ZqRenderStateBlock::kEmpty;
    ASSERT_EQ(PerformMetaOperation(&read, render, nullptr, eMetaOpSerializeAsync,
                                   &Meta::MetaOperation_SerializeAsync, &reader),
              eMetaOpResultSuccess);
    EXPECT_EQ(read, source);
}

}  // namespace
