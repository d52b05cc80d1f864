// Mesh animation: the texture-animation values an agent's animation manager hands the mesh object (mixed
// into the agent's runtime keys once per update), the skeleton pose taken on demand with the animated bounds,
// and the bone palettes of a frame. docs/mesh-rendering.md ("Animation").
#include <cfloat>
#include <chrono>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/Console.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqTexture.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "skeleton/SkeletonInstance.h"

namespace {

Symbol sLastRefusedTexture;  // main thread only

constexpr int kTextureSlot = LegacyTextureAnimatedValues::kTransformCount;  // 13
constexpr int kVisibleSlot = kTextureSlot + 1;                              // 14

// The mixer slot of a texture-animation type code (17-31), or -1.
int SlotForCode(int code) {
    static constexpr int kSlots[15] = {0, 1, 2, 3, 12, 13, 14, 6, 7, 8, 9, 10, 11, 4, 5};
    return code >= 17 && code <= 31 ? kSlots[code - 17] : -1;
}

Ptr<AnimationMixerBase>& MixerInSlot(LegacyTextureAnimatedValues& record, int slot) {
    if (slot < kTextureSlot) return record.mTransformMixers[slot];
    return slot == kTextureSlot ? record.mTextureMixer : record.mVisibleMixer;
}

void WriteKey(PropertySet& set, const Symbol& key, const void* value, const MetaClassDescription* type) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set.GetKeyInfo(key, info, holder, PropertySet::eKeyCreate);
    if (info != nullptr) info->SetValue(&set, value, type);
}

// The animation manager reaches the agent's mesh object through this view of it.
class MeshTarget final : public AnimationManagerTarget {
public:
    RenderObject_Mesh* mpObject = nullptr;
    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) override {
        Ptr<PlaybackController> held(controller);
        mpObject->AddAnimatedTextureValue(held, Ptr<AnimationValueInterfaceBase>(value));
    }
    void AddAnimatedVertexValue(PlaybackController* controller, AnimationValueInterfaceBase* value) override {
        Ptr<PlaybackController> held(controller);
        mpObject->AddAnimatedVertexValue(held, Ptr<AnimationValueInterfaceBase>(value));
    }
    void RemoveAnimation(PlaybackController* controller) override { mpObject->RemoveAnimation(controller); }
    void UpdateAnimation() override { mpObject->UpdateAnimation(); }
    void PrepareToDraw() override { mpObject->PrepareToDraw(); }
};

AnimationManagerTarget* FindMeshTarget(Agent* agent) {
    if (agent == nullptr || agent->GetNode() == nullptr) return nullptr;
    auto* object = agent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false);
    if (object == nullptr) return nullptr;
    // The manager uses a target only while it handles one agent; each use points it anew.
    static MeshTarget target;
    target.mpObject = object;
    return &target;
}

[[maybe_unused]] const bool sMeshTargetFilled = (AnimationManager::sTargets.mpMesh = &FindMeshTarget, true);

}  // namespace

// ---- Texture animation

bool RenderObject_Mesh::AddAnimatedTextureValue(Ptr<PlaybackController>& controller,
                                                Ptr<AnimationValueInterfaceBase> value) {
    if (!value || value->mName == Symbol()) return false;
    const int slot = SlotForCode(value->GetType());
    if (slot < 0) return false;
    PrepareToDraw();

    int index = -1;
    for (int i = 0; i < mLegacyTextureAnimations.GetSize() && index < 0; ++i)
        if (mLegacyTextureAnimations[i].mTextureName == value->mName) index = i;
    const ZqMaterialTexture* found = nullptr;
    if (index < 0) {
        for (const ZqMaterialInstance& material : mMaterialInstances) {
            if (material.mpMaterialData == nullptr || material.GetCompiledData() == nullptr) continue;
            found = ZqMaterialUtil::FindTextureByTextureName(*material.mpMaterialData, value->mName, material.mQuality);
            if (found != nullptr) break;
        }
        if (found == nullptr) return false;
    }

    // The mixer first: a value class that cannot be mixed leaves nothing behind.
    Ptr<AnimationMixerBase> made;
    const bool needMixer = index < 0 || !MixerInSlot(mLegacyTextureAnimations[index], slot);
    if (needMixer) {
        MetaClassDescription* type = value->GetValueClassDescription();
        if (type == nullptr) return false;
        Meta::CreateAnimMixerInfo create;
        PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                             &create);
        if (create.mpMixer == nullptr) return false;
        made = create.mpMixer;
    }
    if (index < 0) {
        if (mLegacyTextureAnimations.GetSize() == mLegacyTextureAnimations.mCapacity) {
            const int size = mLegacyTextureAnimations.GetSize();
            mLegacyTextureAnimations.Resize(size > 4 ? size : 4);
        }
        index = mLegacyTextureAnimations.GetSize();
        LegacyTextureAnimatedValues* record = mLegacyTextureAnimations.Push_Back();
        record->mTextureName = found->mTextureName;
        record->mTextureNameWithoutExtension = found->mTextureNameWithoutExtension;
    }
    Ptr<AnimationMixerBase>& mixer = MixerInSlot(mLegacyTextureAnimations[index], slot);
    if (needMixer) mixer = made;
    mixer->AddValue(controller.get(), value, Handle<TransitionMap>(), kDefaultContribution, 1);
    return true;
}

