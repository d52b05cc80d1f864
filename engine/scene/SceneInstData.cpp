// The scene settings: SceneInstData binds the scene agent's keys to the Scene setters below.
#include "scene/SceneInstData.h"

#include <algorithm>

#include "animation/PlaybackController.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

// Render-dirty bits of the settings: lighting of light-group instances, shader effects, probe lighting.
constexpr unsigned kDirtyLighting = 0x08;
constexpr unsigned kDirtyEffects = 0x20;
constexpr unsigned kDirtyReflection = kDirtyLighting | kDirtyEffects;
constexpr unsigned kDirtyProbes = kDirtyLighting | 0x80;

// The smallest scalar white point: the tone-mapping curve divides by it.
constexpr float kMinWhitePoint = 0.000001f;

bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

Vector3 AtLeastZero(const Vector3& v) { return Vector3(std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)); }

void Signs(const Vector3& v, bool (&out)[3]) {
    out[0] = v.x < 0.0f;
    out[1] = v.y < 0.0f;
    out[2] = v.z < 0.0f;
}

template <class Arg>
void Bind(PropertySet* props, Scene* scene, const char* key, void (Scene::*setter)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<Scene, void(Arg)>(scene, setter));
}

// An audio key is followed only when it has a value when the bindings are made.
template <class Arg>
void BindIfPresent(PropertySet* props, Scene* scene, const char* key, void (Scene::*setter)(Arg)) {
    if (props->ExistKey(Symbol(key), true)) Bind<Arg>(props, scene, key, setter);
}

}  // namespace

// --- SceneInstData ---

SceneInstData::SceneInstData(const Ptr<Agent>& sceneAgent) : mpAgent(sceneAgent) {
    if (!mpAgent) return;
    mpScene = mpAgent->GetScene();
    mhAgentProps = mpAgent->mhAgentProps;
    PropertySet* props = mhAgentProps.GetObject();
    if (props == nullptr || mpScene == nullptr) return;
    BindKeys(props);
    props->CallAllCallbacks(mpScene);
}

SceneInstData::~SceneInstData() {
    if (PropertySet* props = mhAgentProps.GetObject(); props != nullptr && mpScene != nullptr)
        props->RemoveAllCallbacks(mpScene, Symbol());
    mpAgent = nullptr;
}

