#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "foundation/text/TextBuffer.h"
#include "mesh/D3DMesh.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "effects/MaterialEnums.h"
#include "particles/BlendMode.h"
#include "render/ZqTexture.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

class MeshTest : public meshtest::ObjectCacheFixture {
protected:
    static Ptr<DataStream> Write(const std::function<void(MetaStream&)>& write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    static Ptr<DataStream> WriteMesh(D3DMesh& mesh) {
        return Write([&](MetaStream& s) {
            EXPECT_EQ(PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &s), eMetaOpResultSuccess);
        });
    }
    // SerializeAsync, then SerializeMain when it succeeded, as a load does.
    static MetaOpResult ReadMesh(const Ptr<DataStream>& file, D3DMesh& mesh) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        const MetaOpResult result = PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &in);
        if (result != eMetaOpResultSuccess) return result;
        return PerformMetaOperation(&mesh, eMetaOpSerializeMain, nullptr, &in);
    }
};

// One level with one triangle batch over a three-vertex state, one material slot.
void MinimalMesh(D3DMesh& mesh) {
    mesh.mName = "tri";
    ZqMeshData& d = mesh.mMeshData;
    d.mPropertyKeyBase = Symbol("tri");
    d.mVertexCount = 3;
    ZqMeshMaterial* material = d.mMaterials.Push_Back();
    material->mBaseMaterialName = Symbol("skin");
    ZqMeshLOD* lod = d.mLODs.Push_Back();
    ZqMeshBatch* batch = lod->mBatches.Push_Back();
    batch->mNumPrimitives = 1;
    batch->mMaxVertIndex = 2;
    batch->mMaterialIndex = 0;
    batch->mBatchUsage = 0x3;
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const ZqMeshBufferFormatEntry position[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0}};
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, position, 1, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    std::memset(ZqMeshUtil::AllocateBuffer(*vertices), 0, 36);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    d.mVertexStates.Push_Back(state);
}

TEST_F(MeshTest, MinimalMeshRoundTripsAndSharesItsPropertySet) {
    D3DMesh written;
    MinimalMesh(written);
    written.mVersion = 3;
    written.mMeshData.mTexCoordTransforms[2].mScale = Vector2(2.0f, 1.0f);
    const Ptr<DataStream> file = WriteMesh(written);
    EXPECT_EQ(written.mVersion, D3DMesh::kVersion);

    D3DMesh read;
    ASSERT_EQ(ReadMesh(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mName, String("tri"));
    EXPECT_EQ(read.mVersion, 25);
    const ZqMeshData& d = read.mMeshData;
    ASSERT_EQ(d.mLODs.GetSize(), 1);
    ASSERT_EQ(d.mLODs[0].mBatches.GetSize(), 1);
    EXPECT_EQ(d.mLODs[0].mBatches[0].mNumPrimitives, 1u);
    EXPECT_EQ(d.mLODs[0].mBatches[0].mBatchFeatures, 0x6u);
    ASSERT_EQ(d.mVertexStates.GetSize(), 1);
    EXPECT_EQ(d.mVertexCount, 3u);
    EXPECT_EQ(d.mTexCoordTransforms[2].mScale.x, 2.0f);
    EXPECT_TRUE(d.mTexCoordTransforms[1].IsIdentity());
    EXPECT_EQ(d.mMaterials[0].mBaseMaterialName, Symbol("skin"));

    // Every mesh of the name shares one property set with the visibility and override keys.
    PropertySet* properties = read.mhMeshProperties.GetObject();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(read.mhMeshProperties.GetObjectName(), Symbol("\"tri\" Mesh Properties"));
    EXPECT_TRUE(properties->ExistKey(Symbol("tri - Visible"), false));
    EXPECT_TRUE(properties->ExistKey(Symbol("skin - Material Override"), false));
    D3DMesh again;
    ASSERT_EQ(ReadMesh(file, again), eMetaOpResultSuccess);
    EXPECT_EQ(again.mhMeshProperties.GetObject(), properties);
}

TEST_F(MeshTest, VersionsOutsideTheReadRangeFailAndOldOnesHaveNoResourceList) {
    for (int32_t version : {18, 19, 21, 22, 26}) {
        const Ptr<DataStream> file = Write([&](MetaStream& s) {
            s.BeginBlock();
            String name("v");
            s.serialize_String(name);
            s.EndBlock();
            s.serialize_int32(version);
            bool tool = false;
            s.serialize_bool(tool);
            if (version >= 22) {
                int32_t none = 0;
                s.serialize_int32(none);
            }
            uint32_t legacy = 0;
            s.serialize_uint32(legacy);
            ZqMeshData empty;
            s.BeginBlock();
            EXPECT_EQ(empty.SerializeAsync(s), 1);
            s.EndBlock();
        });
        D3DMesh mesh;
        const bool readable = version >= 19 && version <= 25;
        EXPECT_EQ(ReadMesh(file, mesh), readable ? eMetaOpResultSuccess : eMetaOpResultFailure) << version;
    }
}

TEST_F(MeshTest, OutOfRangeIndicesFailTheLoad) {
    const std::function<void(ZqMeshData&)> damage[] = {
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mMaterialIndex = 1; },
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mBonePaletteIndex = 0; },
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mLocalTransformIndex = 2; },
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mTextureIndices.mIndex[0] = 0; },
        [](ZqMeshData& d) { d.mLODs[0].mVertexStateIndex = 1; },
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mStartIndex = 1; },
        [](ZqMeshData& d) { d.mLODs[0].mBatches[0].mMaxVertIndex = 3; },
    };
    for (size_t i = 0; i < std::size(damage); ++i) {
        D3DMesh written;
        MinimalMesh(written);
        damage[i](written.mMeshData);
        D3DMesh read;
        EXPECT_EQ(ReadMesh(WriteMesh(written), read), eMetaOpResultFailure) << i;
    }
}

