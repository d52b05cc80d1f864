#include "mesh/RenderObject_Mesh.h"

#include <cmath>

#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/MemoryPools.h"
#include "mesh/D3DMesh.h"
#include "mesh/LightGroup.h"
#include "mesh/LightProbeData.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "render/RenderConfiguration.h"
#include "render/ZqEffectParameterBuffer.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "skeleton/SkeletonInstance.h"

GPool* const RenderObject_Mesh::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eRenderObject_Mesh);
static_assert(sizeof(RenderObject_Mesh) <= MemoryPools::kRenderObjectMeshBlockSize,
              "the RenderObject_Mesh pool's blocks must hold a mesh object");

namespace {

// Floats that compare equal are unchanged, and so is a value that is not a number.
bool RmSame(float stored, float value) { return stored == value || std::isnan(value); }
bool RmSame(const Color& a, const Color& b) {
    return RmSame(a.r, b.r) && RmSame(a.g, b.g) && RmSame(a.b, b.b) && RmSame(a.a, b.a);
}

// One callback of a member function of the object on the agent's set.
template <class Arg>
void RmBind(PropertySet* props, RenderObject_Mesh* mesh, const Symbol& key, void (RenderObject_Mesh::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<RenderObject_Mesh, void(Arg)>(mesh, setter), true);
}

// One callback of a member function of the RenderObjectInterface part, reporting the mesh as its object.
template <class Arg>
void RmBindBase(PropertySet* props, RenderObject_Mesh* mesh, const Symbol& key,
                void (RenderObjectInterface::*setter)(Arg)) {
    props->AddCallbackBase(key,
                           new MethodComplexImpl<RenderObjectInterface, void(Arg)>(
                               static_cast<RenderObjectInterface*>(mesh), static_cast<void*>(mesh), setter),
                           true);
}

LightGroup* RmSceneGroup(Scene* scene, const Symbol& name) {
    if (scene == nullptr) return nullptr;
    return dynamic_cast<LightGroup*>(scene->GetLightGroup(name, false));
}

}  // namespace

// --- Small value types ---

void EnumMeshDebugRenderType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eMeshRender_Solid", 1}, {"eMeshRender_Wirefame", 2}};
    RegisterEnumWrapper<EnumMeshDebugRenderType>(d, kValues);
}

LegacyTextureAnimatedValues::LegacyTextureAnimatedValues() {
    for (float& v : mTransformValues) v = 0.0f;
    mTransformValues[2] = 1.0f;
    mTransformValues[3] = 1.0f;
}

void LegacyTextureAnimatedValues::DeleteMixers() {
    for (Ptr<AnimationMixerBase>& mixer : mTransformMixers) {
        delete mixer.get();
        mixer = nullptr;
    }
    delete mTextureMixer.get();
    mTextureMixer = nullptr;
    delete mVisibleMixer.get();
    mVisibleMixer = nullptr;
}

void LegacyTextureAnimatedValues::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LegacyTextureAnimatedValues>(d, {});
    MetaClassDescription_Typed<DCArray<LegacyTextureAnimatedValues>>::GetMetaClassDescription();
}

// --- Memory ---

void* RenderObject_Mesh::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "RenderObject_Mesh");
}

void RenderObject_Mesh::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

// --- Life cycle ---

RenderObject_Mesh::RenderObject_Mesh(Ptr<Scene> scene)
    : RenderObjectInterface(std::move(scene), eRenderObjectCategory_Mesh, eRenderObjectPriority_Default) {}

RenderObject_Mesh::~RenderObject_Mesh() {
    if (mpLightProbeState != nullptr) {
        LightProbeState* state = mpLightProbeState;
        mpLightProbeState = nullptr;
        delete state;
    }
    _ShutdownLegacyTextureAnimation();
    _ShutdownTextureInstances();
    _ShutdownMaterialInstances();
    _ShutdownLightGroups();
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) _ShutdownMeshInstance(mMeshInstanceList[i]);
    mMeshInstanceList.Clear(0);
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(static_cast<void*>(this), Symbol());
    }
    // The scene's auto-focus set must not keep the object once it is gone.
    if (Scene* scene = GetScene()) scene->SetMeshAutoFocusEnable(&mAutoFocus, false);
}

void RenderObject_Mesh::_ShutdownLegacyTextureAnimation() {
    for (int i = 0; i < mLegacyTextureAnimations.GetSize(); ++i) mLegacyTextureAnimations[i].DeleteMixers();
}