void SceneInstData::BindKeys(PropertySet* props) {
    Scene* s = mpScene;
    Bind<const Color&>(props, s, "Ambient Color", &Scene::SetAmbientColor);
    Bind<const Color&>(props, s, "Shadow Color", &Scene::SetShadowColor);
    Bind<const String&>(props, s, "Active Camera", &Scene::SetChoreCamera);
    Bind<const HandleBase&>(props, s, "Walk Boxes", &Scene::SetWalkBoxes);
    Bind<const HandleBase&>(props, s, "Footstep Walk Boxes", &Scene::SetFootstepWalkBoxes);
    Bind<int>(props, s, "Scene Render Priority", &Scene::SetPriority);
    Bind<int>(props, s, "Scene Render Layer", &Scene::SetRenderLayer);
    Bind<bool>(props, s, "Exclude From Save Games", &Scene::SetExcludeFromSaveGames);
    Bind<float>(props, s, "Scene Time Scale", &Scene::SetTimeScale);
    Bind<bool>(props, s, "Scene Input Enabled", &Scene::SetInputEnabled);
    Bind<bool>(props, s, "Scene Preloadable", &Scene::SetPreloadable);
    Bind<bool>(props, s, "After Effects Enabled", &Scene::SetAfterEffectEnabled);
    Bind<const Color&>(props, s, "Glow Clear Color", &Scene::SetGlowClearColor);
    Bind<bool>(props, s, "Frame Buffer Scale Override", &Scene::SetFrameBufferScaleOverride);
    Bind<float>(props, s, "Frame Buffer Scale Factor", &Scene::SetFrameBufferScaleFactor);

    BindIfPresent<const String&>(props, s, "Scene Audio: Listener", &Scene::SetAudioListenerAgent);
    BindIfPresent<const String&>(props, s, "Scene Audio: Player Origin", &Scene::SetAudioPlayerOriginAgent);
    BindIfPresent<float>(props, s, "Scene Audio: Master", &Scene::SetSceneGroup_Master);
    BindIfPresent<float>(props, s, "Scene Audio: Voice", &Scene::SetSceneGroup_Voice);
    BindIfPresent<float>(props, s, "Scene Audio: SFX", &Scene::SetSceneGroup_SFX);
    BindIfPresent<float>(props, s, "Scene Audio: Music", &Scene::SetSceneGroup_Music);
    BindIfPresent<float>(props, s, "Scene Audio: Ambient", &Scene::SetSceneGroup_Ambient);
    BindIfPresent<const HandleBase&>(props, s, "Scene Audio: Snapshot Suite", &Scene::SetSceneSnapshotSuite);
    BindIfPresent<const HandleBase&>(props, s, "Scene Audio: Reverb Definition", &Scene::SetSceneReverbDefinition);
    BindIfPresent<SoundReverbPreset>(props, s, "Scene Audio Reverb", &Scene::SetSceneReverb);
    // Followed even without a value yet: the banks load first when one is set.
    Bind<const DCArray<FileName<SoundEventBankDummy>>&>(props, s, "Scene Audio Event Banks", &Scene::SetSceneEventBanks);

    Bind<bool>(props, s, "FX anti-aliasing", &Scene::SetFXAntialiased);
    Bind<bool>(props, s, "FX Color Enabled", &Scene::SetFXColorActive);
    Bind<const Color&>(props, s, "FX Color Tint", &Scene::SetFXColor);
    Bind<float>(props, s, "FX Color Opacity", &Scene::SetFXColorOpacity);
    Bind<bool>(props, s, "FX Sharp Shadows Enabled", &Scene::SetFXSharpShadowsActive);
    Bind<bool>(props, s, "FX Levels Enabled", &Scene::SetFXLevelsActive);
    Bind<float>(props, s, "FX Levels Black Point", &Scene::SetFXLevelsBlack);
    Bind<float>(props, s, "FX Levels White Point", &Scene::SetFXLevelsWhite);
    Bind<float>(props, s, "FX Levels Intensity", &Scene::SetFXLevelsIntensity);

    Bind<EnumTonemapType>(props, s, "FX Tonemap Type", &Scene::SetFXTonemapType);
    Bind<bool>(props, s, "FX Tonemap Enabled", &Scene::SetFXTonemapActive);
    Bind<bool>(props, s, "FX Tonemap DOF Enabled", &Scene::SetFXTonemapDOFEnable);
    Bind<float>(props, s, "FX Tonemap Intensity", &Scene::SetFXTonemapIntensity);
    Bind<float>(props, s, "FX Tonemap White Point", &Scene::SetFXTonemapWhite);
    Bind<float>(props, s, "FX Tonemap Black Point", &Scene::SetFXTonemapBlack);
    Bind<float>(props, s, "FX Tonemap Filmic Pivot", &Scene::SetFXTonemapFilmicPivot);
    Bind<float>(props, s, "FX Tonemap Filmic Shoulder Intensity", &Scene::SetFXTonemapFilmicShoulderIntensity);
    Bind<float>(props, s, "FX Tonemap Filmic Toe Intensity", &Scene::SetFXTonemapFilmicToeIntensity);
    Bind<float>(props, s, "FX Tonemap Filmic Sign", &Scene::SetFXTonemapFilmicSign);
    Bind<float>(props, s, "FX Tonemap Far White Point", &Scene::SetFXTonemapFarFilmicWhite);
    Bind<float>(props, s, "FX Tonemap Far Black Point", &Scene::SetFXTonemapFarFilmicBlack);
    Bind<float>(props, s, "FX Tonemap Far Filmic Pivot", &Scene::SetFXTonemapFarFilmicPivot);
    Bind<float>(props, s, "FX Tonemap Far Filmic Shoulder Intensity",
                &Scene::SetFXTonemapFarFilmicShoulderIntensity);
    Bind<float>(props, s, "FX Tonemap Far Filmic Toe Intensity", &Scene::SetFXTonemapFarFilmicToeIntensity);
    Bind<float>(props, s, "FX Tonemap Far Filmic Sign", &Scene::SetFXTonemapFarFilmicSign);
    Bind<bool>(props, s, "FX Tonemap RGB Enabled", &Scene::SetFXTonemapFilmicRGBActive);
    Bind<bool>(props, s, "FX Tonemap RGB DOF Enabled", &Scene::SetFXTonemapFilmicRGBADOFEnable);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Black Points", &Scene::SetFXTonemapFilmicRGBBlacks);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB White Points", &Scene::SetFXTonemapFilmicRGBWhites);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Pivots", &Scene::SetFXTonemapFilmicRGBPivots);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Shoulder Intensities",
                         &Scene::SetFXTonemapFilmicRGBShoulderIntensities);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Toe Intensities", &Scene::SetFXTonemapFilmicRGBToeIntensities);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Signs", &Scene::SetFXTonemapFilmicRGBSigns);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far Black Points", &Scene::SetFXTonemapFilmicRGBFarBlacks);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far White Points", &Scene::SetFXTonemapFilmicRGBFarWhites);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far Pivots", &Scene::SetFXTonemapFilmicRGBFarPivots);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far Shoulder Intensities",
                         &Scene::SetFXTonemapFilmicRGBFarShoulderIntensities);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far Toe Intensities",
                         &Scene::SetFXTonemapFilmicRGBFarToeIntensities);
    Bind<const Vector3&>(props, s, "FX Tonemap RGB Far Signs", &Scene::SetFXTonemapFilmicRGBFarSigns);

    Bind<float>(props, s, "FX Bloom Threshold", &Scene::SetFXBloomThreshold);
    Bind<float>(props, s, "FX Bloom Intensity", &Scene::SetFXBloomIntensity);
    Bind<bool>(props, s, "FX Ambient Occlusion Enabled", &Scene::SetFXAmbientOcclusionActive);
    Bind<float>(props, s, "FX Ambient Occlusion Intensity", &Scene::SetFXAmbientOcclusionIntensity);
    Bind<float>(props, s, "FX Ambient Occlusion Falloff", &Scene::SetFXAmbientOcclusionFalloff);
    Bind<float>(props, s, "FX Ambient Occlusion Radius", &Scene::SetFXAmbientOcclusionRadius);
    Bind<float>(props, s, "FX Ambient Occlusion Lightmap", &Scene::SetFXAmbientOcclusionLightmap);

    Bind<bool>(props, s, "FX DOF Enabled", &Scene::SetFXDOFEnabled);
    Bind<bool>(props, s, "FX DOF FOV Adjust Enabled", &Scene::SetFXDOFFieldOfViewAdjustEnabled);
    Bind<bool>(props, s, "FX DOF Auto Focus Enabled", &Scene::SetFXDOFAutoFocusEnabled);
    Bind<float>(props, s, "FX DOF Near", &Scene::SetFXDOFNear);
    Bind<float>(props, s, "FX DOF Far", &Scene::SetFXDOFFar);
    Bind<float>(props, s, "FX DOF Near Falloff", &Scene::SetFXDOFNearFallOff);
    Bind<float>(props, s, "FX DOF Far Falloff", &Scene::SetFXDOFFarFallOff);
    Bind<float>(props, s, "FX DOF Near Max", &Scene::SetFXDOFNearMax);
    Bind<float>(props, s, "FX DOF Far Max", &Scene::SetFXDOFFarMax);
    Bind<float>(props, s, "FX DOF Vignette Max", &Scene::SetFXDOFVignetteMax);
    Bind<float>(props, s, "FX DOF Debug", &Scene::SetFXDOFDebug);
    Bind<float>(props, s, "FX DOF Coverage Boost", &Scene::SetFXDOFCoverageBoost);

    Bind<bool>(props, s, "FX Vignette Tint Enabled", &Scene::SetFXVignetteTintEnabled);
    Bind<bool>(props, s, "FX Vignette DOF Enabled", &Scene::SetFXVignetteDOFEnabled);
    Bind<const Color&>(props, s, "FX Vignette Tint", &Scene::SetFXVignetteTint);
    Bind<float>(props, s, "FX Vignette Falloff", &Scene::SetFXVignetteFallOff);
    Bind<float>(props, s, "FX Vignette Center", &Scene::SetFXVignetteStart);
    Bind<float>(props, s, "FX Vignette Corners", &Scene::SetFXVignetteEnd);

    Bind<bool>(props, s, "Fog Enabled", &Scene::SetFogEnabled);
    Bind<const Color&>(props, s, "Fog Color", &Scene::SetFogColor);
    Bind<float>(props, s, "Fog Near Plane", &Scene::SetFogMinDistance);
    Bind<float>(props, s, "Fog Far Plane", &Scene::SetFogMaxDistance);

    Bind<bool>(props, s, "LightEnv Reflection Enabled", &Scene::SetLightEnvReflectionEnabled);
    Bind<const HandleBase&>(props, s, "LightEnv Reflection Texture", &Scene::SetLightEnvReflectionTexture);
    Bind<float>(props, s, "LightEnv Reflection Intensity", &Scene::SetLightEnvReflectiontIntensity);
    Bind<const Color&>(props, s, "LightEnv Reflection Tint", &Scene::SetLightEnvReflectionTint);
    Bind<bool>(props, s, "LightEnv Enabled", &Scene::SetLightEnvEnabled);
    Bind<const HandleBase&>(props, s, "LightEnv Probe Data", &Scene::SetLightEnvProbeData);
    Bind<float>(props, s, "LightEnv Intensity", &Scene::SetLightEnvIntensity);
    Bind<float>(props, s, "LightEnv Saturation", &Scene::SetLightEnvSaturation);
    Bind<const Color&>(props, s, "LightEnv Tint", &Scene::SetLightEnvTint);
    Bind<const Color&>(props, s, "LightEnv Background Color", &Scene::SetLightEnvBackgroundColor);
    Bind<float>(props, s, "LightEnv Probe Resolution XZ", &Scene::SetLightEnvProbeDensityX);
    Bind<float>(props, s, "LightEnv Probe Resolution Y", &Scene::SetLightEnvProbeDensityY);

    Bind<bool>(props, s, "FX Brush DOF Enable", &Scene::SetBrushDOFEnable);
    Bind<bool>(props, s, "FX Brush Outline Enable", &Scene::SetBrushOutlineEnable);
    Bind<bool>(props, s, "FX Brush Outline Filter Enable", &Scene::SetBrushOutlineFilterEnable);
    Bind<float>(props, s, "FX Brush Outline Size", &Scene::SetBrushOutlineSize);
    Bind<float>(props, s, "FX Brush Outline Threshold", &Scene::SetBrushOutlineThreshold);
    Bind<float>(props, s, "FX Brush Outline Color Threshold", &Scene::SetBrushOutlineColorThreshold);
    Bind<float>(props, s, "FX Brush Outline Falloff", &Scene::SetBrushOutlineFalloff);
    Bind<float>(props, s, "FX Brush Near Outline Scale", &Scene::SetBrushOutlineScale);
    Bind<const HandleBase&>(props, s, "FX Brush Near Texture", &Scene::SetBrushNearTexture);
    Bind<const HandleBase&>(props, s, "FX Brush Far Texture", &Scene::SetBrushFarTexture);
    Bind<float>(props, s, "FX Brush Near Scale", &Scene::SetBrushNearScale);
    Bind<float>(props, s, "FX Brush Near Detail", &Scene::SetBrushNearDetail);
    Bind<float>(props, s, "FX Brush Far Scale", &Scene::SetBrushFarScale);
    Bind<float>(props, s, "FX Brush Far Detail", &Scene::SetBrushFarDetail);
    Bind<float>(props, s, "FX Brush Far Scale Boost", &Scene::SetBrushFarScaleBoost);
    Bind<float>(props, s, "FX Brush Far Plane", &Scene::SetBrushFar);
    Bind<float>(props, s, "FX Brush Far Plane Falloff", &Scene::SetBrushFarFalloff);
    Bind<float>(props, s, "FX Brush Far Plane Max Scale", &Scene::SetBrushFarMaxScale);

    Bind<bool>(props, s, "Specular Multiplier Enabled", &Scene::SetSpecMultEnabled);
    Bind<float>(props, s, "Specular Color Multiplier", &Scene::SetSpecMultColor);
    Bind<float>(props, s, "Specular Intensity Multiplier", &Scene::SetSpecMultIntensity);
    Bind<float>(props, s, "Specular Exponent Multiplier", &Scene::SetSpecMultExponent);
    Bind<bool>(props, s, "HDR lightmaps Enabled", &Scene::SetHDRLightMap);
    Bind<float>(props, s, "HDR lightmaps Intensity", &Scene::SetHDRLightMapIntensity);
}

