#include "scene/Rollover.h"

#include "foundation/EngineConstants.h"
#include "foundation/math/Color.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

namespace {

constexpr Symbol kRolloverCursorProps("Rollover Cursor Props");
constexpr Symbol kRolloverMesh("Rollover Mesh");
constexpr Symbol kRolloverText("Rollover Text");
constexpr Symbol kRolloverTextColor("Rollover Text Color");
constexpr Symbol kRolloverTextBackgroundColor("Rollover Text Background Color");

void LockProps(const Handle<PropertySet>& props, int delta) {
    if (HandleObjectInfo* info = props.GetHandleObjectInfo()) info->ModifyLockCount(delta);
}

}  // namespace

Rollover::Rollover(const Rollover& other) : mpAgent(other.mpAgent), mhRolloverCursorProps(other.mhRolloverCursorProps) {
    LockProps(mhRolloverCursorProps, 1);
}

Rollover::~Rollover() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    LockProps(mhRolloverCursorProps, -1);
    mhRolloverCursorProps.Clear();
    mpAgent = nullptr;
}

void Rollover::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<Handle<PropertySet>>(kRolloverCursorProps, Handle<PropertySet>());
    AgentModules::SetEmptyHandleKey(defaults, kRolloverMesh, AgentModules::spMeshHandleType);
    defaults.SetKeyValue<String>(kRolloverText, String());
    defaults.SetKeyValue<Color>(kRolloverTextColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    defaults.SetKeyValue<Color>(kRolloverTextBackgroundColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    AgentModules::GenerateProps(location, kRolloverPropName, defaults);
}

void Rollover::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps) || agent->GetNode() == nullptr) return;
    auto* module = new Rollover();
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void Rollover::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    props->AddCallbackBase(kRolloverCursorProps, new MethodOptimizedImpl<Rollover, void(const Handle<PropertySet>&)>(
                                                     this, &Rollover::SetRolloverCursorProps));
    props->CallAllCallbacks(this);
    // Loaded now so that the first roll-on finds it ready.
    if (HandleObjectInfo* info = mhRolloverCursorProps.GetHandleObjectInfo()) info->EnsureIsLoaded();
}

void Rollover::SetRolloverCursorProps(const Handle<PropertySet>& props) {
    if (props.GetHandleObjectInfo() == mhRolloverCursorProps.GetHandleObjectInfo()) return;
    LockProps(mhRolloverCursorProps, -1);
    mhRolloverCursorProps = props;
    LockProps(mhRolloverCursorProps, 1);
}

void Rollover::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<Rollover>(d, {}); }