void RenderObject_Mesh::_ShutdownTextureInstances() {
    Handle<PropertySet> agentProps;
    if (mpAgent) agentProps = mpAgent->mhAgentProps;
    for (int i = 0; i < mTextureInstances.GetSize(); ++i) mTextureInstances[i].Shutdown(agentProps);
    mTextureInstances.Clear(0);
}

void RenderObject_Mesh::_ShutdownMaterialInstances() {
    Handle<PropertySet> sceneProps;
    if (mpAgent) sceneProps = mpAgent->FindTopmostSceneProperties();
    for (ZqMaterialInstance& instance : mMaterialInstances) ZqMaterialUtil::ShutdownInstance(instance);
    if (PropertySet* scene = sceneProps.GetObject())
        for (const Handle<PropertySet>& set : mMaterialPropertySets) scene->RemoveParent(set, PropertySet::eKeepLocalKeys, false);
    mMaterialInstances.clear();
    mMaterialPropertySets.clear();
}

void RenderObject_Mesh::_ShutdownLightGroups() {
    if (LightGroup* group = mpShadowReceiveLightGroup.get()) group->RemoveRenderObject(eLightGroupMesh_ShadowReceive, this);
    mpShadowReceiveLightGroup.reset();
    if (LightGroup* group = mpShadowCastLightGroup.get()) group->RemoveRenderObject(eLightGroupMesh_ShadowCast, this);
    mpShadowCastLightGroup.reset();
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) {
        LightGroupInstance& instance = mLightGroupInstances[i];
        LightGroup* group = instance.mpLightGroup;
        if (group == nullptr) {
            group = RmSceneGroup(GetScene(), instance.mGroupName);
            instance.SetLightGroup(group);
        }
        if (group != nullptr) group->RemoveRenderObject(eLightGroupMesh_Lit, this);
        instance._RemoveFromLightGroup();
    }
    mLightGroupInstances.Clear(0);
}

void RenderObject_Mesh::_ShutdownMeshInstance(MeshInstance& instance) {
    if (instance.mhD3DMesh.Loaded()) {
        if (D3DMesh* mesh = instance.mhD3DMesh.GetObject()) {
            MethodOptimizedImpl<RenderObject_Mesh, void(D3DMesh*)> like(this, &RenderObject_Mesh::_OnMeshDeleted);
            mesh->mFreeResourcesCallbacks.RemoveCallbackBase(&like);
        }
    }
    ZqEffectParameterCache* cache = ZqEffectParameterCache::Get();
    for (int l = 0; l < instance.mLODs.GetSize(); ++l) {
        MeshLODInstance& lod = instance.mLODs[l];
        for (int t = 0; t < lod.mTriangleSets.GetSize(); ++t)
            if (cache != nullptr) cache->ReleaseBatchReference(lod.mTriangleSets[t].mParameterCacheRef);
        lod.mTriangleSets.Clear(0);
    }
    Handle<PropertySet> sceneProps = instance.mhSceneProperties;
    Handle<PropertySet> meshProps = instance.mhMeshProperties;
    PropertySet* agentProps = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    instance.mhMeshProperties = HandleBase();
    instance.mhSceneProperties = HandleBase();
    if (agentProps != nullptr) agentProps->RemoveAllCallbacks(static_cast<void*>(&instance), Symbol());
    if (meshProps.Loaded()) {
        if (PropertySet* scene = sceneProps.GetObject()) scene->RemoveParent(meshProps, PropertySet::eKeepLocalKeys, false);
    }
    instance.mLODs.Clear(0);
    instance.mVertexStates.Clear(0);
    instance.mTextureInstanceIndices.Clear(0);
    instance.mMaterialInstanceIndices.Clear(0);
    instance.mVertexAnimationInstances.Clear(0);
    instance.mBonePaletteInstances.Clear(0);
    instance.mhResolvedSkeleton = Handle<Skeleton>();
    instance.mCPUSkinning = ZqMeshCPUSkinningInstance();
    instance.mbDeformable = false;
    instance.mbInitialized = false;
}

// --- Binding ---

