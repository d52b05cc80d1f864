#pragma once

#include "containers/Set.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class StyleGuide;

// The map from actors to agents (".aam") of projects without an agent map: one key per actor (the actor's
// symbol, so ASCII case is ignored) holding the agent's name as a String, and the actors whose lines are
// action lines. The game's mapper is the resource the preference "Actor to Agent Map" names.
//
// The static Game queries are what the rest of the engine asks: they answer from the agent map while it
// loads and holds entries, otherwise from the mapper; with neither, empty or false, and one console line per
// distinct cause until the engine's shutdown.
// Preferences and resources are resolved at every call (main thread).
class ActorAgentMapper {
public:
    static constexpr char kMetaTypeName[] = "ActorAgentMapper";
    // The preference naming the game's mapper.
    static constexpr char msActorAgentPropKey[] = "Actor to Agent Map";
    // The flag a new mapper's set carries.
    static constexpr uint32_t kMapSetFlag = 0x40;

    ActorAgentMapper();
    ActorAgentMapper(const ActorAgentMapper& other);
    ActorAgentMapper& operator=(const ActorAgentMapper&) = delete;
    ~ActorAgentMapper() = default;

    // The agent of `actor` from the set's own keys (parents are not searched); otherwise a console line and
    // the empty string.
    String ActorToAgent(const String& actor) const;
    bool ActorExists(const String& actor) const;
    bool IsActionLineActor(const String& actor) const;
    void SetActorAgentMapping(const String& actor, const String& agent);

    // The mapper the preference names (not loaded here); empty without preferences, without the key (a
    // console line) or with a text that is not a bare resource name (a console line).
    static Handle<ActorAgentMapper> GetGameAAMap();
    static String GameActorToAgent(const String& actor);
    static bool GameActorExists(const String& actor);
    static bool GameIsActionLineActor(const String& actor);
    // The game mapper's set, or one empty set kept for the run.
    static PropertySet* GameGetActorAgentMap();
    // Forgets the texts warned of (the engine's shutdown, through Acting::Shutdown).
    static void Shutdown();

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    mutable PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

// The actor a chore agent plays, and that actor's style guide.
class ActorAgentBinding {
public:
    static constexpr char kMetaTypeName[] = "ActorAgentBinding";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // Empty when unbound or when no agent map loads; otherwise the face guide of the actor's agent for an
    // empty `part`, its body guide for any other.
    Handle<StyleGuide> GetActorStyleGuide(const String& part) const;
    void Clear() { mActorName = String(); }

    String mActorName;
};
