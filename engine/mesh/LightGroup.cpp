#include "mesh/LightGroup.h"

#include <algorithm>
#include <cmath>

#include "foundation/memory/MemoryPools.h"
#include "mesh/LightGroupInstance.h"
#include "mesh/LightProbe.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"

GPool* const LightGroup::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eLightGroup);
static_assert(sizeof(LightGroup) <= MemoryPools::kLightGroupBlockSize, "the LightGroup pool's blocks must hold a group");

namespace {

int32_t LgTypeBits(const LightInstance& light) {
    switch (light.mLightType.mLightType) {
        case 1: case 7: case 8: case 10: return LightGroup::eTypesPositional;
        case 0: return LightGroup::eTypesDirectional;
        case 2: return LightGroup::eTypesLocalAmbient;
        case 3: case 4: case 5: case 6: case 9:
            return LightGroup::eTypesShadow | (light.mbOn ? LightGroup::eTypesShadowTurnedOn : 0);
        default: return 0;
    }
}

float LgBrightness(const LightInstance& light) {
    const Color& c = light.mColor;
    return (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light.mIntensity * light.mDimmer;
}

}  // namespace

void* LightGroup::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "LightGroup");
}

void LightGroup::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

LightGroup::LightGroup(Scene* scene) : SceneLightGroup(scene) {}

LightGroup::~LightGroup() {
    for (LightGroupInstance* i = mpFirstInstance; i != nullptr;) {
        LightGroupInstance* next = i->mpNext;
        i->_ClearLightGroup();
        i->mpPrev = nullptr;
        i->mpNext = nullptr;
        i = next;
    }
    mpFirstInstance = mpLastInstance = nullptr;
    mInstanceCount = 0;
    mLightList.clear();
    mLights.clear();
    for (auto& objects : mRenderObjects) objects.clear();
    mpScene = nullptr;
}

void LightGroup::SetShadowLayerDirty() const {
    if (mpScene != nullptr) mpScene->SetShadowLayerDirty();
}

void LightGroup::MarkChanged(LightInstance* light) {
    mLightTypes |= eTypesStale;
    SetShadowLayerDirty();
    for (LightGroupInstance* i = mpFirstInstance; i != nullptr; i = i->mpNext) i->SetDirty(eLightDirty_Type, light);
}

void LightGroup::AddLight(SceneLightInstance* sceneLight) {
    SceneLightGroup::AddLight(sceneLight);
    auto* light = dynamic_cast<LightInstance*>(sceneLight);
    if (light == nullptr) {
        mbHasForeignLights = true;
        SetShadowLayerDirty();
        return;
    }
    mLightList.push_back(light);
    MarkChanged(light);
}

void LightGroup::RemoveLight(SceneLightInstance* sceneLight) {
    SceneLightGroup::RemoveLight(sceneLight);
    auto* light = dynamic_cast<LightInstance*>(sceneLight);
    if (light == nullptr || !ContainsLight(light)) return;
    mLightList.remove(light);
    MarkChanged(light);
}

bool LightGroup::ContainsLight(const LightInstance* light) const {
    return std::find(mLightList.begin(), mLightList.end(), light) != mLightList.end();
}

void LightGroup::ClearGroup() {
    mLightList.clear();
    mLights.clear();
    MarkChanged(nullptr);
}

void LightGroup::SetDirty(LightDirtyType type, LightInstance* light) {
    if (type > eLightDirty_Influence) {
        mLightTypes |= eTypesStale;
        SetShadowLayerDirty();
    }
    for (LightGroupInstance* i = mpFirstInstance; i != nullptr; i = i->mpNext) i->SetDirty(type, light);
}

void LightGroup::ResetAllLightBake() {
    for (LightGroupInstance* i = mpFirstInstance; i != nullptr; i = i->mpNext) i->SetDirty(eLightDirty_Color, nullptr);
}

void LightGroup::AddRenderObject(LightGroupMeshCategory category, RenderObject_Mesh* object) {
    if (category < 0 || category > 2) return;
    mRenderObjects[category].insert(object);
    SetShadowLayerDirty();
}