void RenderObject_Mesh::SetAgent(Ptr<Agent> agent) {
    mpAgent = std::move(agent);
    if (!mpAgent) return;
    SetName(mpAgent->mNameSymbol);
    mRenderQuality = static_cast<int32_t>(RenderConfiguration::GetQuality());
    mWorldTransform = mpAgent->GetWorldTransform();
    MatrixTransformation(mWorldMatrix, 1.0f, mWorldTransform.mRot, mWorldTransform.mTrans);
    const Quaternion inverse = mWorldTransform.mRot.Conjugate();
    MatrixTransformation(mInverseWorldMatrix, 1.0f, inverse, (-mWorldTransform.mTrans) * inverse);
    if (Node* node = mpAgent->GetNode()) node->AddListener(this);

    PropertySet* props = mpAgent->GetAgentProps();
    if (props != nullptr) {
        using R = Renderable;
        RmBindBase<bool>(props, this, Agent::kRuntimeVisibilityKeySymbol, &RenderObjectInterface::SetVisible);
        RmBind<Handle<D3DMesh>&>(props, this, R::kPropKeyD3DMesh, &RenderObject_Mesh::SetMesh);
        RmBind<DCArray<Handle<D3DMesh>>&>(props, this, R::kPropKeyD3DMeshList, &RenderObject_Mesh::SetMeshList);
        RmBind<bool>(props, this, R::kPropKeyCameraFacing, &RenderObject_Mesh::SetCameraFacing);
        RmBind<CameraFacingTypes>(props, this, R::kPropKeyCameraFacingType, &RenderObject_Mesh::SetCameraFacingType);
        RmBind<float>(props, this, R::kPropKeyGlobalScale, &RenderObject_Mesh::SetGlobalScale);
        RmBind<const Vector3&>(props, this, R::kPropKeyAxisScale, &RenderObject_Mesh::SetAxisScale);
        RmBindBase<int>(props, this, R::kPropKeyRenderLayer, &RenderObjectInterface::SetRenderLayer);
        RmBind<bool>(props, this, R::kPropKeyDepthTest, &RenderObject_Mesh::SetZTest);
        RmBind<bool>(props, this, R::kPropKeyDepthWrite, &RenderObject_Mesh::SetZWrite);
        RmBind<bool>(props, this, R::kPropKeyDepthWriteAlpha, &RenderObject_Mesh::SetZWriteAlpha);
        RmBind<bool>(props, this, R::kPropKey3DAlpha, &RenderObject_Mesh::Set3DAlpha);
        RmBind<const Map<String, String>&>(props, this, R::kPropKeyTextureOverrides,
                                           &RenderObject_Mesh::SetTextureOverrides);
        RmBind<const Map<Symbol, Symbol>&>(props, this, R::kPropKeyLightingGroups,
                                           &RenderObject_Mesh::SetLightingGroups);
        RmBind<const Symbol&>(props, this, R::kPropKeyShadowCastGroup, &RenderObject_Mesh::SetShadowCastGroup);
        RmBind<const Symbol&>(props, this, R::kPropKeyShadowReceiveGroup, &RenderObject_Mesh::SetShadowReceiveGroup);
        RmBind<float>(props, this, R::kPropKeyConstantAlpha, &RenderObject_Mesh::SetAlphaStream);
        RmBind<float>(props, this, R::kPropKeyAlphaMultiply, &RenderObject_Mesh::SetAlphaMultiply);
        RmBind<bool>(props, this, R::kPropKeyColorWrite, &RenderObject_Mesh::SetColorWrite);
        RmBind<bool>(props, this, R::kPropKeyForceAsAlpha, &RenderObject_Mesh::SetForceAsAlpha);
        RmBind<ZTestFunction>(props, this, R::kPropKeyDepthTestFunc, &RenderObject_Mesh::SetZFunction);
        RmBind<const String&>(props, this, R::kPropKeyShareSkeleton, &RenderObject_Mesh::SetSharedSkeleton);
        RmBind<bool>(props, this, R::kPropKeyRenderCull, &RenderObject_Mesh::SetCulling);
        RmBind<bool>(props, this, R::kPropKeyCastShadow, &RenderObject_Mesh::SetCastShadow);
        RmBind<bool>(props, this, R::kPropKeyRecieveShadows, &RenderObject_Mesh::SetReceiveShadow);
        RmBind<float>(props, this, R::kPropKeyRecieveShadowsIntensity, &RenderObject_Mesh::SetReceiveShadowIntensity);
        RmBind<bool>(props, this, R::kPropKeyDoMotionBlur, &RenderObject_Mesh::SetMotionBlurEnabled);
        RmBind<bool>(props, this, R::kPropKeyRenderToonOutline, &RenderObject_Mesh::SetRenderToonOutline);
        RmBind<Color>(props, this, R::kPropKeyToonOutlineColor, &RenderObject_Mesh::SetToonOutlineColor);
        RmBind<bool>(props, this, R::kPropKeyOverrideToonOutlineColor, &RenderObject_Mesh::SetOverrideToonOutlineColor);
        RmBind<bool>(props, this, R::kPropKeyRecieveShadowsDecal, &RenderObject_Mesh::SetReceiveShadowDecal);
        RmBind<bool>(props, this, R::kPropKeyRecieveShadowsDoublesided,
                     &RenderObject_Mesh::SetReceiveShadowDoublesided);
        RmBind<bool>(props, this, R::kPropKeyFogOverride, &RenderObject_Mesh::SetFogOverride);
        RmBind<bool>(props, this, R::kPropKeyFogEnabled, &RenderObject_Mesh::SetFogEnabled);
        RmBind<const Color&>(props, this, R::kPropKeyFogColor, &RenderObject_Mesh::SetFogColor);
        RmBind<float>(props, this, R::kPropKeyFogNearPlane, &RenderObject_Mesh::SetFogMinDistance);
        RmBind<float>(props, this, R::kPropKeyFogFarPlane, &RenderObject_Mesh::SetFogMaxDistance);
        RmBind<float>(props, this, R::kPropKeySortedAlphaRef, &RenderObject_Mesh::SetSortedAlphaRef);
        RmBind<bool>(props, this, R::kPropKeyFXColorEnabled, &RenderObject_Mesh::SetFXColorActive);
        RmBind<const Color&>(props, this, R::kPropKeyEmissionColor, &RenderObject_Mesh::SetConstantEmission);
        RmBind<float>(props, this, R::kPropKeyColorCorrection, &RenderObject_Mesh::SetConstantColorCorrection);
        RmBind<float>(props, this, R::kPropKeyAmbientOcclusionLightmap,
                      &RenderObject_Mesh::SetAmbientOcclusionLightmap);
        RmBind<float>(props, this, R::kPropKeyRimBumpScale, &RenderObject_Mesh::SetRimBumpScale);
        RmBind<bool>(props, this, R::kPropKeyForceLinearDepthWrite, &RenderObject_Mesh::SetForceLinearDepthWrite);
        RmBind<bool>(props, this, R::kPropKeyRenderAfterPostEffects, &RenderObject_Mesh::SetRenderAfterPostEffects);
        RmBind<bool>(props, this, R::kPropKeyStatic, &RenderObject_Mesh::SetStatic);
        RmBind<const EnumRenderMaskWrite&>(props, this, R::kPropKeyMaskWrite, &RenderObject_Mesh::SetMaskWrite);
        RmBind<const EnumRenderMaskTest&>(props, this, R::kPropKeyMaskTest, &RenderObject_Mesh::SetMaskTest);
        RmBind<bool>(props, this, R::kPropKeyDisableLightBake, &RenderObject_Mesh::SetDisableLightBake);
        RmBind<float>(props, this, R::kPropKeyBrushScale, &RenderObject_Mesh::SetBrushScale);
        RmBind<float>(props, this, R::kPropKeyBrushNearDetailBias, &RenderObject_Mesh::SetBrushNearDetailBias);
        RmBind<float>(props, this, R::kPropKeyBrushFarDetailBias, &RenderObject_Mesh::SetBrushFarDetailBias);
        RmBind<bool>(props, this, R::kPropKeyBrushScaleByVertex, &RenderObject_Mesh::SetBrushScaleByVertex);
        RmBind<bool>(props, this, R::kPropKeyBrushForceEnable, &RenderObject_Mesh::SetBrushForceEnable);
        RmBind<bool>(props, this, R::kPropKeyLightEnvEnable, &RenderObject_Mesh::SetLightEnvEnable);
        RmBind<bool>(props, this, R::kPropKeyLightEnvReflectionEnable,
                     &RenderObject_Mesh::SetLightEnvReflectionEnable);
        RmBind<const Symbol&>(props, this, R::kPropKeyLightEnvNode, &RenderObject_Mesh::SetLightEnvNode);
        RmBind<float>(props, this, R::kPropKeyLightEnvIntensity, &RenderObject_Mesh::SetLightEnvIntensity);
        RmBind<float>(props, this, R::kPropKeyLightEnvReflectionIntensity,
                      &RenderObject_Mesh::SetLightEnvReflectionIntensity);
        RmBind<bool>(props, this, R::kPropKeyAutoFocusEnable, &RenderObject_Mesh::SetAutoFocusEnable);
        RmBind<float>(props, this, R::kPropKeyLODScale, &RenderObject_Mesh::SetLODScale);
        RmBind<float>(props, this, R::kPropKeyMaterialTime, &RenderObject_Mesh::SetMaterialTime);
        props->CallAllCallbacks(static_cast<void*>(this));
    }

    if (_GetSkeletonInstance() != nullptr) {
        if (Scene* scene = GetScene()) {
            scene->RemoveRenderObject(this);
            scene->AddRenderObject(this, eRenderObjectPriority_Skinned);
        }
    }
}

