#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "effects/ZqMaterialTypes.h"
#include "foundation/math/Color.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

ZqMaterialSwizzleParams Swz(int x, int y, int z, int w) {
    return ZqMaterialSwizzleParams(ZqMaterialSwizzleType(x), ZqMaterialSwizzleType(y), ZqMaterialSwizzleType(z),
                                   ZqMaterialSwizzleType(w));
}

constexpr int N = eMaterialSwizzle_None, X = eMaterialSwizzle_X, Y = eMaterialSwizzle_Y, Z = eMaterialSwizzle_Z,
              W = eMaterialSwizzle_W, Zero = eMaterialSwizzle_Zero, One = eMaterialSwizzle_One;

TEST(MaterialTypes, BlendModeClassesAndAlphaBlendUpgrade) {
    const struct {
        int mMode;
        ZqMaterialBlendModeType mClass;
    } cases[] = {{-1, eMaterialBlendMode_Opaque},        {15, eMaterialBlendMode_Opaque},
                 {-2, eMaterialBlendMode_Opaque},        {2, eMaterialBlendMode_AlphaTestBlend},
                 {10, eMaterialBlendMode_AlphaTestBlend}, {1, eMaterialBlendMode_AlphaBlend},
                 {9, eMaterialBlendMode_AlphaBlend},     {4, eMaterialBlendMode_AlphaTest},
                 {14, eMaterialBlendMode_AlphaTest},     {7, eMaterialBlendMode_Opaque}};
    for (const auto& c : cases)
        EXPECT_EQ(ZqMaterialUtil::GetMaterialBlendMode(ZqBlendMode(c.mMode)), c.mClass) << c.mMode;

    ZqMaterialBlendModes alphaBlend;
    alphaBlend.Set(eMaterialBlendMode_AlphaBlend);
    ZqMaterialBlendModes testBlend;
    testBlend.Set(eMaterialBlendMode_AlphaTestBlend);
    EXPECT_EQ(ZqMaterialUtil::EnableAlphaBlend(eMaterialBlendMode_Opaque, alphaBlend), eMaterialBlendMode_AlphaBlend);
    EXPECT_EQ(ZqMaterialUtil::EnableAlphaBlend(eMaterialBlendMode_AlphaTest, alphaBlend), eMaterialBlendMode_AlphaTest);
    EXPECT_EQ(ZqMaterialUtil::EnableAlphaBlend(eMaterialBlendMode_AlphaTest, testBlend),
              eMaterialBlendMode_AlphaTestBlend);
    EXPECT_EQ(ZqMaterialUtil::EnableAlphaBlend(eMaterialBlendMode_AlphaBlend, testBlend), eMaterialBlendMode_AlphaBlend);
}

TEST(MaterialTypes, SwizzleResultReferenceAndConstantTypes) {
    const struct {
        ZqMaterialSwizzleParams mSwizzle;
        int mResult;
        int mReference;
    } cases[] = {{Swz(Y, X, N, N), eMaterialValue_Float2, eMaterialValue_Float2},
                 {Swz(W, N, Z, X), eMaterialValue_Float, eMaterialValue_Float4},
                 {Swz(N, X, Y, Z), eMaterialValue_None, eMaterialValue_None},
                 {Swz(Zero, One, Z, N), eMaterialValue_Float3, eMaterialValue_Float3},
                 {Swz(One, Zero, N, N), eMaterialValue_Float2, eMaterialValue_None}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZqMaterialUtil::GetSwizzleResultType(c.mSwizzle), c.mResult);
        EXPECT_EQ(ZqMaterialUtil::GetSwizzleReferenceType(c.mSwizzle), c.mReference);
    }

    Vector4 value(9, 9, 9, 9);
    EXPECT_EQ(ZqMaterialUtil::GetSwizzleConstantValue(value, Swz(One, Zero, One, N)), eMaterialValue_Float3);
    EXPECT_EQ(value.x, 1.0f);
    EXPECT_EQ(value.y, 0.0f);
    EXPECT_EQ(value.z, 1.0f);
    EXPECT_EQ(value.w, 9.0f);
    value = Vector4(9, 9, 9, 9);
    EXPECT_EQ(ZqMaterialUtil::GetSwizzleConstantValue(value, Swz(Zero, X, N, N)), eMaterialValue_None);
    EXPECT_EQ(value.x, 0.0f);
    EXPECT_EQ(value.y, 9.0f);
    value = Vector4(9, 9, 9, 9);
    EXPECT_EQ(ZqMaterialUtil::GetSwizzleConstantValue(value, Swz(N, One, One, One)), eMaterialValue_Float);
    EXPECT_EQ(value.x, 0.0f);

    // Default swizzles and validity.
    const ZqMaterialSwizzleParams xyz = ZqMaterialUtil::GetDefaultSwizzleForType(eMaterialValue_Float3);
    EXPECT_EQ(xyz.mSwizzle[2].mVal, Z);
    EXPECT_EQ(xyz.mSwizzle[3].mVal, N);
    EXPECT_EQ(ZqMaterialSwizzleParams(ZqMaterialDefaultSwizzle(9)).mSwizzle[0].mVal, N);
    EXPECT_TRUE(ZqMaterialUtil::IsSwizzleValidForType(eMaterialSwizzle_Y, eMaterialValue_Float2));
    EXPECT_FALSE(ZqMaterialUtil::IsSwizzleValidForType(eMaterialSwizzle_Y, eMaterialValue_Float));
    EXPECT_FALSE(ZqMaterialUtil::IsSwizzleValidForType(eMaterialSwizzle_W, eMaterialValue_Channels));
    EXPECT_TRUE(ZqMaterialUtil::IsSwizzleValidForType(eMaterialSwizzle_One, eMaterialValue_Channels));
    EXPECT_FALSE(ZqMaterialUtil::IsSwizzleValidForType(eMaterialSwizzle_None, eMaterialValue_Float4));
}

