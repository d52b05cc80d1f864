#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "mesh/D3DMesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// Mesh queries, copies, descriptions and the material data's callback clearing, over an object cache.
class MeshQueriesTest : public meshtest::ObjectCacheFixture {};

// A three-vertex state with its index buffer.
Ptr<ZqMeshVertexState> MQTriangleState() {
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const ZqMeshBufferFormatEntry position[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0}};
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, position, 1, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    std::memset(ZqMeshUtil::AllocateBuffer(*vertices), 0, 36);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    return state;
}

std::vector<std::string> MQMemberNames(const MetaClassDescription* d) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
    return names;
}

TEST_F(MeshQueriesTest, TexturesComeFromTheMeshAndItsLoadableMaterials) {
    Handle<PropertySet> material = testsupport::CachedPropertySet("mq.prop");
    Handle<ZqTexture> diffuse;
    diffuse = Symbol("diffuse.d3dtx");
    material->SetKeyValue(Symbol("Diffuse Texture"), diffuse);
    ZqMaterialData value;
    value.mCompiledData[0].mTextures.Push_Back()->mName = Symbol("Diffuse Texture");
    material->SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);

    ZqMeshData data;
    data.mTextures.Push_Back()->mhTexture = Symbol("light.d3dtx");
    data.mMaterials.Push_Back()->mhMaterial = material;
    data.mMaterials.Push_Back()->mhMaterial = Symbol("missing.prop");  // never loads
    Set<Symbol> textures;
    ZqMeshUtil::GetTextures(textures, data);
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures.count(Symbol("light.d3dtx")), 1u);
    EXPECT_EQ(textures.count(Symbol("diffuse.d3dtx")), 1u);
    EXPECT_TRUE(ZqMeshUtil::HasTexture(data, Symbol("light.d3dtx")));
    EXPECT_FALSE(ZqMeshUtil::HasTexture(data, Symbol("diffuse.d3dtx")));  // the material's, not the mesh's
    Set<Symbol> resources;
    ZqMeshUtil::GetResources(resources, data);
    EXPECT_EQ(resources.count(Symbol("mq.prop")), 1u);
    EXPECT_EQ(resources.count(Symbol("missing.prop")), 1u);
}

TEST_F(MeshQueriesTest, WaitForJobsWaitsForEveryPresentState) {
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    JobScheduler::Get()->SetMaxRenderThreads(1);
    D3DMesh written;
    written.mName = "mq";
    ZqMeshData& d = written.mMeshData;
    d.mVertexStates.Push_Back(MQTriangleState());
    d.mVertexStates.Push_Back(MQTriangleState());
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    const Ptr<DataStream> file = out.CloseAndDetachStream();

    // Reading submits a creation job per state (each fails here: no GPU), and the main pass runs over them.
    D3DMesh read;
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeMain, nullptr, &in), eMetaOpResultSuccess);
    read.mMeshData.mVertexStates.Push_Back(Ptr<ZqMeshVertexState>());  // an empty slot is passed over
    ZqMeshUtil::WaitForJobs(read.mMeshData);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(read.mMeshData.mVertexStates[i]->IsJobFinished()) << i;
}

TEST_F(MeshQueriesTest, ACopySharesStatesPropertySetAndResourcesButNotCallbacks) {
    D3DMesh mesh;
    mesh.mName = "mq";
    mesh.mMeshData.mVertexStates.Push_Back(MQTriangleState());
    mesh.mMeshData.mpCPUSkinningData = new ZqMeshCPUSkinningData();
    mesh.mMeshData.mMaterials.Push_Back()->mBaseMaterialName = Symbol("slot");
    mesh.InitializePropertySet();
    Handle<PropertySet> embedded = testsupport::CachedPropertySet("embedded.prop");
    mesh.mInternalResources.Push_Back(embedded);
    int calls = 0;
    static int* sCalls = nullptr;
    sCalls = &calls;
    mesh.mFreeResourcesCallbacks.AddCallbackBase(new FunctionImpl<void()>([] { ++*sCalls; }));

    HandleObjectInfo* properties = mesh.mhMeshProperties.GetHandleObjectInfo();
    ASSERT_NE(properties, nullptr);
    const int locks = properties->mLockCount;
    {
        D3DMesh copy(mesh);
        EXPECT_EQ(copy.mMeshData.mVertexStates[0].get(), mesh.mMeshData.mVertexStates[0].get());
        EXPECT_EQ(copy.mMeshData.mpCPUSkinningData.get(), mesh.mMeshData.mpCPUSkinningData.get());
        EXPECT_EQ(mesh.mMeshData.mpCPUSkinningData->mRefCount.load(), 2);
        EXPECT_EQ(copy.mhMeshProperties.GetHandleObjectInfo(), properties);
        EXPECT_EQ(properties->mLockCount, locks + 1);
        ASSERT_EQ(copy.mInternalResources.GetSize(), 1);
        EXPECT_EQ(copy.mInternalResources[0].GetHandleObjectInfo(), embedded.GetHandleObjectInfo());
        EXPECT_EQ(copy.mFreeResourcesCallbacks.GetNumCallbacks(), 0);
        // The copy lets its data go without touching the embedded objects it shares.
        copy.mInternalResources.Clear(0);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(properties->mLockCount, locks);
    EXPECT_EQ(mesh.mMeshData.mpCPUSkinningData->mRefCount.load(), 1);
    mesh.FreeResources();
    EXPECT_EQ(calls, 1);
}

// A callback entry owned by `owner`.
class MQOwnedCallback : public FunctionBase {
public:
    explicit MQOwnedCallback(void* owner) : mpOwner(owner) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MQOwnedCallback*>(&other);
        return o != nullptr && o->mpOwner == mpOwner;
    }
    void* GetMethodObj() const override { return mpOwner; }
    void Call(void*, const MetaClassDescription*) override {}
    using FunctionBase::Call;
    void* mpOwner;
};