// Stored indices are uploaded as they are and drawn without checks, so an index reaching past the vertices the
// state's buffers hold (the fewest of them) is refused at load with one line naming the mesh; so are a batch
// whose vertex range passes them and an index buffer whose format and element size disagree.
TEST_F(MeshTest, IndicesPastTheVerticesFailTheLoadWithOneLine) {
    struct Case {
        const char* mWhat;
        std::function<void(ZqMeshData&)> mDamage;
        const char* mWhy;
    };
    auto indices16 = [](ZqMeshData& d) { return static_cast<uint16_t*>(d.mVertexStates[0]->mpIndexBuffer->mpCPUBuffer); };
    const Case cases[] = {
        {"sound", [](ZqMeshData&) {}, nullptr},
        {"16-bit index at the vertex count", [&](ZqMeshData& d) { indices16(d)[2] = 3; },
         "index 3 at 2 of the index buffer is not below the 3 vertices"},
        {"16-bit index 65535", [&](ZqMeshData& d) { indices16(d)[0] = 65535; }, "index 65535 at 0"},
        {"32-bit index past the vertices",
         [](ZqMeshData& d) {
             ZqMeshVertexState& state = *d.mVertexStates[0];
             state.mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U32, eGFXPlatformUsage_Static);
             auto* wide = static_cast<uint32_t*>(ZqMeshUtil::AllocateBuffer(*state.mpIndexBuffer));
             wide[0] = 0, wide[1] = 1, wide[2] = 0x10000u;
         },
         "index 65536 at 2"},
        {"index past a second, shorter buffer",
         [](ZqMeshData& d) {
             const ZqMeshBufferFormatEntry uv[] = {{GFXPlatformVertexFormat(1), eGFXPlatformAttribute_TexCoord, 0}};
             ZqMeshBuffer* two = ZqMeshUtil::CreateVertexBuffer(*d.mVertexStates[0], 2, uv, 1, eGFXPlatformUsage_Static,
                                                                eGFXPlatformVertexFrequency_Vertex, nullptr);
             std::memset(ZqMeshUtil::AllocateBuffer(*two), 0, 2 * two->mStride);
         },
         "index 2 at 2 of the index buffer is not below the 2 vertices"},
        {"32-bit format with 2-byte elements",
         [](ZqMeshData& d) { d.mVertexStates[0]->mpIndexBuffer->mIndexFormat = eGFXPlatformIndexFormat_U32; },
         "the index buffer has usage 2, format 1 and mStride 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        D3DMesh written;
        MinimalMesh(written);
        c.mDamage(written.mMeshData);
        const Ptr<DataStream> file = WriteMesh(written);
        meshtest::ConsoleCapture console;
        D3DMesh read;
        const MetaOpResult result = ReadMesh(file, read);
        if (c.mWhy == nullptr) {
            EXPECT_EQ(result, eMetaOpResultSuccess);
            EXPECT_TRUE(console.Lines().empty());
            continue;
        }
        EXPECT_EQ(result, eMetaOpResultFailure);
        ASSERT_EQ(console.Lines().size(), 1u);
        EXPECT_EQ(console.Lines()[0].rfind("Mesh \"tri\" vertex state 0 refused: ", 0), 0u) << console.Lines()[0];
        EXPECT_NE(console.Lines()[0].find(c.mWhy), std::string::npos) << console.Lines()[0];
    }

    // A batch's vertex range is weighed against the shorter buffer too.
    D3DMesh written;
    MinimalMesh(written);
    const ZqMeshBufferFormatEntry uv[] = {{GFXPlatformVertexFormat(1), eGFXPlatformAttribute_TexCoord, 0}};
    ZqMeshBuffer* two = ZqMeshUtil::CreateVertexBuffer(*written.mMeshData.mVertexStates[0], 2, uv, 1,
                                                       eGFXPlatformUsage_Static, eGFXPlatformVertexFrequency_Vertex,
                                                       nullptr);
    std::memset(ZqMeshUtil::AllocateBuffer(*two), 0, 2 * two->mStride);
    static_cast<uint16_t*>(written.mMeshData.mVertexStates[0]->mpIndexBuffer->mpCPUBuffer)[2] = 1;
    const Ptr<DataStream> file = WriteMesh(written);
    meshtest::ConsoleCapture console;
    D3DMesh read;
    EXPECT_EQ(ReadMesh(file, read), eMetaOpResultFailure);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("vertex range of batch 0 of level 0"), std::string::npos) << console.Lines()[0];
}