TEST(MaterialTypes, TypeNamesSizesClassesAndSearches) {
    EXPECT_STREQ(ZqMaterialUtil::GetTypeName(eMaterialValue_Float3, eMaterialPrecision_Half), "half3");
    EXPECT_STREQ(ZqMaterialUtil::GetTypeName(eMaterialValue_Float, eMaterialPrecision_Fixed), "fixed");
    EXPECT_STREQ(ZqMaterialUtil::GetTypeName(eMaterialValue_Channels, ZqMaterialPrecisionType(7)),
                 "ZqMaterialChannels");
    EXPECT_STREQ(ZqMaterialUtil::GetTypeName(eMaterialValue_Float, ZqMaterialPrecisionType(3)), "");
    EXPECT_STREQ(ZqMaterialUtil::GetTypeName(ZqMaterialValueType(5), eMaterialPrecision_Half), "");

    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForSize(0), eMaterialValue_None);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForSize(4), eMaterialValue_Float4);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForSize(5), eMaterialValue_None);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForClass(MetaClassDescription_Typed<Color>::GetMetaClassDescription()),
              eMaterialValue_Float4);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForClass(MetaClassDescription_Typed<Vector4>::GetMetaClassDescription()),
              eMaterialValue_Float4);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForClass(MetaClassDescription_Typed<int32_t>::GetMetaClassDescription()),
              eMaterialValue_None);
    EXPECT_EQ(ZqMaterialUtil::GetMaterialTypeForClass(nullptr), eMaterialValue_None);

    EXPECT_EQ(ZqMaterialUtil::FindChannelByName("diffusecolor"), 1);
    EXPECT_EQ(ZqMaterialUtil::FindChannelByName(nullptr), -1);
    EXPECT_EQ(ZqMaterialUtil::FindChannelBySemantic("Zq_MATERIAL_AO"), eMaterialChannel_AmbientOcclusion);
    EXPECT_EQ(ZqMaterialUtil::FindShaderInputBySemantic("zq_material_time"), eMaterialInput_Time);
    EXPECT_EQ(ZqMaterialUtil::FindShaderInputBySemantic("Nothing"), -1);

    EXPECT_EQ(ZqMaterialUtil::GetTransform2DParameter(Symbol("Diffuse"), eMaterialTransform2D_ScaleU),
              Symbol("DIFFUSE Scale U"));
}

TEST(MaterialTypes, LightModelChannelsAndExcludedFeatures) {
    const uint32_t channels[] = {0x3E68, 0x3E7A, 0x3F6B, 0x3F6F, 0x3FEF, 0x3E6F};
    const uint32_t excluded[] = {0x1F, 0x1A, 0x1A, 0x18, 0x0, 0x18};
    for (int i = 0; i < eMaterialLightModel_Count; ++i) {
        const ZqMaterialLightModelDesc& d = ZqMaterialUtil::GetLightModelDesc(ZqMaterialLightModelType(i));
        EXPECT_EQ(d.mChannels, channels[i]) << d.mpName;
        EXPECT_EQ(d.mExcludedFeatures.mWords[0], excluded[i]) << d.mpName;
    }
    EXPECT_TRUE(ZqMaterialUtil::GetLightModelDesc(eMaterialLightModel_Unlit)
                    .mExcludedFeatures.Test(eEffectFeature_MESH_SPECULAR_ENVIRONMENT));
    // The passes drawn at run time name their effects; the tool-only pass none.
    EXPECT_EQ(ZqMaterialUtil::GetPassDesc(eMaterialPass_GBufferOutline).mEffectType, 12);
    EXPECT_EQ(ZqMaterialUtil::GetPassDesc(eMaterialPass_MayaShader).mEffectType, -1);
    EXPECT_EQ(ZqMaterialUtil::GetShaderInputDesc(eMaterialInput_DstLinearDepth).mDefault.x, 1.0f);
    EXPECT_EQ(ZqMaterialUtil::GetPropertyDesc(eMaterialProperty_OutlineZRange).mDefault.y, 1000.0f);
}

class Vector4Stream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AsyncHeap::IsInitialized()) {
            AsyncHeap::Initialize();
            mOwnHeap = true;
        }
        if (Memory::GetAsyncHeapAllocator() == nullptr) {
            Memory::Initialize();
            mOwnMemory = true;
        }
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
    }
    void TearDown() override {
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }
    bool mOwnHeap = false;
    bool mOwnMemory = false;
};

TEST_F(Vector4Stream, StoresThreeFloatsAndLeavesWAlone) {
    Vector4 written(1, 2, 3, 4);
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    const Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Vector4 read;
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(read.x, 1.0f);
    EXPECT_EQ(read.y, 2.0f);
    EXPECT_EQ(read.z, 3.0f);
    EXPECT_EQ(read.w, 0.0f);
}

}  // namespace
