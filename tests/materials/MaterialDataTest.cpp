#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "../support/ObjectCacheSupport.h"
#include "effects/ZqMaterialData.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "particles/BlendMode.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/MetaStream.h"

namespace {

const MetaClassDescription* DataType() { return MetaClassDescription_Typed<ZqMaterialData>::GetMetaClassDescription(); }

// Streams, an object cache with in-memory property sets, emptied afterwards.
class MaterialDataTest : public ::testing::Test {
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
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        testsupport::EmptyAndDestroyObjectCache();
        HandleBase::Shutdown();
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }

    static Ptr<DataStream> Write(const std::function<void(MetaStream&)>& write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    static MetaOpResult Read(const Ptr<DataStream>& file, ZqMaterialData& data) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        return PerformMetaOperation(&data, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    }

    // A material set in the cache holding `data` (copied) under the material data key.
    PropertySet& Material(const char* name, Handle<PropertySet>& handle, bool runtime = true) {
        handle = testsupport::CachedPropertySet(name);
        PropertySet& set = *handle.GetObject();
        if (runtime) set.mPropertyFlags.mFlags |= int32_t(ZqMaterialInternal::kHasRuntimePropertiesFlag);
        return set;
    }
    static ZqMaterialData& Install(PropertySet& set, const ZqMaterialData& data) {
        set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, data);
        ZqMaterialData& installed = *ZqMaterialUtil::GetLocalData(set);
        installed.mpPropertySet = &set;
        return installed;
    }

    bool mOwnHeap = false;
    bool mOwnMemory = false;
};

void FillRecord(ZqMaterialCompiledData& c, int tag) {
    c.mParameterBufferScalarSize[0] = 8;
    c.mParameterBufferScalarSize[1] = 12;
    c.mPreShaderParameterBufferScalarSize = 4;
    ZqMaterialParameter* p = c.mParameters.Push_Back();
    p->mName = Symbol("Material - Specular Power");
    p->mPropertyType = eMaterialProperty_SpecularPower;
    p->mValueType = eMaterialValue_Float;
    p->mScalarOffset[1] = 3 + tag;
    ZqMaterialParameter* later = c.mParameters.Push_Back();
    later->mPropertyType = eMaterialProperty_SpecularPower;
    later->mValueType = eMaterialValue_Float2;
    ZqMaterialTexture* t = c.mTextures.Push_Back();
    t->mName = Symbol("Diffuse Texture");
    t->mTextureIndex = 0;
    t->mPropertyType = eMaterialTextureProperty_Toon;
    ZqMaterialPassData* pass = c.mPasses.Push_Back();
    pass->mPassType = eMaterialPass_Main;
    pass->mMaterialCrc = 0x1234567890ull + tag;
    c.mMaterialPasses.mWords[0] = 1u << tag;
    c.mMaterialChannels.mWords[0] = 0x10u << tag;
    c.mShaderInputs.mWords[0] = 0x100u << tag;
    const uint8_t program[] = {2, 0, 0, 0x80, 0x3F, 1};
    c.mPreShaderBuffer.SetData(sizeof program, program, 16);
    ZqMaterialPreShader* ps = c.mPreShaders.Push_Back();
    ps->mValueType = eMaterialValue_Float;
    ps->mPreShaderOffset = 0;
    ps->mScalarParameterOffset[0] = 7;
}

