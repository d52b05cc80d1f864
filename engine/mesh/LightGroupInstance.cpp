#include "mesh/LightGroupInstance.h"

#include <algorithm>
#include <iterator>

#include "mesh/LightGroup.h"
#include "reflection/MetaDescribe.h"

namespace {

using LgiPoint = LightGroupInstance::PointLightEntry;
using LgiSH = LightGroupInstance::SHLightEntry;

// Takes the light's entry out of `list` into `out` (order of the others kept).
bool LgiTakeFrom(std::vector<LgiSH>& list, const LightInstance* light, LgiSH& out) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->mpLight != light) continue;
        out = *it;
        list.erase(it);
        return true;
    }
    return false;
}

// Insertion sort of at most four slots: stable, and with no buffer to allocate.
template <class Less>
void LgiStableSort(LgiPoint* first, LgiPoint* last, Less less) {
    for (LgiPoint* i = first + 1; i < last; ++i) {
        const LgiPoint moving = *i;
        LgiPoint* j = i;
        for (; j > first && less(moving, *(j - 1)); --j) *j = *(j - 1);
        *j = moving;
    }
}

void LgiResetBake(float& timeToBake, bool& baked, bool& changed) {
    timeToBake = std::max(timeToBake, LightGroupInstance::kTimeToBakeOnLightChange);
    if (baked) {
        baked = false;
        changed = true;
    }
}

}  // namespace

LightGroupInstance::LightGroupInstance(const LightGroupInstance& other) : ListNode<LightGroupInstance, 0>() {
    *this = other;
}

LightGroupInstance& LightGroupInstance::operator=(const LightGroupInstance& other) {
    if (this == &other) return *this;
    for (int i = 0; i < kMaxPointLights; ++i) mPointLights[i] = other.mPointLights[i];
    mSHPointLights = other.mSHPointLights;
    mDirectionalLights = other.mDirectionalLights;
    mpAmbientLight = other.mpAmbientLight;
    mpShadowLight = other.mpShadowLight;
    mpLightmapSpecularLight = other.mpLightmapSpecularLight;
    mGroupName = other.mGroupName;
    mpLightsBuffer = other.mpLightsBuffer;
    mpLightmappedLightsBuffer = other.mpLightmappedLightsBuffer;
    mLightsFeatures = other.mLightsFeatures;
    mLightmappedLightsFeatures = other.mLightmappedLightsFeatures;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBoxMin = other.mBoundingBoxMin;
    mBoundingBoxMax = other.mBoundingBoxMax;
    mRenderDirtyBits = other.mRenderDirtyBits;
    mbBakedLightsChanged = other.mbBakedLightsChanged;
    mbDirty = other.mbDirty;
    mbSurfaceNormals = other.mbSurfaceNormals;
    mbToonLighting = other.mbToonLighting;
    return *this;
}

LightGroupInstance::~LightGroupInstance() {
    if (mpLightGroup != nullptr) mpLightGroup->_RemoveLightGroupInstance(this);
    mpLightGroup = nullptr;
}

void LightGroupInstance::SetLightGroup(LightGroup* group) {
    if (mpLightGroup != nullptr) {
        mpLightGroup->_RemoveLightGroupInstance(this);
        mpLightGroup = nullptr;
        Clear();
    }
    mpLightGroup = group;
    if (group != nullptr) group->_AddLightGroupInstance(this);
}

void LightGroupInstance::_RemoveFromLightGroup() {
    if (mpLightGroup == nullptr) return;
    mpLightGroup->_RemoveLightGroupInstance(this);
    mpLightGroup = nullptr;
    Clear();
}

void LightGroupInstance::_ClearLightGroup() {
    mpLightGroup = nullptr;
    Clear();
}

void LightGroupInstance::Clear() {
    for (PointLightEntry& e : mPointLights) e = PointLightEntry();
    mSHPointLights.clear();
    mDirectionalLights.clear();
    mpAmbientLight = mpShadowLight = mpLightmapSpecularLight = nullptr;
    mbDirty = true;
}

void LightGroupInstance::SetDirty(LightDirtyType, LightInstance* light) {
    mbDirty = true;
    if (light != nullptr) _ResetLightBake(light);
    else _ResetAllLightBake();
}