// A file whose 24-vertex cube indexes vertex 65535: the load fails with one line naming the mesh, while the
// tool-written triangle still loads.
TEST_F(MeshTest, AStoredMeshIndexingPastItsVerticesFailsToLoad) {
    const Ptr<DataStream> file = DataStreamFactory::CreateFileStream(
        String(VH_TEST_DATA_DIR "/IndexPastVertices.d3dmesh"), eResourceAccess_Read, 2);
    ASSERT_TRUE(file);
    meshtest::ConsoleCapture console;
    D3DMesh mesh;
    EXPECT_EQ(ReadMesh(file, mesh), eMetaOpResultFailure);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("refused: index 65535 "), std::string::npos) << console.Lines()[0];
    EXPECT_NE(console.Lines()[0].find("not below the 24 vertices"), std::string::npos) << console.Lines()[0];

    const Ptr<DataStream> triangle =
        DataStreamFactory::CreateFileStream(String(VH_TEST_DATA_DIR "/Triangle.d3dmesh"), eResourceAccess_Read, 2);
    ASSERT_TRUE(triangle);
    D3DMesh sound;
    EXPECT_EQ(ReadMesh(triangle, sound), eMetaOpResultSuccess);
}

// CPU-skinning data that the skinning job could not walk safely is refused at load, naming the mesh and the
// field; sound data loads.
TEST_F(MeshTest, UnsafeCPUSkinningDataFailsTheLoad) {
    const std::function<void(ZqMeshCPUSkinningData&)> damage[] = {
        [](ZqMeshCPUSkinningData&) {},
        [](ZqMeshCPUSkinningData& c) { c.mEntries[0].mBoneCount = 5; },
        [](ZqMeshCPUSkinningData& c) { c.mEntries[0].mBoneIndices[1] = 2; },
        [](ZqMeshCPUSkinningData& c) { c.mEntries[0].mNumVerts = 4; },
        [](ZqMeshCPUSkinningData& c) { c.mVertexSize = 20; },
        [](ZqMeshCPUSkinningData& c) { c.mWeightFormat = 9; },
    };
    const char* fields[] = {"", "bone count", "bone index", "vertex count", "vertex size", "vertex format"};
    for (size_t i = 0; i < std::size(damage); ++i) {
        D3DMesh written;
        MinimalMesh(written);
        ZqMeshData& d = written.mMeshData;
        d.mBonePalettes.Push_Back()->SetSize(2);
        d.mFlags |= ZqMeshData::kFlagCPUSkinning;
        d.mpCPUSkinningData = new ZqMeshCPUSkinningData();
        ZqMeshCPUSkinningData& c = *d.mpCPUSkinningData;
        ZqMeshCPUSkinningEntry* entry = c.mEntries.Push_Back();
        entry->mNumVerts = 3;
        entry->mBoneCount = 2;
        entry->mBoneIndices[1] = 1;
        c.mPositionFormat = 2;
        c.mWeightFormat = 3;
        c.mVertexSize = 28;
        const std::vector<uint8_t> bytes(28 * 3, 0);
        c.mData.SetData(int32_t(bytes.size()), bytes.data(), 16);
        damage[i](c);
        meshtest::ConsoleCapture console;
        D3DMesh read;
        const MetaOpResult result = ReadMesh(WriteMesh(written), read);
        if (i == 0) {
            EXPECT_EQ(result, eMetaOpResultSuccess);
            continue;
        }
        EXPECT_EQ(result, eMetaOpResultFailure) << fields[i];
        ASSERT_EQ(console.Lines().size(), 1u) << fields[i];
        EXPECT_NE(console.Lines()[0].find("tri"), std::string::npos) << console.Lines()[0];
        EXPECT_NE(console.Lines()[0].find(fields[i]), std::string::npos) << console.Lines()[0];
    }
}