TEST_F(MaterialDataTest, BothRecordsRoundTripAndTheLaterParameterWinsTheLookup) {
    ZqMaterialData written;
    written.mMaterialName = Symbol("M");
    ZqMaterialRuntimeProperty* rp = written.mRuntimeProperties.Push_Back();
    rp->mName = Symbol("a");
    rp->mRuntimeName = Symbol("ra");
    FillRecord(written.mCompiledData[0], 0);
    FillRecord(written.mCompiledData[1], 1);
    const Ptr<DataStream> file = Write([&](MetaStream& s) {
        EXPECT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &s),
                  eMetaOpResultSuccess);
    });
    EXPECT_EQ(written.mVersion, 1);

    ZqMaterialData read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mMaterialName, Symbol("M"));
    EXPECT_EQ(read.mVersion, 1);
    ASSERT_EQ(read.mRuntimeProperties.GetSize(), 1);
    EXPECT_EQ(read.mRuntimeProperties[0].mRuntimeName, Symbol("ra"));
    for (int q = 0; q < 2; ++q) {
        const ZqMaterialCompiledData& c = read.mCompiledData[q];
        ASSERT_EQ(c.mParameters.GetSize(), 2);
        EXPECT_EQ(c.mParameters[0].mScalarOffset[1], 3 + q);
        EXPECT_EQ(c.mParameterIndexByProperty[eMaterialProperty_SpecularPower], 1);
        EXPECT_EQ(c.mParameterIndexByProperty[eMaterialProperty_GlossExponent], -1);
        EXPECT_EQ(c.mTextureIndexByProperty[0], 0);
        ASSERT_EQ(c.mPasses.GetSize(), 1);
        EXPECT_EQ(c.mPasses[0].mMaterialCrc, 0x1234567890ull + q);
        EXPECT_EQ(c.mMaterialChannels.mWords[0], 0x10u << q);
        ASSERT_EQ(c.mPreShaderBuffer.mDataSize, 6);
        EXPECT_EQ(c.mPreShaderBuffer.mpData[4], 0x3F);
        EXPECT_EQ(c.mPreShaders[0].mScalarParameterOffset[0], 7);
        EXPECT_EQ(c.mParameterBufferScalarSize[1], 12u);
        EXPECT_NE(ZqMaterialUtil::FindPass(read, eMaterialPass_Main, ZqEffectQuality(q)), nullptr);
        EXPECT_EQ(ZqMaterialUtil::FindPass(read, eMaterialPass_Glow, ZqEffectQuality(q)), nullptr);
    }
    // Clearing empties the arrays and keeps the sets.
    ZqMaterialUtil::ClearData(read);
    EXPECT_EQ(read.mCompiledData[1].mParameters.GetSize(), 0);
    EXPECT_EQ(read.mCompiledData[1].mMaterialChannels.mWords[0], 0x20u);
}

// The members, then the given (quality index, record) entries.
Ptr<DataStream> StreamWithRecords(const std::vector<uint32_t>& indices, ZqMaterialCompiledData& record) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ZqMaterialData members;
    EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&members, DataType(), nullptr, &out), eMetaOpResultSuccess);
    uint32_t count = static_cast<uint32_t>(indices.size());
    out.serialize_uint32(count);
    for (uint32_t index : indices) {
        out.serialize_uint32(index);
        PerformMetaOperation(&record, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    }
    return out.CloseAndDetachStream();
}

TEST_F(MaterialDataTest, QualityIndicesSelectRecordsAndAnIndexPastTheRecordsFails) {
    ZqMaterialCompiledData record;
    FillRecord(record, 1);
    ZqMaterialData one;
    ASSERT_EQ(Read(StreamWithRecords({1}, record), one), eMetaOpResultSuccess);
    EXPECT_EQ(one.mCompiledData[0].mParameters.GetSize(), 0);
    EXPECT_EQ(one.mCompiledData[0].mParameterIndexByProperty[eMaterialProperty_SpecularPower], -1);
    EXPECT_EQ(one.mCompiledData[1].mParameters.GetSize(), 2);

    ZqMaterialData bad;
    EXPECT_EQ(Read(StreamWithRecords({2}, record), bad), eMetaOpResultFailure);
    EXPECT_EQ(Read(StreamWithRecords({0xFFFFFFFFu}, record), bad), eMetaOpResultFailure);
}

