#include "mesh/LightProbe.h"

#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "mesh/LightGroup.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

const char* const kLpKeyExtentsMin = "LightProbe - Extents Min";
const char* const kLpKeyExtentsMax = "LightProbe - Extents Max";
const char* const kLpKeyEnableProbes = "LightProbe - Enable Probes";
const char* const kLpKeyEnableReflection = "LightProbe - Extents Reflection";

template <class Arg>
void LpBind(PropertySet* props, LightProbe* probe, const char* key, void (LightProbe::*setter)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<LightProbe, void(Arg)>(probe, setter), true);
}

}  // namespace

void LightProbe::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Vector3>(Symbol(kLpKeyExtentsMin), Vector3(-1.0f, -1.0f, -1.0f));
    d.SetKeyValue<Vector3>(Symbol(kLpKeyExtentsMax), Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<bool>(Symbol(kLpKeyEnableProbes), false);
    d.SetKeyValue<bool>(Symbol(kLpKeyEnableReflection), false);
}

void LightProbe::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kLightProbePropName, defaults);
}

void LightProbe::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    auto* probe = new (std::nothrow) LightProbe();
    if (probe == nullptr) return;
    probe->_SetAgent(agent.get());
    node->AddObjData<LightProbe>(probe, Symbol());
}

template <>
LightProbe* ObjOwner::GetObjData<LightProbe>(const Symbol& name, bool) {
    return static_cast<LightProbe*>(
        FindObjDataBlind(name, MetaClassDescription_Typed<LightProbe>::GetMetaClassDescription()));
}

template <>
LightProbe* ObjOwner::AddObjData<LightProbe>(LightProbe* object, const Symbol& name) {
    return static_cast<LightProbe*>(
        AddObjDataBlind(object, name, MetaClassDescription_Typed<LightProbe>::GetMetaClassDescription()));
}

LightProbe::LightProbe(const LightProbe& other)
    : ListNode<LightProbe, 0>(),
      mpScene(other.mpScene),
      mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager),
      mExtentsMin(other.mExtentsMin),
      mExtentsMax(other.mExtentsMax),
      mbEnableProbes(other.mbEnableProbes),
      mbEnableReflection(other.mbEnableReflection) {}

LightProbe::~LightProbe() {
    Shutdown();
    mpScene = nullptr;
}

void LightProbe::_SetAgent(Agent* agent) {
    mpAgent = agent;
    mpScene = agent != nullptr ? agent->GetScene() : nullptr;
    mpLightManager = mpScene != nullptr ? dynamic_cast<LightManager*>(mpScene->GetLightManager()) : nullptr;
    if (mpLightManager != nullptr) mpLightManager->AddLightProbe(this);
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    LpBind<Vector3>(props, this, kLpKeyExtentsMin, &LightProbe::SetExtentsMin);
    LpBind<Vector3>(props, this, kLpKeyExtentsMax, &LightProbe::SetExtentsMax);
    LpBind<bool>(props, this, kLpKeyEnableProbes, &LightProbe::SetEnableProbes);
    LpBind<bool>(props, this, kLpKeyEnableReflection, &LightProbe::SetEnableReflection);
    props->CallAllCallbacks(this);
}

void LightProbe::Shutdown() {
    if (mpAgent != nullptr) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
        mpAgent = nullptr;
    }
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveLightProbe(this);
        mpLightManager = nullptr;
    }
}

void LightProbe::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<LightProbe>(d, {}); }

namespace {

[[maybe_unused]] const bool LpLightProbeHooksFilled =
    (AgentModules::spLightProbeSetup = &LightProbe::OnSetupAgent,
     AgentModules::spLightProbePropsWriter = &LightProbe::CreateModuleProps, true);

}  // namespace
