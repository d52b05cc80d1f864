#pragma once

#include "foundation/EngineConstants.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/Agent.h"

// The game's logic state: the runtime property set "runtime_game_logic.prop", saved and restored with the
// game, whose single parent holds the defaults named by the preference "Default Game Logic Properties".
// Main thread only.
class GameLogic {
public:
    static constexpr const char* kRuntimeSetName = "runtime_game_logic.prop";
    static constexpr Symbol kDefaultsPreference = kPropKeyGameLogic;

    static void Initialize();
    static void Shutdown();
    static Handle<PropertySet> GetProperties() { return shGameLogicProps; }
    // Makes `defaults` the only parent; the state is cleared first unless it already is a parent.
    static void SetProperties(const Handle<PropertySet>& defaults);
    // Points the game logic at an agent's property set (its mhAgentProps); an empty handle (no agent)
    // changes nothing.
    static void SetAgentProperties(const Handle<PropertySet>& agentProps);
    // Points the game logic at the agent's property set (nothing for a null agent).
    static void SetProperties(const Ptr<Agent>& agent);
    static void ClearProperties();
    // The defaults' resource name from the master preferences (the key is created empty when missing).
    static String GetPropNameFromPrefs();
    static void SetPropertyChangedCallback(const String&) {}

    static Handle<PropertySet> shGameLogicProps;
};
