#include "gamelogic/GameLogic.h"

#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfo.h"

Handle<PropertySet> GameLogic::shGameLogicProps;

namespace {

PropertySet* Loaded(const Handle<PropertySet>& handle) {
    if (handle.IsEmpty() || handle.IsNotFound() || !handle.Loadable()) return nullptr;
    return handle.GetObject();
}

// A defaults name is a bare resource name: no scheme, no folder.
bool IsBareName(const String& name) {
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

String GameLogic::GetPropNameFromPrefs() {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return String();
    const Symbol key = kDefaultsPreference;
    if (!prefs->ExistKey(key, true)) prefs->SetKeyValue<String>(key, String());
    String name;
    if (!prefs->GetKeyValue<String>(key, name)) return String();
    return name;
}

void GameLogic::Initialize() {
    shGameLogicProps = EngineProperties::GetRuntimeProperties(Symbol(kRuntimeSetName));
    const String name = GetPropNameFromPrefs();
    Handle<PropertySet> defaults;
    if (!name.empty()) {
        if (IsBareName(name)) {
            defaults = Symbol(name);
        } else {
            Console_Printf("game logic defaults \"%s\" are not a plain resource name; none used\n", name.c_str());
        }
    }
    SetProperties(defaults);
}

void GameLogic::Shutdown() { shGameLogicProps = HandleBase(); }

void GameLogic::SetProperties(const Handle<PropertySet>& defaults) {
    PropertySet* set = Loaded(shGameLogicProps);
    if (set != nullptr && !defaults.IsEmpty() && set->IsMyParent(defaults, true)) return;
    ClearProperties();
    if (set != nullptr && Loaded(defaults) != nullptr) set->AddParent(defaults, false, true, false, false);
}

void GameLogic::SetAgentProperties(const Handle<PropertySet>& agentProps) {
    if (!agentProps.IsEmpty()) shGameLogicProps = agentProps;
}

void GameLogic::SetProperties(const Ptr<Agent>& agent) {
    if (agent) SetAgentProperties(agent->mhAgentProps);
}

void GameLogic::ClearProperties() {
    PropertySet* set = Loaded(shGameLogicProps);
    if (set == nullptr) return;
    set->ClearParents(PropertySet::eClearNormal);
    set->ClearKeys(true);
}