TEST_F(MaterialDataTest, HostileEntriesAreMarkedInvalidOnLoad) {
    ZqMaterialCompiledData record;
    record.mParameterBufferScalarSize[0] = 4;
    ZqMaterialParameter* p = record.mParameters.Push_Back();
    p->mValueType = eMaterialValue_Float4;
    p->mScalarOffset[0] = 1;  // 1 + 4 > 4
    p->mPropertyType = 40;
    p->mNestedMaterialIndex = 3;
    ZqMaterialParameter* fits = record.mParameters.Push_Back();
    fits->mValueType = eMaterialValue_Float4;
    fits->mScalarOffset[0] = 0;
    ZqMaterialTexture* t = record.mTextures.Push_Back();
    t->mTextureIndex = 8;
    t->mFirstParamIndex = 1;
    t->mParamCount = 1;
    ZqMaterialPreShader* ps = record.mPreShaders.Push_Back();
    ps->mValueType = eMaterialValue_Float;
    ps->mPreShaderOffset = 5;  // the buffer is empty
    ZqMaterialTextureParam* tp = record.mTextureParams.Push_Back();
    tp->mValueType = 9;
    tp->mScalarOffset[0] = 0;

    ZqMaterialData read;
    ASSERT_EQ(Read(StreamWithRecords({0}, record), read), eMetaOpResultSuccess);
    const ZqMaterialCompiledData& c = read.mCompiledData[0];
    EXPECT_EQ(c.mParameters[0].mScalarOffset[0], -1);
    EXPECT_EQ(c.mParameters[0].mPropertyType, -1);
    EXPECT_EQ(c.mParameters[0].mNestedMaterialIndex, -1);
    EXPECT_EQ(c.mParameters[1].mScalarOffset[0], 0);
    EXPECT_EQ(c.mTextures[0].mTextureIndex, -1);
    EXPECT_EQ(c.mTextures[0].mParamCount, 0u);
    EXPECT_EQ(c.mPreShaders[0].mPreShaderOffset, -1);
    EXPECT_EQ(c.mTextureParams[0].mValueType, -1);
    EXPECT_EQ(c.mTextureParams[0].mScalarOffset[0], -1);
}

