// Reads arbitrary bytes as a stored mesh file (a meta stream); whatever reads is drawn by a mesh object of an agent: the object
// prepares its records, textures and materials from it and submits every record into two recording views
// (a scene view with the G-buffer, main, alpha and shadow passes, and a shadow-map view that tests the
// frustum). Damaged counts, batch indices, palettes and LODs must give pushes or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqMeshVertexFormat.h"
#include "render/ZqRenderStateBlock.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

struct MdWorld {
    Handle<PropertySet> mhKind;
    Camera mCamera;
    LinearHeap mHeap{1 << 20};
};
MdWorld* gMdWorld = nullptr;

void MdStop() {
    if (gMdWorld == nullptr) return;
    delete gMdWorld;
    gMdWorld = nullptr;
    StopObjectCache();
}

void MdStart() {
    StartPropertySetReading();
    ZqMeshUtil::Initialize();
    ZqRenderStateBlock::Initialize();
    ZqEffectUtil::Initialize();
    gMdWorld = new MdWorld;
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    gMdWorld->mhKind = Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("fuzz_kind.prop"), ResourceAddress::kCache), type->New(), type));
    // The material the seeds name, so that their batches find a material instance.
    const Handle<PropertySet> material(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("fuzz_material.prop")), type->New(), type));
    PropertySet& set = *material.GetObject();
    ZqMaterialData value;
    value.mMaterialName = Symbol("fuzz_material");
    set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);
    ZqMaterialData& installed = *ZqMaterialUtil::GetLocalData(set);
    installed.mpPropertySet = &set;
    ZqMaterialInternal::UpdateMaterialDataPropertyIndices(installed);
    std::atexit(&MdStop);
}