bool RenderObject_Mesh::AddAnimatedVertexValue(Ptr<PlaybackController>&, Ptr<AnimationValueInterfaceBase>) {
    return false;
}

void RenderObject_Mesh::UpdateVertexAnimation(MeshInstance&) {}

void RenderObject_Mesh::UpdateAnimation() {
    if (!mpAgent) return;
    PropertySet* runtime = mpAgent->mhRuntimeProps.GetObject();
    if (runtime == nullptr) return;
    const MetaClassDescription* floatType = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    const MetaClassDescription* boolType = MetaClassDescription_Typed<bool>::GetMetaClassDescription();
    for (int r = 0; r < mLegacyTextureAnimations.GetSize(); ++r) {
        LegacyTextureAnimatedValues& record = mLegacyTextureAnimations[r];
        const Symbol base = record.mTextureNameWithoutExtension.AsConcat(" - ");
        for (int c = 0; c < kTextureSlot; ++c) {
            AnimationMixerBase* mixer = record.mTransformMixers[c].get();
            if (mixer == nullptr) continue;
            ComputedValue<float> result;
            result.mAdditiveValue = 0.0f;
            mixer->ComputeValue(&result, nullptr, 0.0f, kDefaultContribution);
            float& v = record.mTransformValues[c];
            v = v + result.mAdditiveValue + (result.mValue - v) * result.mContribution;
            const char* name = ZqMaterialUtil::GetTransform2DDesc(ZqMaterialTransform2DComponent(c)).mpDisplayName;
            WriteKey(*runtime, base.AsConcat(name), &v, floatType);
        }
        if (AnimationMixerBase* mixer = record.mTextureMixer.get()) {
            ComputedValue<String> result;
            mixer->ComputeValue(&result, nullptr, 0.0f, kDefaultContribution);
            const String text = result.mContribution >= 0.5f ? result.mValue : String();
            if (!text.empty()) {
                // The text comes from animation data: a bare resource name only.
                const ResourceAddress address = ResourceAddress::FromDataName(text);
                if (!address.IsEmpty()) {
                    Handle<ZqTexture> texture;
                    texture = address;
                    runtime->SetKeyValue(base.AsConcat("Texture"), texture);
                } else if (Symbol(text.c_str()) != sLastRefusedTexture) {
                    // Once per refused text, not once per frame.
                    sLastRefusedTexture = Symbol(text.c_str());
                    Console_Printf("Texture animation names no texture: \"%s\"\n", text.c_str());
                }
            }
        }
        if (AnimationMixerBase* mixer = record.mVisibleMixer.get()) {
            ComputedValue<bool> result;
            mixer->ComputeValue(&result, nullptr, 0.0f, kDefaultContribution);
            if (result.mContribution >= 0.5f) record.mbVisible = result.mValue;
            const bool visible = record.mbVisible;
            WriteKey(*runtime, base.AsConcat("Visible"), &visible, boolType);
        }
    }
}

void RenderObject_Mesh::RemoveAnimation(PlaybackController* controller) {
    for (int r = 0; r < mLegacyTextureAnimations.GetSize(); ++r) {
        LegacyTextureAnimatedValues& record = mLegacyTextureAnimations[r];
        for (int s = 0; s <= kVisibleSlot; ++s)
            if (AnimationMixerBase* mixer = MixerInSlot(record, s).get()) mixer->RemoveValue(controller);
    }
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        DCArray<VertexAnimationInstance>& list = mMeshInstanceList[i].mVertexAnimationInstances;
        for (int v = 0; v < list.GetSize(); ++v) {
            if (list[v].mpMixer != nullptr) list[v].mpMixer->RemoveValue(controller);
            if (list[v].mpSecondMixer != nullptr) list[v].mpSecondMixer->RemoveValue(controller);
        }
    }
}

// ---- Skeleton pose and bounds

