// Mesh object records (defaults, copies of records in use, descriptions) and their set-up from meshes held
// by the object cache: one record per distinct mesh, parameter tables per batch, own vertex states, bounds,
// deletion of a drawn mesh, skeleton mapping and the queries.
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "../support/SkeletonSupport.h"
#include "animation/AnimationMixer.h"
#include "effects/ZqMaterialInstance.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaOperations.h"
#include "render/RenderUtility.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqGFXResource.h"
#include "foundation/memory/LinearHeap.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqMeshBuffer.h"

namespace {

// ---- Records

std::vector<std::string> MemberNames(const MetaClassDescription* d) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
    return names;
}

// The parameter tables are laid out from the effect parameter rows.
class MeshRecords : public ::testing::Test {
protected:
    void SetUp() override { ZqEffectParameterUtil::Initialize(); }
    void TearDown() override { ZqEffectParameterUtil::Shutdown(); }
};

TEST_F(MeshRecords, DefaultsAndDescriptions) {
    TriangleSetInstance set;
    EXPECT_TRUE(set.mEffectFeatures == ZqEffectDynamicFeatures());
    EXPECT_EQ(set.mParameterCacheRef, -1);
    EXPECT_EQ(std::memcmp(&set.mRenderState, &ZqRenderStateBlock::kDefault, sizeof(ZqRenderStateBlock)), 0);
    for (const ZqEffectCacheRef& effect : set.mEffects) EXPECT_FALSE(effect);
    EXPECT_EQ(set.mLightGroupInstanceIndex, -1);
    EXPECT_EQ(set.mDirtyFlags, 1023u);
    EXPECT_EQ(set.mParameterGroup.GetParameterCount(), 0);

    MeshInstance instance;
    EXPECT_TRUE(instance.mbVisible);
    EXPECT_FALSE(instance.mbDeformable || instance.mbInitialized);
    EXPECT_EQ(instance.mBoundingSphere.mRadius, 0.0f);
    EXPECT_TRUE(instance.mhD3DMesh.IsEmpty() && instance.mhSceneProperties.IsEmpty());
    EXPECT_EQ(instance.mCPUSkinning.mpOutputBuffer.get(), nullptr);

    TextureInstance texture;
    EXPECT_EQ(texture.mTextureType, -1);
    EXPECT_EQ(texture.mpOwner, nullptr);
    EXPECT_EQ(texture.mpTexture, nullptr);
    EXPECT_EQ(texture.mMaxObjAreaPerUVArea, 0.0f);
    texture.mpTexture = reinterpret_cast<ZqTexture*>(&texture);  // a cached texture, never dereferenced here
    texture.mTextureType = 1;
    TextureInstance copy(texture), assigned;
    assigned = texture;
    EXPECT_EQ(copy.mpTexture, nullptr);
    EXPECT_EQ(assigned.mpTexture, nullptr);
    EXPECT_EQ(assigned.mTextureType, 1);
    texture.mpTexture = nullptr;  // not a texture: its destructor must not let go of it

    const std::vector<std::string> eight = {"mhD3DMesh", "mhSceneProperties", "mBoundingSphere", "mBoundingBox",
                                            "mLODs", "mVertexAnimationInstances", "mbDeformable", "mbVisible"};
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<MeshInstance>::GetMetaClassDescription()), eight);
    const MetaClassDescription* others[] = {
        MetaClassDescription_Typed<MeshLODInstance>::GetMetaClassDescription(),
        MetaClassDescription_Typed<TriangleSetInstance>::GetMetaClassDescription(),
        MetaClassDescription_Typed<MeshVertexStateInstance>::GetMetaClassDescription(),
        MetaClassDescription_Typed<BonePaletteInstance>::GetMetaClassDescription(),
        MetaClassDescription_Typed<VertexAnimationInstance>::GetMetaClassDescription(),
        MetaClassDescription_Typed<TextureInstance>::GetMetaClassDescription()};
    for (const MetaClassDescription* d : others) EXPECT_TRUE(MemberNames(d).empty()) << d->mpTypeName;
    EXPECT_STREQ(MetaClassDescription_Typed<MeshInstance>::GetMetaClassDescription()->mpTypeName,
                 "RenderObject_Mesh::MeshInstance");
}