// Seeds: meshes of one LOD naming the cached material: two rigid batches (one far to the side), and two
// deformable ones whose second batch draws with a local-transform (billboard) or a bone palette.
void MdWriteSeeds(const char* folder) {
    for (int kind = 0; kind < 3; ++kind) {
        D3DMesh mesh;
        mesh.mName = "seed.d3dmesh";
        ZqMeshData& d = mesh.mMeshData;
        d.mPropertyKeyBase = Symbol("seed");
        d.mBoundingBox = BoundingBox(Vector3(-6, -1, -1), Vector3(6, 1, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 0, 0), 6.0f);
        d.mFlags = kind == 0 ? 0u : ZqMeshData::kFlagDeformable;
        d.mVertexCount = 24;
        Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
        const ZqMeshBufferFormatEntry position[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0}};
        ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 24, position, 1, eGFXPlatformUsage_Static,
                                                                eGFXPlatformVertexFrequency_Vertex, nullptr);
        std::memset(ZqMeshUtil::AllocateBuffer(*vertices), 0, 24 * 12);
        state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(72, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
        auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
        for (int i = 0; i < 72; ++i) indices[i] = uint16_t(i % 24);
        d.mVertexStates.Push_Back(state);
        ZqMeshMaterial* m = d.mMaterials.Push_Back();
        m->mhMaterial = ResourceAddress(Symbol("fuzz_material.prop"));
        m->mBaseMaterialName = Symbol("fuzz_material");
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        for (int b = 0; b < 2; ++b) {
            ZqMeshBatch* batch = lod->mBatches.Push_Back();
            batch->mMaterialIndex = 0;
            batch->mNumPrimitives = 12;
            batch->mStartIndex = uint32_t(36 * b);
            batch->mMaxVertIndex = 23;
            batch->mBoundingSphere = Sphere(Vector3(b == 0 ? 5.0f : -5.0f, 0, 0), 1.0f);
            if (kind == 1 && b == 1) {
                batch->mBatchUsage = 0x1;  // deformed: drawn with its local transform
                batch->mLocalTransformIndex = 0;
            }
            if (kind == 2 && b == 1) {
                batch->mBatchUsage = 0x3;
                batch->mBonePaletteIndex = 0;
            }
            ZqMeshUtil::UpdateBatchFeatures(*batch);  // what reading a mesh does
        }
        if (kind == 1) {
            ZqMeshLocalTransformEntry entry;
            entry.mCameraFacingType = 1;
            d.mLocalTransformPalettes.Push_Back()->Push_Back(entry);
            d.mFlags |= 0x2;
        }
        if (kind == 2) {
            ZqMeshBonePaletteEntry bone;
            bone.mBoneName = Symbol("root");
            d.mBonePalettes.Push_Back()->Push_Back(bone);
        }
        WriteBothPhasesSeedFile(folder,
                                kind == 0   ? "rigid-two-batches"
                                : kind == 1 ? "billboard-palette"
                                            : "bone-palette",
                                mesh);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&MdStart, &MdWriteSeeds);
    static unsigned sInput = 0;
    const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
    auto* mesh = static_cast<D3DMesh*>(type->New());
    {
        MetaStream stream;
        bool read = AttachInput(stream, "fuzz.d3dmesh", data, size) &&
                    PerformMetaOperation(mesh, eMetaOpSerializeAsync, nullptr, &stream) ==
                        eMetaOpResultSuccess;
        if (read) read = PerformMetaOperation(mesh, eMetaOpSerializeMain, nullptr, &stream) == eMetaOpResultSuccess;
        stream.Close();
        if (!read) {
            type->Delete(mesh);
            return 0;
        }
    }
    const std::string name = "fuzz" + std::to_string(sInput++) + ".d3dmesh";
    mesh->mName = name.c_str();
    mesh->InitializePropertySet();
    HandleObjectInfo* info = nullptr;
    // A scene and an agent of this input only: both go before the input ends.
    auto scene = std::make_unique<Scene>();
    scene->mName = "FuzzRoom";
    scene->mbActive = true;
    Scene::msActiveSceneList.PushBack(scene.get());
    Ptr<Agent> agent = scene->CreateAgent("Statue", gMdWorld->mhKind);
    {
        const Handle<D3DMesh> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), mesh, type));
        info = handle.GetHandleObjectInfo();
        RenderObject_Mesh object{Ptr<Scene>(scene.get())};
        object.SetAgent(agent);
        object.mhMesh = handle;
        object.mbPreparedToDraw = false;
        object.PrepareToDraw();
        // Every material drawable, so that batches reach their pushes.
        for (ZqMaterialInstance& material : object.mMaterialInstances) material.mFlags |= 0x1 | 0x10;
        object.mbCastShadows = true;

        gMdWorld->mHeap.FreeAll();
        RenderFrameUpdateList list(gMdWorld->mHeap, 3);
        RenderFrame frame(gMdWorld->mHeap, 3, list);
        ZqRenderTargetContext targets(gMdWorld->mHeap);
        RenderObject_Mesh::SceneViewContext views[2];
        for (int v = 0; v < 2; ++v) {
            RenderViewParams params;
            params.mpCamera = &gMdWorld->mCamera;
            RenderSceneView* view = frame.PushView(*frame.AllocateEmptyScene(), params);
            view->mSceneViewKind = v;
            for (int pass : {0, 3, 4, 5, 11}) {
                RenderPassParams p;
                p.mPass = ZqRenderPass(pass);
                p.mbRenderToDevice = true;
                view->PushPass(p, targets);
            }
            views[v].mpView = view;
            views[v].mDepth = 4.0f;
        }
        views[1].mbFrustumTested = true;
        views[1].mFrustum.mPlanes[0].mNormal = Vector3(1, 0, 0);
        RenderParameters params;
        params.mpFrame = &frame;
        params.mFrameIndex = 3;
        ZqMeshPixelSizeParams pixels;
        RenderObject_Mesh::FrameContext frameContext;
        for (int i = 0; i < object.mMeshInstanceList.GetSize(); ++i)
            object._RenderMeshInstance(params, "", object.mMeshInstanceList[i], frameContext, views, 2, nullptr, pixels);
    }
    Agent::FreeAgent(agent);
    Scene::ShutdownAll();
    scene.reset();
    // The mesh leaves the cache once nothing refers to it.
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemoveCached, info);
    return 0;
}