TEST_F(MeshTest, EmbeddedResourcesTakeUniqueNamesAndOnlyResourceTypes) {
    D3DMesh written;
    written.mName = "holder";
    const MetaClassDescription* setType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    HandleObjectInfoCache& cache = *HandleObjectInfoCache::smSingleton;
    Set<HandleBase> resources;
    for (const char* name : {"a", "b", "c"}) resources.insert(cache.AddUnbackedObject(setType->New(), setType, true, Symbol(name)));
    written._SetInternalResources(resources);
    const Ptr<DataStream> stored = Write([&](MetaStream& s) {
        EXPECT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, nullptr, &s), eMetaOpResultSuccess);
    });
    written.FreeResources();

    // The same three sets under one name, then an entry of a type without files and one nothing registers.
    const Ptr<DataStream> file = Write([&](MetaStream& s) {
        s.BeginBlock();
        String name("holder");
        s.serialize_String(name);
        s.EndBlock();
        int32_t version = 25;
        s.serialize_int32(version);
        bool tool = false;
        s.serialize_bool(tool);
        int32_t count = 5;
        s.serialize_int32(count);
        for (int i = 0; i < 5; ++i) {
            Symbol entry("N");
            unsigned long long hash = setType->mHash;
            if (i == 1) hash = MetaClassDescription_Typed<Symbol>::GetMetaClassDescription()->mHash;
            if (i == 3) hash = 0x1234;
            s.serialize_Symbol(entry);
            s.serialize_uint64(hash);
            s.BeginBlock();
            PropertySet set;
            if (i == 1) {
                Symbol value;
                s.serialize_Symbol(value);
            } else {
                PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &s);
            }
            s.EndBlock();
        }
        uint32_t legacy = 0;
        s.serialize_uint32(legacy);
        ZqMeshData empty;
        s.BeginBlock();
        EXPECT_EQ(empty.SerializeAsync(s), 1);
        s.EndBlock();
    });
    (void)stored;
    D3DMesh read;
    ASSERT_EQ(ReadMesh(file, read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mInternalResources.GetSize(), 3);
    EXPECT_EQ(read.mInternalResources[0].GetObjectName(), Symbol("N"));
    EXPECT_EQ(read.mInternalResources[1].GetObjectName(), Symbol("N1"));
    EXPECT_EQ(read.mInternalResources[2].GetObjectName(), Symbol("N11"));
}

