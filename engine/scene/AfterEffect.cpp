#include "scene/AfterEffect.h"

#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

VH_DEFINE_ENGINE_TEXTS(AfterEffect)

VH_STATIC_GROUP(13) LinkedList<AfterEffect, 0> AfterEffect::msSelectableList;

AfterEffect::AfterEffect() { msSelectableList.PushBack(this); }

AfterEffect::AfterEffect(const AfterEffect& other) : ListNode<AfterEffect, 0>(), mSelectable(other.mSelectable) {
    msSelectableList.PushBack(this);
}

AfterEffect& AfterEffect::operator=(const AfterEffect& other) {
    mSelectable = other.mSelectable;
    return *this;
}

AfterEffect::~AfterEffect() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    msSelectableList.RemoveIfLinked(this);
    mpAgent = nullptr;
}

void AfterEffect::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<bool>(Symbol(kSelectable), false);
    AgentModules::GenerateProps(location, kAfterEffectPropName, defaults);
}

void AfterEffect::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps) || agent->GetNode() == nullptr) return;
    auto* module = new AfterEffect();
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void AfterEffect::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    props->AddCallbackBase(Symbol(kSelectable),
                           new MethodOptimizedImpl<AfterEffect, void(bool)>(this, &AfterEffect::SetSelectable));
    props->CallAllCallbacks(this);
}

void AfterEffect::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AfterEffect>(d, {}, META_MEMBER(AfterEffect, mSelectable, 0));
}