SkeletonInstance* RenderObject_Mesh::_GetSkeletonInstance() const {
    if (mSharedSkeletonAgentName != Symbol()) {
        Ptr<Agent> shared = Agent::FindAgent(mSharedSkeletonAgentName);
        if (shared && shared->GetNode() != nullptr) {
            if (auto* instance = shared->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false)) return instance;
        }
    }
    if (!mpAgent || mpAgent->GetNode() == nullptr) return nullptr;
    return mpAgent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
}

void RenderObject_Mesh::OnTransformChanged() { mTransformChangeCount = 2; }

// --- Setters ---

#define RM_STORE(field, value) \
    do {                       \
        (field) = (value);     \
    } while (0)

#define RM_CHANGE_DIRTY(field, value, bits) \
    do {                                    \
        if ((field) == (value)) return;     \
        (field) = (value);                  \
        SetRenderDirty(bits);               \
    } while (0)

#define RM_CHANGE_DIRTY_FLOAT(field, value, bits) \
    do {                                          \
        if (RmSame((field), (value))) return;     \
        (field) = (value);                        \
        SetRenderDirty(bits);                     \
    } while (0)

void RenderObject_Mesh::SetMesh(Handle<D3DMesh>& mesh) {
    if (mesh.GetHandleObjectInfo() == mhMesh.GetHandleObjectInfo()) return;
    mhMesh.SetObject(mesh.GetHandleObjectInfo());
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetMeshList(DCArray<Handle<D3DMesh>>& meshes) {
    if (&meshes == &mMeshList) return;
    if (meshes.GetSize() == mMeshList.GetSize()) {
        bool same = true;
        for (int i = 0; i < meshes.GetSize() && same; ++i)
            same = meshes[i].GetHandleObjectInfo() == mMeshList[i].GetHandleObjectInfo();
        if (same) return;
    }
    mMeshList = meshes;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetCameraFacing(bool on) { RM_STORE(mbCameraFacing, on); }
void RenderObject_Mesh::SetCameraFacingType(CameraFacingTypes type) { RM_STORE(mCamFacingType, type); }

void RenderObject_Mesh::SetGlobalScale(float scale) {
    if (RmSame(mObjectScale, scale)) return;
    mObjectScale = scale;
    _UpdateCombinedScale();
    SetRenderDirty(0x1);
    SetRenderDirty(0x10);
}

void RenderObject_Mesh::SetAxisScale(const Vector3& scale) {
    const float dx = scale.x - mAxisScale.x, dy = scale.y - mAxisScale.y, dz = scale.z - mAxisScale.z;
    if (!(dx * dx + dy * dy + dz * dz >= 1e-8f)) return;
    mAxisScale = scale;
    _UpdateCombinedScale();
    SetRenderDirty(0x1);
    SetRenderDirty(0x10);
}

void RenderObject_Mesh::SetZTest(bool on) { RM_CHANGE_DIRTY(mbZTest, on, 0x10); }
void RenderObject_Mesh::SetZWrite(bool on) { RM_CHANGE_DIRTY(mbZWrite, on, 0x10); }
void RenderObject_Mesh::SetZWriteAlpha(bool on) { RM_STORE(mbZWriteAlpha, on); }
void RenderObject_Mesh::Set3DAlpha(bool on) { RM_STORE(mbZ3DAlpha, on); }

void RenderObject_Mesh::SetTextureOverrides(const Map<String, String>& overrides) {
    if (!mbPreparedToDraw) return;
    ClearTextureOverrides();
    for (const auto& [name, textureName] : overrides) {
        // The values come from data: bare resource names only.
        const ResourceAddress address = ResourceAddress::FromDataName(textureName);
        if (address.IsEmpty()) {
            Console_Printf("Mesh %s: texture override %s refused: \"%s\" is not a resource name\n",
                           mpAgent ? mpAgent->GetName().c_str() : "", name.c_str(), textureName.c_str());
            continue;
        }
        Handle<ZqTexture> texture;
        texture = address;
        for (ZqMaterialInstance& instance : mMaterialInstances)
            ZqMaterialUtil::SetOverrideTextureByName(instance, texture, Symbol(name));
    }
}

void RenderObject_Mesh::SetLightingGroups(const Map<Symbol, Symbol>& groups) {
    if (groups.size() == mLightGroups.size()) {
        bool same = true;
        auto a = groups.begin();
        for (auto b = mLightGroups.begin(); b != mLightGroups.end() && same; ++a, ++b)
            same = a->first == b->first && a->second == b->second;
        if (same) return;
    }
    mLightGroups = groups;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowCastGroup(const Symbol& group) {
    if (group == mShadowCastGroup) return;
    mShadowCastGroup = group;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowReceiveGroup(const Symbol& group) {
    if (group == mShadowReceiveGroup) return;
    mShadowReceiveGroup = group;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetAlphaStream(float alpha) {
    if (alpha < 0.0f) alpha = -1.0f;
    if (RmSame(mAlphaStreamValue, alpha)) return;
    mAlphaStreamValue = alpha;
    mbConstantAlpha = alpha >= 0.0f;
    _UpdateMaterialAlphaOverride();
}

void RenderObject_Mesh::SetAlphaMultiply(float multiply) {
    if (RmSame(mAlphaMultiply, multiply)) return;
    mAlphaMultiply = multiply;
    _UpdateMaterialAlphaOverride();
}

void RenderObject_Mesh::SetColorWrite(bool on) { RM_CHANGE_DIRTY(mbColorWrite, on, 0x10); }
void RenderObject_Mesh::SetForceAsAlpha(bool on) { RM_STORE(mbForceAsAlpha, on); }

void RenderObject_Mesh::SetZFunction(ZTestFunction function) {
    RM_CHANGE_DIRTY(mZFunc.mZTestType, function.mZTestType, 0x10);
}

void RenderObject_Mesh::SetSharedSkeleton(const String& agentName) { mSharedSkeletonAgentName = Symbol(agentName); }
void RenderObject_Mesh::SetCulling(bool on) { RM_STORE(mbCulling, on); }
void RenderObject_Mesh::SetCastShadow(bool on) { RM_STORE(mbCastShadows, on); }

void RenderObject_Mesh::SetReceiveShadow(bool on) {
    if (on == mbReceiveShadowsNew) return;
    mbReceiveShadowsNew = on;
    SetRenderDirty(0x8);
    if (Scene* scene = GetScene()) scene->SetShadowLayerDirty();
}

void RenderObject_Mesh::SetReceiveShadowIntensity(float intensity) {
    RM_CHANGE_DIRTY_FLOAT(mRecShadowsIntensity, intensity, 0x1);
}
void RenderObject_Mesh::SetMotionBlurEnabled(bool on) { RM_STORE(mbMotionBlurEnabled, on); }
void RenderObject_Mesh::SetRenderToonOutline(bool on) { RM_STORE(mbRenderToonOutline, on); }
void RenderObject_Mesh::SetToonOutlineColor(Color color) { RM_STORE(mToonOutlineColor, color); }
void RenderObject_Mesh::SetOverrideToonOutlineColor(bool on) { RM_STORE(mbOverrideToonOutlineColor, on); }
void RenderObject_Mesh::SetReceiveShadowDecal(bool on) { RM_CHANGE_DIRTY(mbRecieveShadowsDecal, on, 0x8); }
void RenderObject_Mesh::SetReceiveShadowDoublesided(bool on) { RM_CHANGE_DIRTY(mbRecieveShadowsDoublesided, on, 0x1); }
void RenderObject_Mesh::SetFogOverride(bool on) { RM_CHANGE_DIRTY(mbFogOverride, on, 0x1); }
void RenderObject_Mesh::SetFogEnabled(bool on) { RM_CHANGE_DIRTY(mbFogEnabled, on, 0x1); }

void RenderObject_Mesh::SetFogColor(const Color& color) {
    if (RmSame(mFogColor, color)) return;
    mFogColor = color;
    SetRenderDirty(0x1);
}

void RenderObject_Mesh::SetFogMinDistance(float distance) { RM_CHANGE_DIRTY_FLOAT(mFogMinDistance, distance, 0x1); }
void RenderObject_Mesh::SetFogMaxDistance(float distance) { RM_CHANGE_DIRTY_FLOAT(mFogMaxDistance, distance, 0x1); }
void RenderObject_Mesh::SetSortedAlphaRef(float ref) { RM_CHANGE_DIRTY_FLOAT(mSortedAlphaRef, ref, 0x12); }
void RenderObject_Mesh::SetFXColorActive(bool on) { RM_CHANGE_DIRTY(mbFXColorActive, on, 0x20); }

void RenderObject_Mesh::SetConstantEmission(const Color& color) {
    if (RmSame(mConstantEmission.r, color.r) && RmSame(mConstantEmission.g, color.g) &&
        RmSame(mConstantEmission.b, color.b))
        return;
    mConstantEmission.r = color.r;
    mConstantEmission.g = color.g;
    mConstantEmission.b = color.b;
    SetRenderDirty(0x8);
}

void RenderObject_Mesh::SetConstantColorCorrection(float value) {
    RM_CHANGE_DIRTY_FLOAT(mConstantEmission.a, value, 0x8);
}

void RenderObject_Mesh::SetAmbientOcclusionLightmap(float value) {
    if (RmSame(mAmbientOcclusionLightmap, value)) return;
    mAmbientOcclusionLightmap = value;
}

void RenderObject_Mesh::SetRimBumpScale(float scale) { RM_CHANGE_DIRTY_FLOAT(mRimBumpScale, scale, 0x1); }
void RenderObject_Mesh::SetForceLinearDepthWrite(bool on) { RM_CHANGE_DIRTY(mbForceLinearDepthWrite, on, 0x10); }
void RenderObject_Mesh::SetRenderAfterPostEffects(bool on) { RM_CHANGE_DIRTY(mbRenderAfterPostEffects, on, 0x10); }
void RenderObject_Mesh::SetStatic(bool on) { SetRenderCategory(eRenderObjectCategory_Static, on); }
void RenderObject_Mesh::SetMaskWrite(const EnumRenderMaskWrite& mask) { RM_CHANGE_DIRTY(mMaskWrite, mask.mVal, 0x10); }
void RenderObject_Mesh::SetMaskTest(const EnumRenderMaskTest& mask) { RM_CHANGE_DIRTY(mMaskTest, mask.mVal, 0x10); }

void RenderObject_Mesh::SetDisableLightBake(bool on) {
    if (on == mbDisableLightBake) return;
    // Forget every baked light: the entries bake again once baking is allowed.
    if (on)
        for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) _ClearBakedLights(mLightGroupInstances[i]);
    mbDisableLightBake = on;
    SetRenderDirty(0x8);
}

void RenderObject_Mesh::SetBrushScale(float scale) { RM_CHANGE_DIRTY_FLOAT(mBrushScale, scale, 0x1); }
void RenderObject_Mesh::SetBrushNearDetailBias(float bias) { RM_CHANGE_DIRTY_FLOAT(mBrushNearDetailBias, bias, 0x1); }
void RenderObject_Mesh::SetBrushFarDetailBias(float bias) { RM_CHANGE_DIRTY_FLOAT(mBrushFarDetailBias, bias, 0x1); }
void RenderObject_Mesh::SetBrushScaleByVertex(bool on) { RM_CHANGE_DIRTY(mbBrushScaleByVertex, on, 0x1); }
void RenderObject_Mesh::SetBrushForceEnable(bool on) { RM_CHANGE_DIRTY(mbBrushForceEnable, on, 0x1); }
void RenderObject_Mesh::SetLightEnvEnable(bool on) { RM_CHANGE_DIRTY(mbLightEnvEnable, on, 0x88); }
void RenderObject_Mesh::SetLightEnvReflectionEnable(bool on) { RM_CHANGE_DIRTY(mbLightEnvReflectionEnable, on, 0x20); }

void RenderObject_Mesh::SetLightEnvNode(const Symbol& node) {
    if (node == mLightEnvNode) return;
    mLightEnvNode = node;
    mpLightEnvNode.reset();
    mbLightEnvOnAgentNode = false;
}

void RenderObject_Mesh::SetLightEnvIntensity(float intensity) {
    RM_CHANGE_DIRTY_FLOAT(mLightEnvIntensity, intensity, 0x8);
}
void RenderObject_Mesh::SetLightEnvReflectionIntensity(float intensity) {
    RM_CHANGE_DIRTY_FLOAT(mLightEnvReflectionIntensity, intensity, 0x8);
}

void RenderObject_Mesh::SetAutoFocusEnable(bool on) {
    if (Scene* scene = GetScene()) scene->SetMeshAutoFocusEnable(&mAutoFocus, on);
}

void RenderObject_Mesh::SetLODScale(float scale) { RM_STORE(mLODScale, scale); }

void RenderObject_Mesh::SetMaterialTime(float time) {
    if (RmSame(mMaterialTime, time)) return;
    mMaterialTime = time;
    SetRenderDirty(0x1);
    for (ZqMaterialInstance& instance : mMaterialInstances) instance.mFlags |= ZqMaterialInstance::eFlag_PreShadersDirty;
}

#undef RM_STORE
#undef RM_CHANGE_DIRTY
#undef RM_CHANGE_DIRTY_FLOAT

// --- Reflection ---

namespace {

void* RmNew() { return nullptr; }
void RmDelete(void* obj) { delete static_cast<RenderObject_Mesh*>(obj); }
void RmConstruct(void*) {}
void RmCopyConstruct(void*, void*) {}
void RmDestroy(void* obj) { static_cast<RenderObject_Mesh*>(obj)->~RenderObject_Mesh(); }

constexpr MetaTypedFunctionTable kRmTypedOps{&RmNew,     &RmDelete,  &RmConstruct, &RmCopyConstruct,
                                             &RmDestroy, &MetaClassDescription_Typed<RenderObject_Mesh>::CastToConcreteObject};

}  // namespace

MetaClassDescription* RenderObject_Mesh::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<RenderObject_Mesh>::GetMetaClassDescription();
}

void RenderObject_Mesh::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using M = RenderObject_Mesh;
    MetaDescribe<RenderObject_Mesh>(
        d, {.mpTypedOps = &kRmTypedOps},
        MetaOp{eMetaOpPreloadDependantResources, &MetaOperation_PreloadDependantResources},
        MetaOp{eMetaOpGetDependentResourceHandles, &MetaOperation_GetDependentResourceHandles},
        META_BASE_CLASS(M, RenderObjectInterface), META_MEMBER(M, mMeshInstanceList, 0),
        META_MEMBER(M, mTextureInstances, 0), META_MEMBER(M, mLightGroupInstances, 0), META_MEMBER(M, mbDraw, 0),
        META_MEMBER(M, mLODScale, 0), META_MEMBER(M, mbCameraFacing, 0), META_MEMBER(M, mCamFacingType, 0),
        META_MEMBER(M, mbZTest, 0), META_MEMBER(M, mbZWrite, 0), META_MEMBER(M, mbZWriteAlpha, 0),
        META_MEMBER(M, mbZ3DAlpha, 0), META_MEMBER(M, mZFunc, 0), META_MEMBER(M, mbColorWrite, 0),
        META_MEMBER(M, mbCulling, 0), META_MEMBER(M, mbShowNormals, 0), META_MEMBER(M, mbShowTangents, 0),
        META_MEMBER(M, mbShowBitangents, 0), META_MEMBER(M, mbShowBounds, 0), META_MEMBER(M, mObjectScale, 0),
        META_MEMBER(M, mAxisScale, 0), META_MEMBER(M, mSharedSkeletonAgentName, 0),
        META_MEMBER(M, mbPreparedToDraw, 0), META_MEMBER(M, mbCastShadows, 0), META_MEMBER(M, mbReceiveShadowsNew, 0),
        META_MEMBER(M, mbRecieveShadowsDecal, 0), META_MEMBER(M, mbRecieveShadowsDoublesided, 0),
        META_MEMBER(M, mRecShadowsIntensity, 0), META_MEMBER(M, mbConstantAlpha, 0),
        META_MEMBER(M, mbRenderToonOutline, 0), META_MEMBER(M, mbOverrideToonOutlineColor, 0),
        META_MEMBER(M, mToonOutlineColor, 0), META_MEMBER(M, mAlphaStreamValue, 0), META_MEMBER(M, mAlphaMultiply, 0),
        META_MEMBER(M, mbForceAsAlpha, 0), META_MEMBER(M, mbHasGlow, 0), META_MEMBER(M, mbHasAlpha, 0),
        META_MEMBER(M, mbFXColorActive, 0), META_MEMBER(M, mConstantEmission, 0), META_MEMBER(M, mLightGroups, 0),
        META_MEMBER(M, mDebugRender, 0), META_MEMBER(M, mbDebugRenderBoneBounds, 0));
}

// --- Hooks ---

namespace {

// The box of the agent's mesh object, for the cameras that show the agent: none without a mesh object, while
// its mesh is not loaded and cannot be loaded now, or before any of its meshes is set up.
bool AgentMeshBounds(Agent* agent, BoundingBox& box) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    RenderObject_Mesh* object = node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
    if (object == nullptr) return false;
    Handle<D3DMesh> mesh = object->mhMesh.IsEmpty() ? object->GetMesh() : object->mhMesh;
    if (mesh.IsEmpty() || mesh.GetObject() == nullptr) return false;
    const BoundingBox& bounds = object->mBoundingBox;
    if (!(bounds.mMin.x <= bounds.mMax.x && bounds.mMin.y <= bounds.mMax.y && bounds.mMin.z <= bounds.mMax.z))
        return false;
    box = bounds;
    return true;
}

[[maybe_unused]] const bool RmHooksFilled =
    (RenderObjectInterface::spCastToMesh =
         +[](RenderObjectInterface* object) -> RenderObject_Mesh* { return dynamic_cast<RenderObject_Mesh*>(object); },
     LightGroup::spObjectReceivesShadows = +[](const RenderObject_Mesh* object) { return object->mbReceiveShadowsNew; },
     Scene::spGetMeshBounds = &AgentMeshBounds, true);

}  // namespace