int gMixersDeleted = 0;
struct CountedMixer : AnimationMixer<float> {
    ~CountedMixer() override { ++gMixersDeleted; }
};

TEST_F(MeshRecords, MixersHaveOneOwnerAndDieWithIt) {
    gMixersDeleted = 0;
    {
        VertexAnimationInstance owner;
        owner.mpMixer = new CountedMixer();
        owner.mpSecondMixer = new CountedMixer();
        VertexAnimationInstance copy(owner);
        EXPECT_EQ(copy.mpMixer, nullptr);
        EXPECT_EQ(copy.mpSecondMixer, nullptr);
        VertexAnimationInstance moved(std::move(owner));  // hands them over
        EXPECT_EQ(owner.mpMixer, nullptr);
        EXPECT_NE(moved.mpSecondMixer, nullptr);
        EXPECT_EQ(gMixersDeleted, 0);
    }
    EXPECT_EQ(gMixersDeleted, 2);
}

TEST_F(MeshRecords, ACopiedLODPointsItsGroupsIntoItsOwnStorage) {
    MeshLODInstance lod;
    lod.mTriangleSets.SetSize(2);
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferBatch);
    types.Set(eEffectParameter_BufferLights);
    ZqEffectParameterGroupHeader header;
    const uint32_t bytes = ZqEffectParameterGroup::InitializeHeader(header, types);
    ASSERT_TRUE(lod.mParameterStorage.SetData(int32_t(bytes * 2), nullptr, 16));
    for (int i = 0; i < 2; ++i) lod.mTriangleSets[i].mParameterGroup.Initialize(lod.mParameterStorage.mpData + i * bytes, header);
    lod.mTriangleSets[1].mParameterCacheRef = 7;

    MeshLODInstance copy(lod);
    MeshLODInstance assigned;
    assigned = lod;
    for (const MeshLODInstance* c : {&copy, &assigned}) {
        ASSERT_NE(c->mParameterStorage.mpData, lod.mParameterStorage.mpData);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(c->mTriangleSets[i].mParameterGroup.GetEntries()),
                      c->mParameterStorage.mpData + i * bytes);
            EXPECT_EQ(c->mTriangleSets[i].mParameterGroup.GetParameterCount(), 2);
        }
        EXPECT_EQ(c->mTriangleSets[1].mParameterCacheRef, -1);  // the cache entry stays the source's
    }
    lod.mParameterStorage.Clear();  // the copies read only their own blocks from here on (ASan)
    EXPECT_GE(copy.mTriangleSets[1].mParameterGroup.GetIndexForParameter(eEffectParameter_BufferLights), 0);
}

