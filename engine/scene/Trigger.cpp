#include "scene/Trigger.h"

#include <algorithm>
#include <string_view>

#include "foundation/EngineConstants.h"
#include "foundation/math/Color.h"
#include "foundation/math/Node.h"
#include "foundation/math/PlacedVolumes.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/memory/WeakPtr.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AgentScriptCalls.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"

VH_STATIC_GROUP(15) LinkedList<Trigger, 0> Trigger::msTriggerList;

namespace {

constexpr Symbol kTriggerEnteredCallback("Trigger Entered Callback");
constexpr Symbol kTriggerExitedCallback("Trigger Exited Callback");
constexpr Symbol kTriggerTargetName("Trigger Target Name");
constexpr Symbol kTriggerEnabled("Trigger Enabled");

// The running walk of UpdateTriggers: the trigger being updated and the next one. A trigger that dies in
// a script callback clears or advances them, so the walk never touches it again.
Trigger* sCurrentTrigger = nullptr;
Trigger* sNextTrigger = nullptr;
bool sUpdatingTriggers = false;
// The candidates of the trigger being updated, gathered before any script runs; kept between frames so
// that a steady frame allocates nothing.
std::vector<WeakPtr<Selectable>> sTriggerCandidates;
bool sTriggerCandidatesInUse = false;

// A selectable that goes leaves every inside list.
void LeaveAllTriggers(Selectable* selectable) {
    for (Trigger* t = Trigger::msTriggerList.GetHead(); t != nullptr; t = Trigger::msTriggerList.Next(t))
        t->Clear(selectable);
}
[[maybe_unused]] const bool sSelectableHookFilled = (Selectable::spOnDestroyed = &LeaveAllTriggers, true);

void WarnIfNotIdentifier(const Trigger& trigger, const char* key, const String& name) {
    if (name.empty() || IsScriptIdentifier(name)) return;
    Console_Printf("Trigger %s: \"%s\" is not a script function name; it will not be called\n",
                   trigger.mpAgent ? trigger.mpAgent->GetName().c_str() : "", key);
}

}  // namespace

bool IsScriptIdentifier(const String& name) {
    static constexpr std::string_view kReserved[] = {"and",  "break", "do",     "else", "elseif", "end",
                                                     "false", "for",  "function", "goto", "if",    "in",
                                                     "local", "nil",  "not",    "or",   "repeat", "return",
                                                     "then",  "true", "until",  "while"};
    const std::string_view text(name.c_str(), name.size());
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return std::find(std::begin(kReserved), std::end(kReserved), text) == std::end(kReserved);
}

Trigger::Trigger() { msTriggerList.PushBack(this); }

Trigger::Trigger(const Trigger& other)
    : ListNode<Trigger, 0>(),
      mpAgent(other.mpAgent),
      mEnteredCallback(other.mEnteredCallback),
      mExitedCallback(other.mExitedCallback),
      mTargetName(other.mTargetName),
      mbEnabled(other.mbEnabled) {
    msTriggerList.PushBack(this);
}

Trigger& Trigger::operator=(const Trigger& other) {
    mEnteredCallback = other.mEnteredCallback;
    mExitedCallback = other.mExitedCallback;
    mTargetName = other.mTargetName;
    mbEnabled = other.mbEnabled;
    return *this;
}

Trigger::~Trigger() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    if (sCurrentTrigger == this) sCurrentTrigger = nullptr;
    if (sNextTrigger == this) sNextTrigger = msTriggerList.Contains(this) ? msTriggerList.Next(this) : nullptr;
    msTriggerList.RemoveIfLinked(this);
    mAgentsInside.clear();
    mpAgent = nullptr;
}

// --- Module protocol ---

void Trigger::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    Handle<PropertySet> parent;
    parent = ResourceAddress(kSelectablePropName);
    defaults.AddParent(parent);
    defaults.SetKeyValue<bool>(kPropGameSelectable, false);
    defaults.SetKeyValue<Color>(kPropSelectionColor, Color(1.0f, 0.25f, 0.25f, 1.0f));
    defaults.SetKeyValue<Vector3>(kPropExtentsMax, Vector3(0.5f, 0.25f, 0.5f));
    defaults.SetKeyValue<Vector3>(kPropExtentsMin, Vector3(-0.5f, 0.0f, -0.5f));
    defaults.SetKeyValue<String>(kTriggerEnteredCallback, String());
    defaults.SetKeyValue<String>(kTriggerExitedCallback, String());
    defaults.SetKeyValue<String>(kTriggerTargetName, String());
    defaults.SetKeyValue<bool>(kTriggerEnabled, true);
    AgentModules::GenerateProps(location, kTriggerPropName, defaults);
}

void Trigger::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps) || agent->GetNode() == nullptr) return;
    auto* module = new Trigger();
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void Trigger::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    props->AddCallbackBase(kTriggerEnteredCallback, new MethodOptimizedImpl<Trigger, void(const String&)>(
                                                        this, &Trigger::SetEnteredCallback));
    props->AddCallbackBase(kTriggerExitedCallback, new MethodOptimizedImpl<Trigger, void(const String&)>(
                                                       this, &Trigger::SetExitedCallback));
    props->AddCallbackBase(kTriggerTargetName,
                           new MethodOptimizedImpl<Trigger, void(const String&)>(this, &Trigger::SetTargetName));
    props->AddCallbackBase(kTriggerEnabled,
                           new MethodOptimizedImpl<Trigger, void(const bool&)>(this, &Trigger::SetEnabled));
    props->CallAllCallbacks(this);
}