void SceneInstData::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<SceneInstData>(d, {}); }

// --- Scene basics ---

void Scene::SetAmbientColor(const Color& color) {
    if (SameColor(color, mAmbientColor)) return;
    mAmbientColor = color;
    SetRenderDirty(kDirtyLighting);
}

void Scene::LockedHandle::Set(const HandleBase& handle) {
    HandleObjectInfo* next = handle.GetHandleObjectInfo();
    if (next == GetHandleObjectInfo()) return;
    if (HandleObjectInfo* old = GetHandleObjectInfo()) old->ModifyLockCount(-1);
    HandleBase::operator=(handle);
    if (next != nullptr) next->ModifyLockCount(1);
}

void Scene::SetWalkBoxes(const HandleBase& walkBoxes) {
    mhWalkBoxes.Set(walkBoxes);
    mhWalkBoxes.GetHandleObjectPointer();
}

void Scene::SetFootstepWalkBoxes(const HandleBase& walkBoxes) {
    mhFootstepWalkBoxes.Set(walkBoxes);
    mhFootstepWalkBoxes.GetHandleObjectPointer();
}

void Scene::SetExcludeFromSaveGames(bool exclude) {
    if (exclude)
        mFlags.mFlags |= kExcludeFromSaveGames;
    else
        mFlags.mFlags &= ~kExcludeFromSaveGames;
}