// A moved LOD keeps its sets' parameter-cache references (counted once: the source holds none afterwards);
// an LOD moved over lets its own go back to the cache.
TEST_F(MeshRecords, AMovedLODTakesItsCacheReferencesAlong) {
    ZqGFXResourceUtil::Initialize();
    ZqEffectParameterCache::Initialize();
    ZqEffectParameterCache* cache = ZqEffectParameterCache::Get();
    ASSERT_NE(cache, nullptr);
    LinearHeap heap(0x40000);
    heap.PushContext();
    auto list = std::make_unique<RenderFrameUpdateList>(heap, 1);
    auto count = [cache](ZqEffectParameterCacheRef ref) {
        return cache->GetBatchCache()
            .mPagesById[size_t(ZqEffectParameterCache::RefPage(ref))]
            ->mRefCount[ZqEffectParameterCache::RefSlot(ref)];
    };
    auto makeLOD = [&](float alphaRef) {
        MeshLODInstance lod;
        lod.mTriangleSets.SetSize(2);
        ZqEffectParameterTypes types;
        types.Set(eEffectParameter_BufferBatch);
        ZqEffectParameterGroupHeader header;
        const uint32_t bytes = ZqEffectParameterGroup::InitializeHeader(header, types);
        EXPECT_TRUE(lod.mParameterStorage.SetData(int32_t(bytes * 2), nullptr, 16));
        for (int i = 0; i < 2; ++i) {
            TriangleSetInstance& set = lod.mTriangleSets[i];
            set.mParameterGroup.Initialize(lod.mParameterStorage.mpData + i * bytes, header);
            ZqEffectBatchParams params;
            params.mAlphaRef = alphaRef + float(i);
            cache->SetBatchParameters(set.mParameterCacheRef, set.mParameterGroup, *list, params);
        }
        return lod;
    };
    MeshLODInstance source = makeLOD(0.25f);
    const ZqEffectParameterCacheRef first = source.mTriangleSets[0].mParameterCacheRef;
    const ZqEffectParameterCacheRef second = source.mTriangleSets[1].mParameterCacheRef;
    ASSERT_NE(first, kEffectParameterCacheRefNone);
    ASSERT_NE(second, kEffectParameterCacheRefNone);

    MeshLODInstance moved(std::move(source));
    ASSERT_EQ(moved.mTriangleSets.GetSize(), 2);
    EXPECT_EQ(moved.mTriangleSets[0].mParameterCacheRef, first);
    EXPECT_EQ(moved.mTriangleSets[1].mParameterCacheRef, second);
    EXPECT_EQ(source.mTriangleSets.GetSize(), 0);

    MeshLODInstance target = makeLOD(0.5f);
    const ZqEffectParameterCacheRef replaced = target.mTriangleSets[0].mParameterCacheRef;
    ASSERT_EQ(count(replaced), 1);
    target = std::move(moved);
    EXPECT_EQ(target.mTriangleSets[0].mParameterCacheRef, first);
    EXPECT_EQ(target.mTriangleSets[1].mParameterCacheRef, second);
    EXPECT_EQ(moved.mTriangleSets.GetSize(), 0);
    EXPECT_EQ(count(replaced), 0);
    EXPECT_EQ(count(first), 1);
    for (int i = 0; i < 2; ++i) cache->ReleaseBatchReference(target.mTriangleSets[i].mParameterCacheRef);
    list.reset();
    heap.PopContext();
    ZqEffectParameterCache::Shutdown();
    ZqGFXResourceUtil::Shutdown();
}

// ---- Set-up, over a scene with an agent and meshes in the object cache

constexpr uint32_t kColor0 = 1u << 20, kColor1 = 1u << 21;

class MeshSetup : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        ZqEffectParameterUtil::Initialize();
        mpScene = MakeScene("Room");
        mAgent = mpScene->CreateAgent("Statue", Cached("statue_kind.prop"));
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mAgent);
    }
    void TearDown() override {
        delete mpObject;
        for (Ptr<ZqMeshVertexState>& state : RenderUtility::mData.mVertexStates) state = nullptr;
        mAgent = nullptr;
        SceneFixture::TearDown();
        ZqEffectParameterUtil::Shutdown();
        ZqMeshUtil::Shutdown();
    }

    static Ptr<ZqMeshVertexState> StateWith(GFXPlatformVertexAttribute attribute, int32_t index) {
        Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
        const ZqMeshBufferFormatEntry entry[] = {{eGFXPlatformVertexFormat_Float3, attribute, index}};
        ZqMeshUtil::CreateVertexBuffer(*state, 3, entry, 1, eGFXPlatformUsage_Static,
                                       eGFXPlatformVertexFrequency_Vertex, nullptr);
        return state;
    }

    // A mesh of 2 LODs x 3 batches (LOD 0 batch 1 with a light map, batch 2 with both maps), one vertex
    // state, in the cache under "<name>.d3dmesh".
    Handle<D3DMesh> CacheMesh(const char* name, uint32_t streams = 0, float x = 1.0f) {
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        mesh->mName = String(name) + ".d3dmesh";
        ZqMeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol(name);
        d.mVertexStreams.mWords[0] = streams;
        d.mBoundingBox = BoundingBox(Vector3(-x, 0, 0), Vector3(x, 2, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 1, 0), 2.0f * x);
        d.mFlags = ZqMeshData::kFlagDeformable;
        d.mVertexStates.Push_Back(StateWith(eGFXPlatformAttribute_Position, 0));
        for (int l = 0; l < 2; ++l) {
            ZqMeshLOD* lod = d.mLODs.Push_Back();
            for (int b = 0; b < 3; ++b) lod->mBatches.Push_Back();
        }
        d.mLODs[0].mBatches[1].mTextureIndices.mIndex[0] = 0;
        d.mLODs[0].mBatches[2].mTextureIndices.mIndex[0] = 0;
        d.mLODs[0].mBatches[2].mTextureIndices.mIndex[1] = 1;
        mesh->InitializePropertySet();
        return Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol((std::string(name) + ".d3dmesh").c_str()), ResourceAddress::kCache), mesh, type));
    }
    void Draw(const Handle<D3DMesh>& mesh, std::initializer_list<Handle<D3DMesh>> list = {}) {
        mpObject->mhMesh = mesh;
        mpObject->mMeshList.Clear(0);
        for (const Handle<D3DMesh>& h : list) mpObject->mMeshList.Push_Back(h);
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mAgent;
    RenderObject_Mesh* mpObject = nullptr;
};

