#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"

constinit RenderDevice::RenderPrefs RenderDevice::mRenderPrefs;

void RenderDevice::RenderPrefs::SetLegacyLightLimits(bool on) {
    if (on == mbLegacyLightLimits) return;
    mbLegacyLightLimits = on;
    Scene::SetRenderDirtyAll(72);
}

void RenderDevice::RenderPrefs::SetExtendedSpecularLight(bool on) {
    if (on == mbExtendedSpecularLight) return;
    mbExtendedSpecularLight = on;
    Scene::SetRenderDirtyAll(72);
}

void RenderDevice::RenderPrefs::SetGammaCorrect(bool on) {
    if (on == mbGammaCorrect) return;
    std::atomic_ref<bool>(mbGammaCorrect).store(on, std::memory_order_relaxed);
    Scene::SetLightDirtyAll(3);
    Scene::SetRenderDirtyAll(1023);
}

void RenderDevice::RenderPrefs::SetLegacyUseDefaultLightingGroup(bool on) {
    if (on == mbLegacyUseDefaultLightingGroup) return;
    mbLegacyUseDefaultLightingGroup = on;
    Scene::SetLightDirtyAll(3);
}

namespace {
using PrefsCallback = MethodOptimizedImpl<RenderDevice::RenderPrefs, void(bool)>;

struct PrefsKey {
    const Symbol& mKey;
    void (RenderDevice::RenderPrefs::*mpSetter)(bool);
};
}  // namespace

void RenderDevice::InitializePrefs() {
    if (mRenderPrefs.mbCallbacksRegistered) return;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return;
    using P = RenderPrefs;
    const PrefsKey keys[] = {
        {kPropKeyLegacyLightLimits, &P::SetLegacyLightLimits},
        {kPropKeyExtendedSpecularLight, &P::SetExtendedSpecularLight},
        {kPropKeyForceLoadFullTextures, &P::SetForceLoadFullTextures},
        {kPropKeyEnableBrushOutline, &P::SetEnableBrushOutline},
        {kPropKeyUseLegacyDOF, &P::SetUseLegacyDOF},
        {kPropKeyGammaCorrect, &P::SetGammaCorrect},
        {kPropKeyLegacyUseDefaultLightingGroup, &P::SetLegacyUseDefaultLightingGroup},
        {kPropKeyTextLeadingFix, &P::SetTextLeadingFix},
    };
    for (const PrefsKey& key : keys) prefs->AddCallbackBase(key.mKey, new PrefsCallback(&mRenderPrefs, key.mpSetter));
    prefs->AddCallbackBase(Symbol("FX Brush Quality"),
                           new MethodOptimizedImpl<RenderPrefs, void(int)>(&mRenderPrefs, &P::SetFXBrushQuality));
    mRenderPrefs.mbCallbacksRegistered = true;
    prefs->CallAllCallbacks(&mRenderPrefs);
}

void RenderDevice::ShutdownPrefs() {
    if (!mRenderPrefs.mbCallbacksRegistered) return;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return;
    prefs->RemoveAllCallbacks(&mRenderPrefs, Symbol());
    mRenderPrefs.mbCallbacksRegistered = false;
}

void RenderDevice::SetTextureQuality(int quality) {
    if (quality == smTextureQuality) return;
    smTextureQuality = quality;
    if (ObjCacheMgr::spGlobalObjCache == nullptr) return;
    if (const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(Symbol("ZqTexture")))
        ObjCacheMgr::spGlobalObjCache->UnloadAllOfType(type);
}

void RenderDevice::RenderPrefs::SetTextLeadingFix(bool on) {
    if (mbTextLeadingFix == on) return;
    mbTextLeadingFix = on;
    Scene::SetText2DirtyAll();
}