void RenderObject_Mesh::UpdateSkeletonAnimation(SkeletonInstance* skeleton, bool rootOnly, bool force) {
    if (skeleton == nullptr) return;
    if (mSkeletonUpdateFrame == uint32_t(Metrics::mFrameNum) && !force) return;
    const auto start = std::chrono::steady_clock::now();

    Handle<Skeleton> skl;
    skl = skeleton->mhSkeleton;
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) _ResolveSkeleton(mMeshInstanceList[i], skl);

    if (rootOnly) {
        static const Symbol kRoot("root");
        SklNodeData* root = skeleton->GetNode(kRoot);
        const Transform before = root != nullptr ? root->mNode.mLocalXform : Transform::kIdentity;
        skeleton->UpdateAnimation(true, force);
        root = skeleton->GetNode(kRoot);
        if (root != nullptr) {
            const Transform after = root->mNode.mLocalXform;
            const Quaternion undo = before.mRot.Conjugate();
            const Quaternion turn = after.mRot * undo;
            const Vector3 shift = (after.mTrans - before.mTrans) * undo;
            mAnimatedBoundingBox.mMin = mAnimatedBoundingBox.mMin * turn + shift;
            mAnimatedBoundingBox.mMax = mAnimatedBoundingBox.mMax * turn + shift;
        }
    } else {
        skeleton->UpdateAnimation(false, force);
        BoundingBox box(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
        int added = 0;
        for (int i = 0; i < mMeshInstanceList.GetSize(); ++i)
            added += _UpdateAnimatedBoundsInstance(mMeshInstanceList[i], skeleton, box);
        if (added > 0) mAnimatedBoundingBox = box;
    }
    mSkeletonUpdateFrame = uint32_t(Metrics::mFrameNum);
    const std::chrono::duration<float, std::milli> spent = std::chrono::steady_clock::now() - start;
    Metrics::mSkelAnimFrameTime[Metrics::mSkelAnimFrameTimeIndex & 1] += spent.count();
}

int RenderObject_Mesh::_UpdateAnimatedBoundsInstance(MeshInstance& instance, SkeletonInstance* skeleton,
                                                      BoundingBox& box) {
    if (skeleton == nullptr || instance.mBonePaletteInstances.GetSize() == 0) return 0;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (mesh == nullptr) return 0;
    const Matrix4* matrices = skeleton->GetSkinningMatrices();
    const int matrixCount = skeleton->GetNumSkinningMatrices();
    const auto& palettes = mesh->mMeshData.mBonePalettes;
    const int paletteCount = std::min(palettes.GetSize(), instance.mBonePaletteInstances.GetSize());
    int count = 0;
    for (int p = 0; p < paletteCount; ++p) {
        const DCArray<int>& entries = instance.mBonePaletteInstances[p].mSkeletonEntries;
        const int bones = std::min(palettes[p].GetSize(), entries.GetSize());
        for (int b = 0; b < bones; ++b) {
            const ZqMeshBonePaletteEntry& bone = palettes[p][b];
            const int index = entries[b];
            if (bone.mNumVerts == 0 || index < 0 || index >= matrixCount) continue;
            const Vector3 c = TransformPoint(bone.mBoundingSphere.mCenter, matrices[index]);
            const float r = bone.mBoundingSphere.mRadius;
            box.mMin = Vector3(std::min(box.mMin.x, c.x - r), std::min(box.mMin.y, c.y - r), std::min(box.mMin.z, c.z - r));
            box.mMax = Vector3(std::max(box.mMax.x, c.x + r), std::max(box.mMax.y, c.y + r), std::max(box.mMax.z, c.z + r));
            ++count;
        }
    }
    return count;
}

void RenderObject_Mesh::_UpdateSkeletonParameters(LinearHeap& heap, MeshInstance& instance,
                                                  FrameInstanceContext& context, SkeletonInstance* skeleton) {
    const int count = instance.mBonePaletteInstances.GetSize();
    context.mpBonePalettes = nullptr;
    context.mBonePaletteCount = 0;
    if (count == 0) return;
    void* block = heap.InternalAllocate(uint32_t(sizeof(ZqEffectParameterGroup) * size_t(count)), 16);
    if (block == nullptr) return;
    auto* groups = static_cast<ZqEffectParameterGroup*>(block);
    for (int i = 0; i < count; ++i) new (&groups[i]) ZqEffectParameterGroup();
    context.mpBonePalettes = groups;
    context.mBonePaletteCount = count;

    // Without a skeleton no matrix is read: every bone stands at the identity and the batch draws rigid.
    const Matrix4* matrices = skeleton != nullptr ? skeleton->GetSkinningMatrices() : nullptr;
    const int matrixCount = skeleton != nullptr ? skeleton->GetNumSkinningMatrices() : 0;
    static const Matrix4 kIdentity;
    for (int i = 0; i < count; ++i) {
        const DCArray<int>& entries = instance.mBonePaletteInstances[i].mSkeletonEntries;
        const int bones = entries.GetSize();
        const uint32_t scalars = ZqEffectSkinningUtil::GetBufferScalarSize(bones);
        float* buffer = ZqEffectSkinningUtil::AllocateBuffer(heap, scalars);
        if (buffer == nullptr) continue;
        // Per bone its matrix's first three columns, each as a row (ZqEffectSkinningUtil::SetBoneMatrix's
        // layout, written here so the loop stays in one place).
        float* out = buffer;
        for (int b = 0; b < bones; ++b, out += 12) {
            const int index = entries[b];
            // A bone the skeleton lacks (-1) gets identity rows rather than a stray matrix.
            const Matrix4& m = index >= 0 && index < matrixCount ? matrices[index] : kIdentity;
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r) out[4 * c + r] = m.m[r][c];
        }
        if (groups[i].InitializeForType(heap, eEffectParameter_BufferSkinning))
            groups[i].SetBufferData(eEffectParameter_BufferSkinning, buffer, scalars);
    }
}