TEST_F(MeshSetup, OneInitialisedRecordPerDistinctMeshWithItsTables) {
    Handle<D3DMesh> a = CacheMesh("a"), b = CacheMesh("b", 0, 3.0f);
    Draw(a, {b, a, b});
    ASSERT_EQ(mpObject->mMeshInstanceList.GetSize(), 2);
    const MeshInstance& r = mpObject->mMeshInstanceList[0];
    EXPECT_TRUE(r.mhD3DMesh.EqualTo(a));
    EXPECT_TRUE(mpObject->mMeshInstanceList[1].mhD3DMesh.EqualTo(b));
    EXPECT_TRUE(r.mbInitialized && r.mbDeformable && r.mbVisible);
    EXPECT_TRUE(mpObject->mbDeformable);
    EXPECT_EQ(mpObject->mBoundingBox.mMin, Vector3(-3, 0, 0));
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMax, Vector3(3, 2, 1));
    EXPECT_TRUE(mpObject->GetMesh().EqualTo(a));

    // Per batch the tables {4, 5}, plus 17 and 18 for the maps it names, all in the LOD's one block.
    ASSERT_EQ(r.mLODs.GetSize(), 2);
    const MeshLODInstance& lod = r.mLODs[0];
    ASSERT_EQ(lod.mTriangleSets.GetSize(), 3);
    const int counts[3] = {2, 3, 4};
    const uint8_t* block = lod.mParameterStorage.mpData;
    for (int i = 0; i < 3; ++i) {
        const ZqEffectParameterGroup& g = lod.mTriangleSets[i].mParameterGroup;
        EXPECT_EQ(g.GetParameterCount(), counts[i]) << i;
        const auto* at = reinterpret_cast<const uint8_t*>(g.GetEntries());
        EXPECT_TRUE(at >= block && at < block + lod.mParameterStorage.mDataSize) << i;
        EXPECT_GE(g.GetIndexForParameter(eEffectParameter_BufferBatch), 0);
        EXPECT_EQ(g.GetIndexForParameter(ZqEffectParameterType(18)) >= 0, i == 2);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // LOD 1: three batches of one kind, each with its own table, one after another.
    const MeshLODInstance& plain = r.mLODs[1];
    const size_t each = size_t(plain.mParameterStorage.mDataSize) / 3;
    for (int i = 0; i < 3; ++i) {
        const ZqEffectParameterGroup& g = plain.mTriangleSets[i].mParameterGroup;
        EXPECT_EQ(g.GetParameterCount(), 2) << i;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(g.GetEntries()), plain.mParameterStorage.mpData + i * each) << i;
        EXPECT_EQ(g.GetParameterType(1), eEffectParameter_BufferLights) << i;
    }

    // The mesh's visibility key reaches its record; the visible-mesh query follows it.
    Set<Handle<D3DMesh>> meshes, visible;
    mAgent->GetAgentProps()->SetKeyValue<bool>(ZqMeshUtil::GetFullAttributeName(Symbol("b"), "Visible"), false);
    PropertySet::UpdatePropertyChanges();
    mpObject->GetMeshes(meshes);
    mpObject->GetVisibleMeshes(visible);
    EXPECT_EQ(meshes.size(), 2u);
    EXPECT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible.count(a), 1u);
}