void LightGroupInstance::_ResetLightBake(LightInstance* light) {
    for (PointLightEntry& e : mPointLights)
        if (e.mpLight == light) return LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
    for (SHLightEntry& e : mSHPointLights)
        if (e.mpLight == light) return LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
    for (SHLightEntry& e : mDirectionalLights)
        if (e.mpLight == light) return LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
}

void LightGroupInstance::_ResetAllLightBake() {
    for (PointLightEntry& e : mPointLights) LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
    for (SHLightEntry& e : mSHPointLights) LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
    for (SHLightEntry& e : mDirectionalLights) LgiResetBake(e.mTimeToBake, e.mbBaked, mbBakedLightsChanged);
}

void LightGroupInstance::FindLights(LightGroup* group, const Transform& objectToWorld, float radiusScale) {
    const Vector3 center = mBoundingSphere.mCenter * objectToWorld.mRot + objectToWorld.mTrans;
    const float radius = radiusScale * mBoundingSphere.mRadius;

    LightGroup::SortedLightSet points, directionals, others;
    LightInstance *ambient = nullptr, *shadow = nullptr, *lightmapSpecular = nullptr;
    if (group != nullptr)
        group->FindLights(center, radius, mPointLights[0].mpLight, points, directionals, others, ambient, shadow,
                          lightmapSpecular);

    // The old entries; whatever is taken over leaves them. The old lists wait in scratch arrays kept between
    // calls (main thread only), so that the new lists are built in the members' own storage.
    PointLightEntry oldPoints[kMaxPointLights];
    std::copy(std::begin(mPointLights), std::end(mPointLights), oldPoints);
    static thread_local std::vector<SHLightEntry> tOldSH, tOldDirectional;
    std::vector<SHLightEntry>& oldSH = tOldSH;
    std::vector<SHLightEntry>& oldDirectional = tOldDirectional;
    oldSH.assign(mSHPointLights.begin(), mSHPointLights.end());
    oldDirectional.assign(mDirectionalLights.begin(), mDirectionalLights.end());
    PointLightEntry slots[kMaxPointLights];
    std::vector<SHLightEntry>& sh = mSHPointLights;
    std::vector<SHLightEntry>& dir = mDirectionalLights;
    sh.clear();
    dir.clear();

    auto toSH = [&](LightInstance* light, std::vector<SHLightEntry>& from, std::vector<SHLightEntry>& to) {
        SHLightEntry e;
        if (!LgiTakeFrom(from, light, e)) e = SHLightEntry{light, kTimeToBakeOnNewLight, false};
        to.push_back(e);
    };

    int filled = 0;
    float prevPriority = 100000.0f;
    bool prevKey = true;
    auto it = points.begin();
    for (; it != points.end() && filled < kMaxPointLights; ++it) {
        const LightGroup::SortedLightEntry& c = *it;
        float w = 1.0f;
        auto next = std::next(it);
        if (filled == kMaxPointLights - 1 && next != points.end() && next->mbKeyLight == c.mbKeyLight) {
            const float q = prevKey != c.mbKeyLight ? c.mPriority + 0.1f : prevPriority;
            if (q - next->mPriority > 0.0f) w = std::min(w, (c.mPriority - next->mPriority) / (q - next->mPriority));
        }
        prevPriority = c.mPriority;
        prevKey = c.mbKeyLight;
        if (w <= 1e-6f) {
            toSH(c.mpLight, oldSH, sh);
            continue;
        }
        PointLightEntry e{c.mpLight, std::min(w, 1.0f), kTimeToBakeOnNewLight, false};
        for (PointLightEntry& old : oldPoints) {
            if (old.mpLight != c.mpLight) continue;
            e.mTimeToBake = old.mTimeToBake;
            e.mbBaked = old.mbBaked;
            old = PointLightEntry();
            break;
        }
        slots[filled++] = e;
    }
    for (; it != points.end(); ++it) toSH(it->mpLight, oldSH, sh);
    for (const auto& o : others) toSH(o.mpLight, oldSH, sh);
    for (const auto& d : directionals) toSH(d.mpLight, oldDirectional, dir);

    // Slot order; stable so that equal keys keep the ranking's order on every run.
    if (mbToonLighting && filled >= 2) {
        LgiStableSort(slots, slots + filled, [](const PointLightEntry& a, const PointLightEntry& b) {
            return a.mpLight->mToonPriority > b.mpLight->mToonPriority;
        });
    } else if (filled >= 3) {
        LgiStableSort(slots + 1, slots + filled, [](const PointLightEntry& a, const PointLightEntry& b) {
            return a.mpLight->GetName().GetCRC() < b.mpLight->GetName().GetCRC();
        });
    }

    bool droppedBaked = false;
    for (const PointLightEntry& e : oldPoints) droppedBaked |= e.mpLight != nullptr && e.mbBaked;
    for (const SHLightEntry& e : oldSH) droppedBaked |= e.mbBaked;
    for (const SHLightEntry& e : oldDirectional) droppedBaked |= e.mbBaked;
    if (droppedBaked) mbBakedLightsChanged = true;

    std::copy(std::begin(slots), std::end(slots), mPointLights);
    mpAmbientLight = ambient;
    mpShadowLight = shadow;
    mpLightmapSpecularLight = lightmapSpecular;
}