TEST_F(MaterialDataTest, RuntimePropertySetIsSharedByNameAndInheritsFromParents) {
    // Without the flag there is no runtime set; the cached values still come.
    Handle<PropertySet> plainHandle;
    PropertySet& plain = Material("plain.prop", plainHandle, false);
    ZqMaterialData& plainData = Install(plain, ZqMaterialData());
    ZqMaterialInternal::SetupMaterialData(plainData);
    EXPECT_EQ(plainData.mhRuntimeProperties.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(plainData.mCachedLightModel, -1);
    EXPECT_EQ(plainData.mCachedBlendMode, -1);
    EXPECT_EQ(ZqMaterialUtil::GetLightModel(plain), 0);

    // A parent material with its own runtime set.
    Handle<PropertySet> parentHandle;
    PropertySet& parent = Material("parent.prop", parentHandle);
    parent.SetKeyValue(Symbol("shared"), 1.0f);
    parent.SetKeyValue(Symbol("inherited"), 2.0f);
    ZqMaterialData parentValue;
    parentValue.mRuntimePropertiesName = Symbol("parent runtime");
    // The runtime-property array is stored sorted by key value.
    const bool inheritedFirst = Symbol("inherited").GetCRC() < Symbol("shared").GetCRC();
    for (const char* name : {inheritedFirst ? "inherited" : "shared", inheritedFirst ? "shared" : "inherited"}) {
        ZqMaterialRuntimeProperty* rp = parentValue.mRuntimeProperties.Push_Back();
        rp->mName = Symbol(name);
        rp->mRuntimeName = Symbol(std::string("r ").append(name).c_str());
    }
    ZqMaterialData& parentData = Install(parent, parentValue);
    ZqMaterialInternal::SetupMaterialData(parentData);
    PropertySet* parentRuntime = parentData.mhRuntimeProperties.GetObject();
    ASSERT_NE(parentRuntime, nullptr);

    // The material overrides "shared" and holds "inherited" only through its parent.
    Handle<PropertySet> materialHandle;
    PropertySet& material = Material("m.prop", materialHandle);
    ASSERT_TRUE(material.AddParent(parentHandle));
    material.SetKeyValue(Symbol("shared"), 5.0f);
    ZqMaterialData value;
    value.mMaterialName = Symbol("M");
    value.mRuntimePropertiesName = Symbol("m runtime");
    ZqMaterialRuntimeProperty* own = value.mRuntimeProperties.Push_Back();
    own->mName = Symbol("shared");
    own->mRuntimeName = Symbol("r shared");
    ZqMaterialData& data = Install(material, value);
    ZqMaterialInternal::SetupMaterialData(data);
    PropertySet* runtime = data.mhRuntimeProperties.GetObject();
    ASSERT_NE(runtime, nullptr);
    EXPECT_NE(runtime, parentRuntime);
    EXPECT_EQ(runtime->GetNumParents(), 1);
    EXPECT_EQ(*runtime->FindKeyValue<float>(Symbol("r shared"), PropertySet::eSearchOwn), 5.0f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("r inherited"), false));
    ASSERT_NE(runtime->FindKeyValue<float>(Symbol("r inherited")), nullptr);
    EXPECT_EQ(*runtime->FindKeyValue<float>(Symbol("r inherited")), 2.0f);
    const auto* resolution = runtime->FindKeyValue<EnumRenderTextureResolution>(Symbol("M - Render Resolution"));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->mVal, 3);
    EXPECT_EQ(ZqMaterialUtil::GetRuntimeProperty(data, Symbol("inherited"), true), Symbol("r inherited"));
    EXPECT_EQ(ZqMaterialUtil::GetRuntimeProperty(data, Symbol("inherited"), false), Symbol());
    EXPECT_EQ(ZqMaterialUtil::GetRuntimeProperty(data, Symbol("absent"), true), Symbol());

    // A second material of the same runtime name reuses the set, cleared and refilled.
    Handle<PropertySet> twinHandle;
    PropertySet& twin = Material("twin.prop", twinHandle);
    ZqMaterialData twinValue;
    twinValue.mMaterialName = Symbol("T");
    twinValue.mRuntimePropertiesName = Symbol("m runtime");
    ZqMaterialData& twinData = Install(twin, twinValue);
    ZqMaterialInternal::SetupMaterialData(twinData);
    EXPECT_EQ(twinData.mhRuntimeProperties.GetObject(), runtime);
    EXPECT_EQ(runtime->GetNumParents(), 0);
    EXPECT_FALSE(runtime->ExistKey(Symbol("r shared"), false));
    EXPECT_TRUE(runtime->ExistKey(Symbol("T - Render Resolution"), false));
    material.ClearParents();
}