TEST_F(MeshSetup, DefaultColourStreamsAreMergedWhereTheMeshHasNone) {
    RenderUtility::mData.mVertexStates[RenderUtility::eVertexArray_Color0] = StateWith(eGFXPlatformAttribute_Color, 0);
    RenderUtility::mData.mVertexStates[RenderUtility::eVertexArray_Color1] = StateWith(eGFXPlatformAttribute_Color, 1);
    const struct {
        uint32_t mStreams;
        bool mColor0, mColor1;
    } cases[] = {{0, true, true}, {kColor0, false, true}, {kColor1, true, false}, {kColor0 | kColor1, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        Handle<D3DMesh> mesh = CacheMesh(("colours" + std::to_string(n++)).c_str(), c.mStreams);
        Draw(mesh);
        ASSERT_EQ(mpObject->mMeshInstanceList.GetSize(), 1);
        const ZqMeshVertexState* own = mpObject->mMeshInstanceList[0].mVertexStates[0].mpVertexState.get();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, mesh->mMeshData.mVertexStates[0].get());  // the object's own copy
        EXPECT_EQ(ZqMeshUtil::GetAttributeIndex(*own, eGFXPlatformAttribute_Color, 0) >= 0, c.mColor0) << n;
        EXPECT_EQ(ZqMeshUtil::GetAttributeIndex(*own, eGFXPlatformAttribute_Color, 1) >= 0, c.mColor1) << n;
        EXPECT_LT(ZqMeshUtil::GetAttributeIndex(*mesh->mMeshData.mVertexStates[0], eGFXPlatformAttribute_Color, 0), 0);
    }
}

TEST_F(MeshSetup, NoRecordGivesTheEmptyBoundsAndNoMaterial) {
    Handle<D3DMesh> absent;
    absent = ResourceAddress(Symbol("absent.d3dmesh"));
    EXPECT_EQ(mpObject->GetMaterialInstanceFromMesh(absent, 0), nullptr);  // never prepared
    Draw(absent);
    EXPECT_EQ(mpObject->mMeshInstanceList.GetSize(), 0);
    EXPECT_TRUE(mpObject->GetMesh().IsEmpty());
    mpObject->_UpdateMeshInstanceData();
    EXPECT_EQ(mpObject->mBoundingBox.mMin.x, FLT_MAX);
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMax.z, -FLT_MAX);
    EXPECT_EQ(mpObject->mBoundingSphere.mRadius, 0.0f);
    EXPECT_FALSE(mpObject->mbDeformable);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x3ffu);
    EXPECT_EQ(mpObject->GetMaterialInstance(0), nullptr);
}

TEST_F(MeshSetup, MaterialQueriesAnswerNullOutsideTheInstances) {
    Handle<D3DMesh> mesh = CacheMesh("m");
    Draw(mesh);
    MeshInstance& r = mpObject->mMeshInstanceList[0];
    mpObject->mMaterialInstances.emplace_back();
    r.mMaterialInstanceIndices.Push_Back(0);
    r.mMaterialInstanceIndices.Push_Back(-1);
    r.mMaterialInstanceIndices.Push_Back(5);
    EXPECT_EQ(mpObject->GetNumMaterialInstances(), 1);
    EXPECT_EQ(mpObject->GetMaterialInstanceFromMesh(mesh, 0), &mpObject->mMaterialInstances[0]);
    for (int index : {1, 2, 3, -1}) EXPECT_EQ(mpObject->GetMaterialInstanceFromMesh(mesh, index), nullptr) << index;
    EXPECT_EQ(mpObject->GetMaterialInstance(1), nullptr);
    EXPECT_EQ(mpObject->GetMaterialInstance(-1), nullptr);
    r.mMaterialInstanceIndices.Clear(0);
    mpObject->mMaterialInstances.clear();
}

