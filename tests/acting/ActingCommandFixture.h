#pragma once

#include <string>

#include "StyleGuideFixture.h"
#include "acting/Acting.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"

// A String as a std::string, for comparisons.
inline std::string S(const String& s) {
    return std::string(s.c_str(), s.size());
}

// The style-guide fixture with the game's agent map and actor mapper at hand: the preferences name
// "game.amap" and "game.aam" once a test installs them (UseMaps); the acting shutdown runs after each test.
class ActingCommandFixture : public StyleGuideFixture {
protected:
    void TearDown() override {
        Acting::Shutdown();
        StyleGuideFixture::TearDown();
    }

public:
    static AgentMap::AgentMapEntry& Add(AgentMap& map, const char* name, const char* actor) {
        AgentMap::AgentMapEntry& entry = map.maAgents[String(name)];
        entry.mzName = name;
        entry.mzActor = actor;
        return entry;
    }
    // The preferences naming whichever of the two maps is given (null: the key is not set) and the maps in
    // the object cache, which owns them.
    void UseMaps(AgentMap* map, ActorAgentMapper* mapper, const char* mapName = "game.amap",
                 const char* mapperName = "game.aam") {
        if (map != nullptr) {
            mPrefs.SetKeyValue<String>(Symbol("Agent Map"), String(mapName));
            Cache(mapName, map);
        }
        if (mapper != nullptr) {
            mPrefs.SetKeyValue<String>(Symbol("Actor to Agent Map"), String(mapperName));
            Cache(mapperName, mapper);
        }
        UsePreferences(mPrefs);
    }
    // The agent map of the classifier's cases: agent Bob plays BOB (face guide "bob.style" with the classes
    // "angry" and "bob", body guide "bob-body.style" with "happy"), agent BobBody plays "BOB-body" (body
    // guide "bb-body.style" with "happy").
    void UseBobMap() {
        auto* map = new AgentMap();
        Add(*map, "Bob", "BOB").mazGuides.insert({String("bob.style"), String("bob-body.style")});
        Add(*map, "BobBody", "BOB-body").mazGuides.insert(String("bb-body.style"));
        UseMaps(map, nullptr);
        Cache("bob.style", MakeGuide({"angry", "bob"}));
        Cache("bob-body.style", MakeGuide({"happy"}));
        Cache("bb-body.style", MakeGuide({"happy"}));
    }

    PropertySet mPrefs;
};