void LightGroup::RemoveRenderObject(LightGroupMeshCategory category, RenderObject_Mesh* object) {
    if (category >= 0 && category <= 2) mRenderObjects[category].erase(object);
    SetShadowLayerDirty();
}

void LightGroup::_AddLightGroupInstance(LightGroupInstance* instance) {
    instance->mpPrev = mpLastInstance;
    instance->mpNext = nullptr;
    if (mpLastInstance != nullptr) mpLastInstance->mpNext = instance;
    else mpFirstInstance = instance;
    mpLastInstance = instance;
    ++mInstanceCount;
}

void LightGroup::_RemoveLightGroupInstance(LightGroupInstance* instance) {
    if (instance == mpFirstInstance) {
        mpFirstInstance = instance->mpNext;
        if (mpFirstInstance != nullptr) mpFirstInstance->mpPrev = nullptr;
        else mpLastInstance = nullptr;
    } else if (instance == mpLastInstance) {
        mpLastInstance = instance->mpPrev;
        if (mpLastInstance != nullptr) mpLastInstance->mpNext = nullptr;
    } else {
        if (instance->mpPrev == nullptr || instance->mpNext == nullptr) return;  // not in the list
        instance->mpPrev->mpNext = instance->mpNext;
        instance->mpNext->mpPrev = instance->mpPrev;
    }
    instance->mpPrev = nullptr;
    instance->mpNext = nullptr;
    --mInstanceCount;
}

void LightGroup::_UpdateLightTypes() const {
    if ((mLightTypes & eTypesStale) == 0) return;
    int32_t bits = 0;
    for (const LightInstance* light : mLightList) bits |= LgTypeBits(*light);
    mLightTypes = bits;
}

bool LightGroup::HasShadowLights() const {
    _UpdateLightTypes();
    return (mLightTypes & eTypesShadow) != 0;
}

bool LightGroup::HasContributingShadowLights() const {
    _UpdateLightTypes();
    return (mLightTypes & eTypesShadowTurnedOn) != 0;
}

bool LightGroup::HasPositionDependantLights() const {
    _UpdateLightTypes();
    return (mLightTypes & eTypesPositional) != 0;
}

bool LightGroup::NeedToAllocateShadowLayer() const {
    if (mbHasForeignLights && SceneLightGroup::NeedToAllocateShadowLayer()) return true;
    _UpdateLightTypes();
    if ((mLightTypes & eTypesShadowTurnedOn) == 0) return false;
    if (!mRenderObjects[eLightGroupMesh_ShadowReceive].empty()) return true;
    if (spObjectReceivesShadows == nullptr) return false;
    for (const RenderObject_Mesh* object : mRenderObjects[eLightGroupMesh_Lit])
        if (spObjectReceivesShadows(object)) return true;
    return false;
}