TEST_F(MeshSetup, DeletingTheDrawnMeshDuringItsCallbacksShutsTheRecordDown) {
    Handle<D3DMesh> mesh = CacheMesh("doomed"), other = CacheMesh("other");
    Draw(mesh);
    HandleObjectInfo* props = mesh->mhMeshProperties.GetHandleObjectInfo();
    const int locks = props->mLockCount;

    other->FreeResources();  // not drawn: nothing changes
    EXPECT_TRUE(mpObject->mbPreparedToDraw);
    mpObject->ClearRenderDirty();
    mesh->FreeResources();  // the object's handler removes itself while the list is being walked
    const MeshInstance& r = mpObject->mMeshInstanceList[0];
    EXPECT_FALSE(r.mbInitialized);
    EXPECT_EQ(r.mLODs.GetSize(), 0);
    EXPECT_EQ(r.mVertexStates.GetSize(), 0);
    EXPECT_TRUE(r.mhMeshProperties.IsEmpty());
    EXPECT_LE(props->mLockCount, locks - 1);  // the record's lock is gone (the mesh may drop its own)
    EXPECT_FALSE(mpObject->mbPreparedToDraw);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x3ffu);
    EXPECT_EQ(mesh->mFreeResourcesCallbacks.GetNumCallbacks(), 0);
}

TEST_F(MeshSetup, AMeshUnloadedByTheCacheShutsItsRecordDown) {
    Handle<D3DMesh> mesh = CacheMesh("unloaded");
    Draw(mesh);
    HandleObjectInfo* info = mesh.GetHandleObjectInfo();
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    ASSERT_TRUE(info->Unload());  // the cache forgets the mesh, then destroys it
    EXPECT_FALSE(mpObject->mMeshInstanceList[0].mbInitialized);
    EXPECT_FALSE(mpObject->mbPreparedToDraw);
}

TEST_F(MeshSetup, ARebuildReusesTheRecordArrayAndCopiesKeepTheirLocks) {
    Handle<D3DMesh> a = CacheMesh("a"), b = CacheMesh("b");
    Draw(a);
    const void* storage = mpObject->mMeshInstanceList.mpStorage;
    Draw(b);
    EXPECT_EQ(mpObject->mMeshInstanceList.mpStorage, storage);
    ASSERT_TRUE(mpObject->mMeshInstanceList[0].mhD3DMesh.EqualTo(b));
    EXPECT_EQ(a->mFreeResourcesCallbacks.GetNumCallbacks(), 0);
    EXPECT_EQ(b->mFreeResourcesCallbacks.GetNumCallbacks(), 1);

    // A copy of the record locks both property sets once more; assignment moves a target's locks.
    const MeshInstance& r = mpObject->mMeshInstanceList[0];
    HandleObjectInfo* scene = r.mhSceneProperties.GetHandleObjectInfo();
    HandleObjectInfo* mesh = r.mhMeshProperties.GetHandleObjectInfo();
    ASSERT_TRUE(scene != nullptr && mesh != nullptr);
    const int sceneLocks = scene->mLockCount, meshLocks = mesh->mLockCount;
    {
        MeshInstance copy(r);
        EXPECT_EQ(scene->mLockCount, sceneLocks + 1);
        EXPECT_EQ(mesh->mLockCount, meshLocks + 1);
        Handle<PropertySet> elsewhere = Cached("elsewhere.prop");
        copy.mhMeshProperties = elsewhere;
        EXPECT_EQ(mesh->mLockCount, meshLocks);
        EXPECT_EQ(elsewhere.GetHandleObjectInfo()->mLockCount, 1);
        copy = r;
        EXPECT_EQ(mesh->mLockCount, meshLocks + 1);
        EXPECT_EQ(elsewhere.GetHandleObjectInfo()->mLockCount, 0);
    }
    EXPECT_EQ(scene->mLockCount, sceneLocks);
    EXPECT_EQ(mesh->mLockCount, meshLocks);
}

