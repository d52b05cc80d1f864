#include "mesh/Renderable.h"

#include <new>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderMask.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

MetaOpResult RdAddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

}  // namespace

void CameraFacingTypes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CameraFacingTypes>(d, {}, MetaOp{eMetaOpAddToPanel, &RdAddToPanel},
                                    META_MEMBER(CameraFacingTypes, mCameraFacingType, 0));
}

void ZTestFunction::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZTestFunction>(d, {}, MetaOp{eMetaOpAddToPanel, &RdAddToPanel},
                                META_MEMBER(ZTestFunction, mZTestType, 0));
}

VH_DEFINE_STARTUP_REGISTRATION(CameraFacingTypes)
VH_DEFINE_STARTUP_REGISTRATION(ZTestFunction)

// --- The module ---

void Renderable::FillModuleDefaults(PropertySet& d) {
    Handle<PropertySet> chorecorder;
    chorecorder = ResourceAddress(Symbol(kChorecorderModulePropName));
    d.AddParent(chorecorder, false, true, false, false);

    EnumRenderMaskWrite maskWrite;
    maskWrite.mVal = 1;
    EnumRenderMaskTest maskTest;
    maskTest.mVal = 1;
    d.SetKeyValue<Handle<D3DMesh>>(kPropKeyD3DMesh, Handle<D3DMesh>());
    d.SetKeyValue<DCArray<Handle<D3DMesh>>>(kPropKeyD3DMeshList, DCArray<Handle<D3DMesh>>());
    d.SetKeyValue<bool>(kPropKeyCameraFacing, false);
    d.SetKeyValue<CameraFacingTypes>(kPropKeyCameraFacingType, CameraFacingTypes());
    d.SetKeyValue<float>(kPropKeyGlobalScale, 1.0f);
    d.SetKeyValue<Vector3>(kPropKeyAxisScale, Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<int32_t>(kPropKeyRenderLayer, 0);
    d.SetKeyValue<bool>(kPropKeyDepthTest, true);
    d.SetKeyValue<bool>(kPropKeyDepthWrite, true);
    d.SetKeyValue<bool>(kPropKeyDepthWriteAlpha, false);
    d.SetKeyValue<bool>(kPropKey3DAlpha, false);
    d.SetKeyValue<String>(kPropKeyVertexShader, String());
    d.SetKeyValue<String>(Symbol(kPixelShaderKeyText), String());
    d.SetKeyValue<Map<String, String>>(kPropKeyTextureOverrides, Map<String, String>());
    d.SetKeyValue<Map<Symbol, Symbol>>(kPropKeyLightingGroups, Map<Symbol, Symbol>());
    d.SetKeyValue<Symbol>(kPropKeyShadowCastGroup, Symbol());
    d.SetKeyValue<Symbol>(kPropKeyShadowReceiveGroup, Symbol());
    d.SetKeyValue<float>(kPropKeyConstantAlpha, -1.0f);
    d.SetKeyValue<bool>(kPropKeyColorWrite, true);
    d.SetKeyValue<bool>(kPropKeyForceAsAlpha, false);
    d.SetKeyValue<bool>(Symbol(kReceiveShadowsIntensityFlagText), false);
    d.SetKeyValue<ZTestFunction>(kPropKeyDepthTestFunc, ZTestFunction());
    d.SetKeyValue<String>(kPropKeyShareSkeleton, String());
    d.SetKeyValue<bool>(kPropKeyRenderCull, true);
    d.SetKeyValue<bool>(kPropKeyCastShadow, false);
    d.SetKeyValue<bool>(kPropKeyRecieveShadows, true);
    d.SetKeyValue<float>(kPropKeyRecieveShadowsIntensity, 1.0f);
    d.SetKeyValue<bool>(kPropKeyHQShadow, false);
    d.SetKeyValue<bool>(kPropKeyRenderToonOutline, true);
    d.SetKeyValue<Color>(kPropKeyToonOutlineColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    d.SetKeyValue<bool>(kPropKeyOverrideToonOutlineColor, false);
    d.SetKeyValue<bool>(kPropKeyRecieveShadowsDecal, false);
    d.SetKeyValue<bool>(kPropKeyRecieveShadowsDoublesided, false);
    d.SetKeyValue<bool>(kPropKeyFogOverride, false);
    d.SetKeyValue<bool>(kPropKeyFogEnabled, false);
    d.SetKeyValue<Color>(kPropKeyFogColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(kPropKeyFogNearPlane, 1.0f);
    d.SetKeyValue<float>(kPropKeyFogFarPlane, 20.0f);
    d.SetKeyValue<bool>(kPropKeyDoMotionBlur, true);
    d.SetKeyValue<float>(kPropKeySortedAlphaRef, 0.5f);
    d.SetKeyValue<bool>(kPropKeyFXColorEnabled, true);
    d.SetKeyValue<Color>(kPropKeyEmissionColor, Color(0.0f, 0.0f, 0.0f, 0.0f));
    d.SetKeyValue<float>(kPropKeyColorCorrection, 0.0f);
    d.SetKeyValue<float>(kPropKeyAlphaMultiply, 1.0f);
    d.SetKeyValue<float>(kPropKeyAmbientOcclusionLightmap, 0.5f);
    d.SetKeyValue<float>(kPropKeyRimBumpScale, 1.0f);
    d.SetKeyValue<bool>(kPropKeyStatic, false);
    d.SetKeyValue<EnumRenderMaskWrite>(kPropKeyMaskWrite, maskWrite);
    d.SetKeyValue<EnumRenderMaskTest>(kPropKeyMaskTest, maskTest);
    d.SetKeyValue<bool>(kPropKeyDisableLightBake, false);
    d.SetKeyValue<float>(kPropKeyBrushScale, 1.0f);
    d.SetKeyValue<float>(kPropKeyBrushNearDetailBias, 0.0f);
    d.SetKeyValue<float>(kPropKeyBrushFarDetailBias, 0.0f);
    d.SetKeyValue<bool>(kPropKeyBrushScaleByVertex, false);
    d.SetKeyValue<bool>(kPropKeyBrushForceEnable, false);
    d.SetKeyValue<bool>(kPropKeyLightEnvReflectionEnable, false);
    d.SetKeyValue<bool>(kPropKeyLightEnvEnable, false);
    d.SetKeyValue<float>(kPropKeyLightEnvIntensity, 1.0f);
    d.SetKeyValue<float>(kPropKeyLightEnvReflectionIntensity, 1.0f);
    d.SetKeyValue<Symbol>(kPropKeyLightEnvNode, Symbol("Head"));
    d.SetKeyValue<bool>(kPropKeyForceLinearDepthWrite, false);
    d.SetKeyValue<bool>(kPropKeyRenderAfterPostEffects, false);
    d.SetKeyValue<bool>(kPropKeyAutoFocusEnable, false);
    d.SetKeyValue<float>(kPropKeyMaterialTime, 0.0f);
    d.SetKeyValue<float>(kPropKeyLODScale, 1.0f);
}

void Renderable::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kRenderablePropName, defaults);
}

void Renderable::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    auto* mesh = new (std::nothrow) RenderObject_Mesh(Ptr<Scene>(agent->GetScene()));
    if (mesh == nullptr) return;
    mesh->SetAgent(agent);
    node->AddObjData<RenderObject_Mesh>(mesh, Symbol());
    mesh->PrepareToDraw();
}

namespace {

[[maybe_unused]] const bool RdRenderableHooksFilled =
    (AgentModules::spRenderableSetup = +[](Ptr<Agent>& agent, Handle<PropertySet>& props) {
        Renderable::OnSetupAgent(agent, props);
    },
     AgentModules::spRenderablePropsWriter = &Renderable::CreateModuleProps, true);

}  // namespace