void Scene::SetTimeScale(float scale) {
    if (scale == mTimeScale) return;
    mTimeScale = scale;
    PlaybackStateSignal::Raise();
    for (PlaybackController* controller = PlaybackController::msPlaybackControllerList.mpHead; controller != nullptr;
         controller = controller->mpNextInList) {
        if (controller->GetScene().get() == this) controller->SetFlagBits(PlaybackController::eTimeJumped);
    }
}

// --- Post effects ---

void Scene::SetFXColorActive(bool active) {
    if (active == mbFXColorActive) return;
    mbFXColorActive = active;
    SetRenderDirty(kDirtyEffects);
}

void Scene::SetFXTonemapIntensity(float value) { mFXTonemapIntensity = std::max(value, 0.0f); }
void Scene::SetFXTonemapWhite(float value) { mFXTonemapWhite = std::max(value, kMinWhitePoint); }
void Scene::SetFXTonemapBlack(float value) { mFXTonemapBlack = std::max(value, 0.0f); }
void Scene::SetFXTonemapFilmicPivot(float value) { mFXTonemapFilmicPivot = std::max(value, 0.0f); }
void Scene::SetFXTonemapFilmicShoulderIntensity(float value) {
    mFXTonemapFilmicShoulderIntensity = std::max(value, 0.0f);
}
void Scene::SetFXTonemapFilmicToeIntensity(float value) { mFXTonemapFilmicToeIntensity = std::max(value, 0.0f); }
void Scene::SetFXTonemapFarFilmicWhite(float value) { mFXTonemapFarFilmicWhite = std::max(value, kMinWhitePoint); }
void Scene::SetFXTonemapFarFilmicBlack(float value) { mFXTonemapFarFilmicBlack = std::max(value, 0.0f); }
void Scene::SetFXTonemapFarFilmicPivot(float value) { mFXTonemapFarFilmicPivot = std::max(value, 0.0f); }
void Scene::SetFXTonemapFarFilmicShoulderIntensity(float value) {
    mFXTonemapFarFilmicShoulderIntensity = std::max(value, 0.0f);
}
void Scene::SetFXTonemapFarFilmicToeIntensity(float value) {
    mFXTonemapFarFilmicToeIntensity = std::max(value, 0.0f);
}
void Scene::SetFXTonemapFilmicRGBBlacks(const Vector3& v) { mFXTonemapFilmicRGBBlacks = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBWhites(const Vector3& v) { mFXTonemapFilmicRGBWhites = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBPivots(const Vector3& v) { mFXTonemapFilmicRGBPivots = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBShoulderIntensities(const Vector3& v) {
    mFXTonemapFilmicRGBShoulderIntensities = AtLeastZero(v);
}
void Scene::SetFXTonemapFilmicRGBToeIntensities(const Vector3& v) {
    mFXTonemapFilmicRGBToeIntensities = AtLeastZero(v);
}
void Scene::SetFXTonemapFilmicRGBSigns(const Vector3& v) { Signs(v, mbFXTonemapFilmicRGBSigns); }
void Scene::SetFXTonemapFilmicRGBFarBlacks(const Vector3& v) { mFXTonemapFilmicRGBFarBlacks = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBFarWhites(const Vector3& v) { mFXTonemapFilmicRGBFarWhites = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBFarPivots(const Vector3& v) { mFXTonemapFilmicRGBFarPivots = AtLeastZero(v); }
void Scene::SetFXTonemapFilmicRGBFarShoulderIntensities(const Vector3& v) {
    mFXTonemapFilmicRGBFarShoulderIntensities = AtLeastZero(v);
}
void Scene::SetFXTonemapFilmicRGBFarToeIntensities(const Vector3& v) {
    mFXTonemapFilmicRGBFarToeIntensities = AtLeastZero(v);
}
void Scene::SetFXTonemapFilmicRGBFarSigns(const Vector3& v) { Signs(v, mbFXTonemapFilmicRGBFarSigns); }

void Scene::SetFXAmbientOcclusionActive(bool active) {
    if (active == mbFXAmbientOcclusionActive) return;
    mbFXAmbientOcclusionActive = active;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetFXDOFEnabled(bool enabled) {
    if (enabled == mbFXDOFEnabled) return;
    mbFXDOFEnabled = enabled;
    SetRenderDirty(kDirtyEffects);
}

// --- Light environment ---

void Scene::SetLightEnvReflectionEnabled(bool enabled) {
    if (enabled == mbLightEnvReflectionEnabled) return;
    GetLightManager();
    mbLightEnvReflectionEnabled = enabled;
    SetRenderDirty(kDirtyReflection);
}

void Scene::SetLightEnvReflectionTexture(const HandleBase& texture) {
    if (texture.GetHandleObjectInfo() == mhLightEnvReflectionTexture.GetHandleObjectInfo()) return;
    mhLightEnvReflectionTexture = texture;
    SetRenderDirty(kDirtyReflection);
}

void Scene::SetLightEnvReflectiontIntensity(float value) {
    if (value == mLightEnvReflectionIntensity) return;
    mLightEnvReflectionIntensity = value;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetLightEnvReflectionTint(const Color& color) {
    if (SameColor(color, mLightEnvReflectionTint)) return;
    mLightEnvReflectionTint = color;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetLightEnvEnabled(bool enabled) {
    if (enabled == mbLightEnvEnabled) return;
    GetLightManager();
    mbLightEnvEnabled = enabled;
    SetRenderDirty(kDirtyProbes);
}

void Scene::SetLightEnvProbeData(const HandleBase& data) {
    if (data.GetHandleObjectInfo() == mhLightEnvProbeData.GetHandleObjectInfo()) return;
    GetLightManager();
    mhLightEnvProbeData = data;
    SetRenderDirty(kDirtyProbes);
}

void Scene::SetLightEnvIntensity(float value) {
    if (value == mLightEnvIntensity) return;
    mLightEnvIntensity = value;
    SetRenderDirty(kDirtyProbes);
}

void Scene::SetLightEnvSaturation(float value) {
    if (value == mLightEnvSaturation) return;
    mLightEnvSaturation = value;
    SetRenderDirty(kDirtyProbes);
}

void Scene::SetLightEnvTint(const Color& color) {
    if (SameColor(color, mLightEnvTint)) return;
    mLightEnvTint = color;
    SetRenderDirty(kDirtyProbes);
}

// --- Brush, specular and lightmaps ---

void Scene::SetBrushDOFEnable(bool enable) {
    if (enable == mbBrushDOFEnable) return;
    mbBrushDOFEnable = enable;
    SetRenderDirty(kDirtyEffects);
}

void Scene::SetBrushOutlineEnable(bool enable) {
    if (enable == mbBrushOutlineEnable) return;
    mbBrushOutlineEnable = enable;
    SetRenderDirty(kDirtyEffects);
}

void Scene::SetSpecMultEnabled(bool enabled) {
    if (enabled == mbSpecMultEnabled) return;
    mbSpecMultEnabled = enabled;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetSpecMultColor(float value) {
    if (value == mSpecMultColor) return;
    mSpecMultColor = value;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetSpecMultIntensity(float value) {
    if (value == mSpecMultIntensity) return;
    mSpecMultIntensity = value;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetHDRLightMap(bool enabled) {
    if (enabled == mbHDRLightMap) return;
    mbHDRLightMap = enabled;
    SetRenderDirty(kDirtyLighting);
}

void Scene::SetHDRLightMapIntensity(float value) {
    if (value == mHDRLightMapIntensity) return;
    mHDRLightMapIntensity = value;
    SetRenderDirty(kDirtyLighting);
}