TEST_F(MeshSetup, ScaleAndWorldBounds) {
    const struct {
        float mScale;
        Vector3 mAxis, mCombined;
        float mMax;
        bool mbUp;
    } cases[] = {{1, {1, 1, 1}, {1, 1, 1}, 1, false}, {0.5f, {1, -4, 1}, {0.5f, -2, 0.5f}, 2, true}};
    for (const auto& c : cases) {
        mpObject->mObjectScale = c.mScale;
        mpObject->mAxisScale = c.mAxis;
        mpObject->ClearRenderDirty();
        mpObject->_UpdateCombinedScale();
        EXPECT_EQ(mpObject->mCombinedScale, c.mCombined);
        EXPECT_EQ(mpObject->mMaxCombinedScale, c.mMax);
        EXPECT_EQ(mpObject->mbScaledUp, c.mbUp);
        EXPECT_EQ(mpObject->GetRenderDirty(), 0x1u);
    }

    Draw(CacheMesh("a"));  // box (-1, 0, 0) .. (1, 2, 1), sphere at (0, 1, 0) radius 2
    mAgent->GetNode()->mLocalXform.mTrans = Vector3(10, 0, 0);
    mAgent->GetNode()->Invalidate();
    mpObject->mObjectScale = 2.0f;
    mpObject->mAxisScale = Vector3(1, 1, 1);
    const Sphere world = mpObject->GetWorldBoundingSphere();
    EXPECT_EQ(world.mRadius, 2.0f);
    EXPECT_EQ(world.mCenter, Vector3(10, 1, 0));
    Vector3 center, corners[8];
    mpObject->GetWorldBoundingBoxCorners(center, corners);
    EXPECT_EQ(corners[0], Vector3(8, 0, 0));
    EXPECT_EQ(corners[1], Vector3(8, 0, 2));
    EXPECT_EQ(corners[6], Vector3(12, 4, 2));
    EXPECT_EQ(corners[7], Vector3(12, 4, 0));
    EXPECT_EQ(center, Vector3(10, 2, 1));
}

TEST_F(MeshSetup, BonesMapToSkeletonEntriesOnce) {
    Handle<D3DMesh> handle = CacheMesh("skinned");
    ZqMeshData& data = handle->mMeshData;
    data.mBonePalettes.SetSize(2);
    data.mBonePalettes[0].Push_Back()->mBoneName = Symbol("hip");
    data.mBonePalettes[0].Push_Back()->mBoneName = Symbol("tail");
    data.mBonePalettes[1].Push_Back()->mBoneName = Symbol("head");
    Draw(handle);
    MeshInstance& r = mpObject->mMeshInstanceList[0];

    Handle<Skeleton> unloaded;
    unloaded = ResourceAddress(Symbol("nowhere.skl"));
    mpObject->_ResolveSkeleton(r, unloaded);
    EXPECT_TRUE(r.mhResolvedSkeleton.IsEmpty());
    EXPECT_EQ(r.mBonePaletteInstances.GetSize(), 0);

    Handle<Skeleton> body = testsupport::CacheSkeleton("body.skl", {{"root", -1, {}}, {"hip", 0, {}}, {"head", 1, {}}});
    mpObject->_ResolveSkeleton(r, body);
    ASSERT_EQ(r.mBonePaletteInstances.GetSize(), 2);
    EXPECT_EQ(r.mBonePaletteInstances[0].mSkeletonEntries[0], 1);
    EXPECT_EQ(r.mBonePaletteInstances[0].mSkeletonEntries[1], -1);  // no such joint
    EXPECT_EQ(r.mBonePaletteInstances[1].mSkeletonEntries[0], 2);
    r.mBonePaletteInstances[1].mSkeletonEntries[0] = 99;
    mpObject->_ResolveSkeleton(r, body);  // the same skeleton: nothing
    EXPECT_EQ(r.mBonePaletteInstances[1].mSkeletonEntries[0], 99);
}

TEST_F(MeshSetup, DependenciesNameTheDrawnMeshes) {
    Handle<D3DMesh> a = CacheMesh("a"), b = CacheMesh("b");
    Draw(a, {b});
    DCArray<HandleBase> handles;
    EXPECT_EQ(PerformMetaOperation(mpObject, eMetaOpGetDependentResourceHandles, nullptr, &handles), eMetaOpResultSuccess);
    ASSERT_EQ(handles.GetSize(), 2);
    EXPECT_TRUE(handles[0].EqualTo(a));
    EXPECT_TRUE(handles[1].EqualTo(b));
    EXPECT_EQ(PerformMetaOperation(mpObject, eMetaOpPreloadDependantResources, nullptr, nullptr), eMetaOpResultSuccess);
}

}  // namespace