void LightGroup::FindLights(const Vector3& center, float radius, const LightInstance* preferred,
                            SortedLightSet& points, SortedLightSet& directionals, SortedLightSet& others,
                            LightInstance*& ambient, LightInstance*& shadow,
                            LightInstance*& lightmapSpecular) const {
    LightInstance* nearestAmbient = nullptr;
    LightInstance* nearestSpecular = nullptr;
    LightInstance* lastShadow = nullptr;
    float ambientDistance = 0.0f, specularDistance = 0.0f;
    for (LightInstance* light : mLightList) {
        const Color& fc = light->mFinalColor;
        const int32_t type = light->mLightType.mLightType;
        if (!light->mbOn || (fc.r == 0.0f && fc.g == 0.0f && fc.b == 0.0f && fc.a == 0.0f) || type > 10 || type < 0)
            continue;
        const float b = LgBrightness(*light);
        switch (type) {
            case 0:
                directionals.insert({light, b, light->mbKeyLight});
                break;
            case 1:
            case 7:
            case 8: {
                const Vector3 offset = light->GetWorldPosition() - center;
                // Clearly out of range without the square root; near the edge the exact test decides.
                const float reach = light->mMaxDistance + radius;
                if (reach > 0.0f && offset.LengthSquared() > reach * reach * 1.0001f) break;
                const float d = offset.Length();
                if (d - radius > light->mMaxDistance) break;
                if (type != 1) {
                    others.insert({light, b, light->mbKeyLight});
                    break;
                }
                const float m = light->mMinDistance, M = light->mMaxDistance, h = radius * 0.5f;
                const float k = (M - m <= 0.01f) ? 100.0f : 1.0f / (M - m);
                const float nearW = std::max(0.0f, 1.0f - std::max(0.0f, d - h - m) * k);
                const float farW = std::max(0.0f, 1.0f - std::max(0.0f, d + h - m) * k);
                const float w = light->mWrapAround >= 0.0f ? b + light->mWrapAround : b * 0.01f;
                float p = (nearW * nearW + farW * farW) * 0.5f * (w + 0.5f + 0.5f * light->mSpecularIntensity);
                if (light == preferred) p *= 10.0f;
                points.insert({light, p, light->mbKeyLight});
                break;
            }
            case 2:
            case 10: {
                const float dd = (light->GetWorldPosition() - center).LengthSquared();
                LightInstance*& best = type == 2 ? nearestAmbient : nearestSpecular;
                float& bestDistance = type == 2 ? ambientDistance : specularDistance;
                if (best == nullptr || dd < bestDistance) {
                    best = light;
                    bestDistance = dd;
                }
                break;
            }
            case 3:
            case 4:
            case 9:
                lastShadow = light;
                break;
            default:  // gobo lights are not selected here
                break;
        }
    }
    if (RenderDevice::mRenderPrefs.mbLegacyLightLimits) {
        SortedLightEntry::Less less;
        while (points.size() >= 4) {
            const SortedLightEntry last = *std::prev(points.end());
            while (!points.empty()) {
                auto it = std::prev(points.end());
                if (less(*it, last) || less(last, *it)) break;
                points.erase(it);
            }
        }
        if (directionals.size() > 1) directionals.erase(std::next(directionals.begin()), directionals.end());
        others.clear();
    }
    ambient = nearestAmbient;
    shadow = lastShadow;
    lightmapSpecular = nearestSpecular;
}

// --- The manager ---

LightManager::~LightManager() {
    while (mpFirstProbe != nullptr) {
        LightProbe* probe = mpFirstProbe;
        probe->Shutdown();
        if (mpFirstProbe == probe) RemoveLightProbe(probe);  // a probe that did not leave is taken out
    }
    mpScene = nullptr;
}

void LightManager::AddLightProbe(LightProbe* probe) {
    probe->mpPrev = mpLastProbe;
    probe->mpNext = nullptr;
    if (mpLastProbe != nullptr) mpLastProbe->mpNext = probe;
    else mpFirstProbe = probe;
    mpLastProbe = probe;
    ++mProbeCount;
}

void LightManager::RemoveLightProbe(LightProbe* probe) {
    if (probe == mpFirstProbe) {
        mpFirstProbe = probe->mpNext;
        if (mpFirstProbe != nullptr) mpFirstProbe->mpPrev = nullptr;
        else mpLastProbe = nullptr;
    } else if (probe == mpLastProbe) {
        mpLastProbe = probe->mpPrev;
        if (mpLastProbe != nullptr) mpLastProbe->mpNext = nullptr;
    } else {
        if (probe->mpPrev == nullptr || probe->mpNext == nullptr) return;
        probe->mpPrev->mpNext = probe->mpNext;
        probe->mpNext->mpPrev = probe->mpPrev;
    }
    probe->mpPrev = nullptr;
    probe->mpNext = nullptr;
    --mProbeCount;
}

namespace {

[[maybe_unused]] const bool LgLightMakersFilled =
    (SceneLightGroup::spMake = +[](Scene* scene) -> SceneLightGroup* { return new LightGroup(scene); },
     SceneLightManager::spMake = +[](Scene* scene) -> SceneLightManager* { return new LightManager(scene); }, true);

}  // namespace