TEST_F(MaterialDataTest, ReadersFallBackToZeroAndRequirementsAccumulate) {
    Handle<PropertySet> parentHandle;
    PropertySet& parent = Material("rp.prop", parentHandle, false);
    BlendMode alpha;
    alpha.mVal = 1;
    parent.SetKeyValue(ZqMaterialUtil::kPropKeyBlendMode, alpha);
    ZqMaterialData parentValue;
    FillRecord(parentValue.mCompiledData[0], 0);
    Install(parent, parentValue);

    Handle<PropertySet> childHandle;
    PropertySet& child = Material("rc.prop", childHandle, false);
    ASSERT_TRUE(child.AddParent(parentHandle));
    EXPECT_EQ(ZqMaterialUtil::GetBlendMode(child), 1);
    EXPECT_EQ(ZqMaterialUtil::GetBlendMode(childHandle), 1);
    child.SetKeyValue(ZqMaterialUtil::kPropKeyBlendMode, int32_t(2));
    EXPECT_EQ(ZqMaterialUtil::GetBlendMode(child), 0);
    EXPECT_EQ(ZqMaterialUtil::GetBlendMode(Handle<PropertySet>()), 0);
    EXPECT_EQ(ZqMaterialUtil::FindParent(child, Symbol("rp.prop")).GetObject(), &parent);
    EXPECT_EQ(ZqMaterialUtil::FindParent(child, Symbol("nothing")).GetHandleObjectInfo(), nullptr);

    // Data only in the parent adds nothing; both qualities of the set's own data are ORed in.
    ZqMaterialRequirements requirements;
    requirements.mPasses.mWords[0] = 0x100;
    ZqEffectQualities both;
    both.Set(ZqEffectQuality(0));
    both.Set(ZqEffectQuality(1));
    ZqMaterialUtil::UpdateMaterialRequirements(requirements, childHandle, both);
    EXPECT_EQ(requirements.mPasses.mWords[0], 0x100u);
    ZqMaterialData childValue;
    FillRecord(childValue.mCompiledData[0], 0);
    FillRecord(childValue.mCompiledData[1], 1);
    Install(child, childValue);
    ZqMaterialUtil::UpdateMaterialRequirements(requirements, childHandle, ZqEffectQualities());
    EXPECT_EQ(requirements.mPasses.mWords[0], 0x100u);
    ZqMaterialUtil::UpdateMaterialRequirements(requirements, childHandle, both);
    EXPECT_EQ(requirements.mPasses.mWords[0], 0x103u);
    EXPECT_EQ(requirements.mChannels.mWords[0], 0x30u);
    EXPECT_EQ(requirements.mInputs.mWords[0], 0x300u);

    Set<Symbol> keys;
    ZqMaterialQuery query;
    query.Set(eMaterialQuery_TextureProperties);
    query.Set(eMaterialQuery_Parameters);
    ZqMaterialUtil::GetProperties(keys, child, query);
    EXPECT_EQ(keys.count(Symbol("Diffuse Texture")), 1u);
    EXPECT_EQ(keys.count(Symbol("Material - Specular Power")), 1u);
    child.ClearParents();
}

TEST_F(MaterialDataTest, CyclicNestedMaterialsTerminate) {
    Handle<PropertySet> aHandle;
    Handle<PropertySet> bHandle;
    PropertySet& a = Material("a.prop", aHandle);
    PropertySet& b = Material("b.prop", bHandle);
    ZqMaterialData aValue;
    aValue.mRuntimePropertiesName = Symbol("a runtime");
    aValue.mCompiledData[0].mNestedMaterials.Push_Back()->mhMaterial = bHandle;
    ZqMaterialData bValue;
    bValue.mRuntimePropertiesName = Symbol("b runtime");
    bValue.mCompiledData[0].mNestedMaterials.Push_Back()->mhMaterial = aHandle;
    ZqMaterialData& aData = Install(a, aValue);
    ZqMaterialData& bData = Install(b, bValue);
    ZqMaterialInternal::SetupMaterialData(aData);
    ZqMaterialInternal::SetupMaterialData(bData);
    Set<Handle<PropertySet>> sets;
    ZqMaterialUtil::GetRuntimePropertySets(sets, aData, ZqEffectQuality(0));
    EXPECT_EQ(sets.size(), 2u);

    const ZqMaterialData* walk = &aData;
    PropertySet* set = &a;
    EXPECT_TRUE(ZqMaterialInternal::GetNestedMaterial(walk, set, 0, ZqEffectQuality(0)));
    EXPECT_EQ(set, &b);
    EXPECT_FALSE(ZqMaterialInternal::GetNestedMaterial(walk, set, 1, ZqEffectQuality(0)));
    // The nested handles go before the sets they name.
    ZqMaterialUtil::ClearData(aData);
    ZqMaterialUtil::ClearData(bData);
}

}  // namespace