TEST_F(MeshTest, TexCoordTransformsStoreOnlyTheSlotsThatAreNotIdentity) {
    ZqMeshData data;
    const Ptr<DataStream> identity = Write([&](MetaStream& s) { EXPECT_EQ(data.SerializeAsync(s), 1); });
    data.mTexCoordTransforms[2].mScale = Vector2(2.0f, 1.0f);
    const Ptr<DataStream> scaled = Write([&](MetaStream& s) { EXPECT_EQ(data.SerializeAsync(s), 1); });
    // The scaled stream is the identity stream with (slot 2, 2, 1, 0, 0) in place of nothing after the count.
    EXPECT_EQ(scaled->GetSize(), identity->GetSize() + 20);
    ZqMeshData read;
    MetaStream in;
    ASSERT_TRUE(in.Attach(scaled, eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(read.SerializeAsync(in), 1);
    EXPECT_EQ(read.mTexCoordTransforms[2].mScale.x, 2.0f);
    EXPECT_EQ(read.mTexCoordTransforms[2].mScale.y, 1.0f);
    EXPECT_TRUE(read.mTexCoordTransforms[0].IsIdentity());
}

TEST_F(MeshTest, BatchFeaturesLevelsBonesAndKeys) {
    const struct {
        int32_t mLight, mShadow;
        uint32_t mUsage, mFeatures;
    } cases[] = {{-1, 3, 0, 0}, {5, -1, 0, 0x8}, {5, 3, 0, 0x18}, {-1, -1, 0x2, 0}, {-1, -1, 0x3, 0x6}, {5, 3, 0x1, 0x1A}};
    for (const auto& c : cases) {
        ZqMeshBatch batch;
        batch.mTextureIndices.mIndex[0] = c.mLight;
        batch.mTextureIndices.mIndex[1] = c.mShadow;
        batch.mBatchUsage = c.mUsage;
        ZqMeshUtil::UpdateBatchFeatures(batch);
        EXPECT_EQ(batch.mBatchFeatures, c.mFeatures) << c.mLight << " " << c.mShadow << " " << c.mUsage;
    }

    ZqMeshData data;
    EXPECT_EQ(ZqMeshUtil::GetLODIndex(data, 10.0f), 0);
    for (float threshold : {0.0f, 100.0f, 10.0f}) data.mLODs.Push_Back()->mPixelSize = threshold;
    const struct {
        float mSize;
        int mLevel;
    } levels[] = {{150, 0}, {100, 1}, {50, 1}, {10, 2}, {5, 2}};
    for (const auto& l : levels) EXPECT_EQ(ZqMeshUtil::GetLODIndex(data, l.mSize), l.mLevel) << l.mSize;

    EXPECT_EQ(D3DMesh::GetMaxBonesPerPalette(ePlatform_iPhone), 28);
    EXPECT_EQ(D3DMesh::GetMaxBonesPerPalette(ePlatform_Android), 28);
    EXPECT_EQ(D3DMesh::GetMaxBonesPerPalette(PlatformType(6)), 64);
    EXPECT_EQ(ZqMeshUtil::GetFullAttributeName(Symbol("Body"), "Visible"), Symbol("body - visible"));
}

// A free callback that records the mesh data's level count when called.
struct FreeProbe {
    int mCalls = 0;
    int mLevelsSeen = -1;
    void OnFree(D3DMesh& mesh) {
        ++mCalls;
        mLevelsSeen = mesh.mMeshData.mLODs.GetSize();
    }
};

TEST_F(MeshTest, FreeCallbacksRunOnceBeforeTheDataGoes) {
    D3DMesh mesh;
    mesh.mMeshData.mLODs.Push_Back();
    FreeProbe probe;
    mesh.mFreeResourcesCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<FreeProbe, void(D3DMesh&)>(&probe, &FreeProbe::OnFree));
    mesh.FreeResources();
    mesh.FreeResources();
    EXPECT_EQ(probe.mCalls, 1);
    EXPECT_EQ(probe.mLevelsSeen, 1);
    EXPECT_EQ(mesh.mMeshData.mLODs.GetSize(), 0);
}

}  // namespace