int MQCallbacks(PropertySet& set) {
    int count = 0;
    for (auto* node = set.GetKeyCallbacksList().mpFirst; node != nullptr; node = node->mpNext)
        count += node->mCallbacks.GetNumCallbacks();
    return count;
}

TEST_F(MeshQueriesTest, ClearDataRemovesOnlyTheDataOwnCallbacks) {
    Handle<PropertySet> outer = testsupport::CachedPropertySet("outer.prop");
    Handle<PropertySet> inner = testsupport::CachedPropertySet("inner.prop");
    inner->SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, ZqMaterialData());
    ZqMaterialData& innerData = *ZqMaterialUtil::GetLocalData(*inner);
    ZqMaterialData value;
    value.mCompiledData[1].mNestedMaterials.Push_Back()->mhMaterial = inner;
    outer->SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);
    ZqMaterialData& data = *ZqMaterialUtil::GetLocalData(*outer);
    data.mpPropertySet = outer.GetObject();

    int stranger = 0;
    for (PropertySet* set : {outer.GetObject(), inner.GetObject()}) {
        set->AddCallbackBase(Symbol("a"), new MQOwnedCallback(&data));
        set->AddCallbackBase(Symbol("b"), new MQOwnedCallback(&data));
        set->AddCallbackBase(Symbol("a"), new MQOwnedCallback(&stranger));
    }
    innerData.mCallbacks.AddCallbackBase(new MQOwnedCallback(&data));
    innerData.mCallbacks.AddCallbackBase(new MQOwnedCallback(&stranger));

    ZqMaterialUtil::ClearData(data);
    EXPECT_EQ(MQCallbacks(*outer), 1);
    EXPECT_EQ(MQCallbacks(*inner), 1);
    EXPECT_EQ(innerData.mCallbacks.GetNumCallbacks(), 1);
    EXPECT_EQ(data.mCompiledData[1].mNestedMaterials.GetSize(), 0);
}

TEST_F(MeshQueriesTest, MeshRecordsAreDescribedInStoredOrder) {
    const MetaClassDescription* mesh = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
    EXPECT_EQ(MQMemberNames(mesh),
              (std::vector<std::string>{"mName", "mVersion", "mMeshData", "mInternalResources", "mToolProps"}));
    for (const MetaMemberDescription* m = mesh->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        const bool own = std::string(m->mpName) == "mMeshData" || std::string(m->mpName) == "mInternalResources";
        EXPECT_EQ((m->mFlags & eMemberFlagNotSerialized) != 0, own) << m->mpName;
    }
    EXPECT_EQ(MQMemberNames(MetaClassDescription_Typed<ZqMeshData>::GetMetaClassDescription()),
              (std::vector<std::string>{"mLODs", "mTextures", "mMaterials", "mMaterialOverrides", "mBonePalettes",
                                        "mLocalTransformPalettes", "mMaterialRequirements", "mVertexStreams",
                                        "mBoundingBox", "mBoundingSphere", "mEndianType", "mPropertyKeyBase",
                                        "mVertexCount", "mFlags"}));
    EXPECT_EQ(MQMemberNames(MetaClassDescription_Typed<ZqMeshCPUSkinningEntry>::GetMetaClassDescription()),
              (std::vector<std::string>{"mNumVerts", "mBoneCount", "mBoneIndices[0]", "mBoneIndices[1]",
                                        "mBoneIndices[2]", "mBoneIndices[3]"}));

    // A level read through its description derives its batches' features.
    ZqMeshLOD lod;
    ZqMeshBatch* batch = lod.mBatches.Push_Back();
    batch->mTextureIndices.mIndex[0] = 5;
    batch->mBatchUsage = 0x3;
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&lod, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    ZqMeshLOD read;
    MetaStream in;
    ASSERT_TRUE(in.Attach(out.CloseAndDetachStream(), eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    ASSERT_EQ(read.mBatches.GetSize(), 1);
    EXPECT_EQ(read.mBatches[0].mTextureIndices.mIndex[0], 5);
    EXPECT_EQ(read.mBatches[0].mBatchFeatures, 0xEu);
}

TEST_F(MeshQueriesTest, ToolWrittenTriangleNamesItsVertexStreams) {
    D3DMesh mesh;
    MetaStream in;
    ASSERT_TRUE(in.Attach(DataStreamFactory::CreateFileStream(String(VH_TEST_DATA_DIR "/Triangle.d3dmesh"),
                                                              eResourceAccess_Read, 2),
                          eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    EXPECT_EQ(mesh.mMeshData.mVertexStreams.mWords[0], (1u << 0) | (1u << 28));
    ASSERT_EQ(mesh.mMeshData.mLODs.GetSize(), 1);
    EXPECT_EQ(mesh.mMeshData.mLODs[0].mVertexStreams.mWords[0], (1u << 0) | (1u << 28));
}

}  // namespace