bool LightGroupInstance::HasBakedLights() const {
    for (const PointLightEntry& e : mPointLights)
        if (e.mbBaked) return true;
    for (const SHLightEntry& e : mSHPointLights)
        if (e.mbBaked) return true;
    for (const SHLightEntry& e : mDirectionalLights)
        if (e.mbBaked) return true;
    return false;
}

void LightGroupInstance::UpdateLights(const PointLightEntry* points, const SHLightEntry* shLights,
                                      const SHLightEntry* directionals, int pointCount, int shCount,
                                      int directionalCount) {
    pointCount = std::clamp(pointCount, 0, kMaxPointLights);
    for (int i = 0; i < kMaxPointLights; ++i) mPointLights[i] = i < pointCount ? points[i] : PointLightEntry();
    mSHPointLights.assign(shLights, shLights + std::max(shCount, 0));
    mDirectionalLights.assign(directionals, directionals + std::max(directionalCount, 0));
}

bool LightGroupInstance::RemovePointLightEntry(LightInstance* light, PointLightEntry& out) {
    for (PointLightEntry& e : mPointLights) {
        if (e.mpLight != light) continue;
        out = e;
        e = PointLightEntry();
        return true;
    }
    return false;
}

bool LightGroupInstance::RemoveSHPointLightEntry(LightInstance* light, SHLightEntry& out) {
    return LgiTakeFrom(mSHPointLights, light, out);
}

bool LightGroupInstance::RemoveDirectionalLightEntry(LightInstance* light, SHLightEntry& out) {
    return LgiTakeFrom(mDirectionalLights, light, out);
}

ZqEffectLightGroupSource::Slot LightGroupInstance::GetSlot(int index) const {
    if (index < 0 || index >= kMaxPointLights) return {};
    const PointLightEntry& e = mPointLights[index];
    return {e.mpLight, e.mWeight, e.mbBaked};
}

ZqEffectLightGroupSource::Entry LightGroupInstance::GetPointLight(int index) const {
    if (index < 0 || index >= static_cast<int>(mSHPointLights.size())) return {};
    return {mSHPointLights[index].mpLight, mSHPointLights[index].mbBaked};
}

ZqEffectLightGroupSource::Entry LightGroupInstance::GetDirectionalLight(int index) const {
    if (index < 0 || index >= static_cast<int>(mDirectionalLights.size())) return {};
    return {mDirectionalLights[index].mpLight, mDirectionalLights[index].mbBaked};
}

const ZqEffectLightSource* LightGroupInstance::GetAmbientLight() const { return mpAmbientLight; }
const ZqEffectLightSource* LightGroupInstance::GetPrimaryShadowLight() const { return mpShadowLight; }
const ZqEffectLightSource* LightGroupInstance::GetLightmapSpecularLight() const { return mpLightmapSpecularLight; }

void LightGroupInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LightGroupInstance>(d, {});
}

void LightGroupInstance::SHLightEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SHLightEntry>(d, {});
}