namespace {

// The fixtures the content tool writes (vhpack mesh, vhpack material) read back through the engine.
TEST_F(MeshTest, ToolWrittenTriangleAndMaterialRead) {
    const Ptr<DataStream> meshFile =
        DataStreamFactory::CreateFileStream(String(VH_TEST_DATA_DIR "/Triangle.d3dmesh"), eResourceAccess_Read, 2);
    ASSERT_TRUE(meshFile);
    D3DMesh mesh;
    ASSERT_EQ(ReadMesh(meshFile, mesh), eMetaOpResultSuccess);
    EXPECT_EQ(mesh.mName, String("Triangle"));
    ASSERT_EQ(mesh.mMeshData.mMaterials.GetSize(), 1);
    EXPECT_EQ(mesh.mMeshData.mMaterials[0].mhMaterial.GetObjectName(), Symbol("Triangle.prop"));
    ASSERT_EQ(mesh.mMeshData.mVertexStates.GetSize(), 1);
    EXPECT_EQ(ZqMeshUtil::GetVertexCount(*mesh.mMeshData.mVertexStates[0]), 3u);

    const Ptr<DataStream> materialFile =
        DataStreamFactory::CreateFileStream(String(VH_TEST_DATA_DIR "/Triangle.prop"), eResourceAccess_Read, 2);
    ASSERT_TRUE(materialFile);
    // A set reads only values of registered types; the engine's start-up registers them all.
    MetaClassDescription_Typed<ZqMaterialData>::GetMetaClassDescription();
    MetaClassDescription_Typed<BlendMode>::GetMetaClassDescription();
    MetaClassDescription_Typed<Handle<ZqTexture>>::GetMetaClassDescription();
    MetaClassDescription_Typed<EnumZqMaterialLightModelType>::GetMetaClassDescription();
    MetaStream in;
    ASSERT_TRUE(in.Attach(materialFile, eMetaStream_Read, MetaStreamParams()));
    PropertySet set;
    ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    const ZqMaterialData* data = ZqMaterialUtil::GetLocalData(set);
    ASSERT_NE(data, nullptr);
    for (const ZqMaterialCompiledData& record : data->mCompiledData) {
        ASSERT_EQ(record.mTextures.GetSize(), 1);
        EXPECT_EQ(record.mTextures[0].mTextureName, Symbol("TwoByTwo.d3dtx"));
        EXPECT_EQ(record.mMaterialPasses.mWords[0], 0x15u);  // the main, G-buffer and shadow-map passes
    }
    EXPECT_EQ(ZqMaterialUtil::GetBlendMode(set), 0);
    bool visible = false;  // material instances draw only while their material says so
    EXPECT_TRUE(set.GetKeyValue<bool>(ZqMaterialUtil::kPropKeyVisible, visible) && visible);
}

}  // namespace