void Trigger::SetEnteredCallback(const String& name) {
    mEnteredCallback = name;
    WarnIfNotIdentifier(*this, "Trigger Entered Callback", name);
}

void Trigger::SetExitedCallback(const String& name) {
    mExitedCallback = name;
    WarnIfNotIdentifier(*this, "Trigger Exited Callback", name);
}

// --- Per frame ---

void Trigger::UpdateTriggers() {
    if (sUpdatingTriggers) return;  // a script callback asking for another pass waits for the next frame
    sUpdatingTriggers = true;
    for (Trigger* t = msTriggerList.GetHead(); t != nullptr; t = sNextTrigger) {
        sCurrentTrigger = t;
        sNextTrigger = msTriggerList.Next(t);
        t->Update();
    }
    sCurrentTrigger = sNextTrigger = nullptr;
    sUpdatingTriggers = false;
}

void Trigger::Update() {
    if (!mbEnabled || !mpAgent) return;
    Selectable* own = Selectable::Of(mpAgent.get());
    Scene* scene = mpAgent->GetScene();
    if (own == nullptr) return;

    if (!mTargetName.empty()) {
        if (scene == nullptr) return;
        Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(mTargetName));
        Selectable* target = info != nullptr ? Selectable::Of(info->mpAgent.get()) : nullptr;
        if (target != nullptr && target != own) ProcessAgent(own, target);
        return;
    }

    // Scripts may create, rebuild or free agents (this trigger's too) while the reports run: gather first,
    // then follow weak references and stop when this trigger is gone.
    Trigger* const outer = sCurrentTrigger;
    sCurrentTrigger = this;
    const bool shared = !sTriggerCandidatesInUse;
    std::vector<WeakPtr<Selectable>> nested;
    std::vector<WeakPtr<Selectable>>& candidates = shared ? sTriggerCandidates : nested;
    sTriggerCandidatesInUse = true;
    candidates.clear();
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s != nullptr; s = Selectable::msSelectableList.Next(s)) {
        if (s != own && s->mpAgent && s->mpAgent->GetScene() == scene) candidates.emplace_back(s);
    }
    WeakPtr<Selectable> ownRef(own);
    for (size_t i = 0; i < candidates.size() && sCurrentTrigger == this; ++i) {
        Selectable* other = candidates[i].get();
        own = ownRef.get();
        if (own == nullptr) break;
        if (other != nullptr) ProcessAgent(own, other);
    }
    if (shared) {
        candidates.clear();
        sTriggerCandidatesInUse = false;
    }
    sCurrentTrigger = outer;
}

void Trigger::ProcessAgent(Selectable* own, Selectable* other) {
    const bool wasInside = std::find(mAgentsInside.begin(), mAgentsInside.end(), other) != mAgentsInside.end();
    Agent* otherAgent = other->mpAgent.get();
    Agent* ownAgent = own->mpAgent.get();
    const bool overlapping = otherAgent != nullptr && ownAgent != nullptr && !otherAgent->mbHidden &&
                             IsOverlapping(own->mBoundingBox, ownAgent->GetWorldTransform(), other->mBoundingBox,
                                           otherAgent->GetWorldTransform());
    if (overlapping) {
        if (wasInside) return;
        mAgentsInside.push_back(other);
        OnEnterExit(other, true);
    } else if (wasInside) {
        Clear(other);
        OnEnterExit(other, false);
    }
}

void Trigger::OnEnterExit(Selectable* other, bool entered) {
    const AgentScriptCalls* calls = AgentScriptCalls::spHooks;
    Agent* otherAgent = other->mpAgent.get();
    if (calls == nullptr || otherAgent == nullptr || !mpAgent) return;
    const String& name = entered ? mEnteredCallback : mExitedCallback;
    if (!name.empty()) {
        if (!IsScriptIdentifier(name) || !calls->mpExistFunction(name)) return;
        if (!mTargetName.empty())
            calls->mpCallWithAgents(name, mpAgent.get(), nullptr);
        else
            calls->mpCallWithAgents(name, otherAgent, mpAgent.get());
        return;
    }
    String built = otherAgent->GetName();
    built += entered ? "Entered" : "Exited";
    built += mpAgent->GetName();
    if (calls->mpExistFunction(built)) calls->mpCallFunction(built);
}

// --- Removal without reports ---

void Trigger::Clear(Selectable* selectable) {
    mAgentsInside.erase(std::remove(mAgentsInside.begin(), mAgentsInside.end(), selectable), mAgentsInside.end());
}

void Trigger::ClearAgent(const Ptr<Agent>& agent) {
    Selectable* selectable = Selectable::Of(agent.get());
    if (selectable == nullptr) return;
    for (Trigger* t = msTriggerList.GetHead(); t != nullptr; t = msTriggerList.Next(t))
        if (t->mpAgent.get() != agent.get()) t->Clear(selectable);
}

void Trigger::ClearAllAgents() {
    for (Trigger* t = msTriggerList.GetHead(); t != nullptr; t = msTriggerList.Next(t)) t->mAgentsInside.clear();
}

void Trigger::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Trigger>(d, {}, META_MEMBER(Trigger, mEnteredCallback, 0), META_MEMBER(Trigger, mExitedCallback, 0),
                          META_MEMBER(Trigger, mTargetName, 0), META_MEMBER(Trigger, mbEnabled, 0));
}
