#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class StyleGuide;
class PropertySet;
class Symbol;

// The agent map (".amap"): per agent, the actor name dialog lines use for it, its models, its style guides
// and its style idles, keyed by agent name. Agent and actor names and model names match with ASCII case
// ignored, guide and idle names byte for byte; every search walks the entries in key order and stops at the
// first match. The game's map is the resource the preference "Agent Map" names.
class AgentMap {
public:
    // mszPropertyKey (the property naming an agent's map), mszPropertyDefaultValue (the file used when it
    // is absent), mszFolder (where the maps live).
    VH_DECLARE_ENGINE_CONSTANTS(AgentMap)

    static constexpr char kMetaTypeName[] = "AgentMap";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // One agent. A new entry has empty strings and empty sets.
    class AgentMapEntry {
    public:
        static constexpr char kMetaTypeName[] = "AgentMap::AgentMapEntry";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        AgentMapEntry() = default;
        AgentMapEntry(const AgentMapEntry& other) = default;
        AgentMapEntry& operator=(const AgentMapEntry& other);
        // The strings are copied (the source keeps them); the three sets are taken over, leaving the
        // source's sets empty.
        AgentMapEntry& operator=(AgentMapEntry&& other) noexcept;
        ~AgentMapEntry() = default;

        String mzName;
        String mzActor;
        Set<String> mazModels;
        Set<String> mazGuides;
        Set<String> mazStyleIdles;
    };

    // The map the preference "Agent Map" names; empty when there are no preferences, the key is missing or
    // holds no text, or the text is not a bare resource name (one console line per distinct text). The
    // first successful call of a run loads the map at once; later ones leave loading to the first use.
    static Handle<AgentMap> GetInstance();
    // Forgets the first load and the texts warned of (the engine's shutdown, through Acting::Shutdown).
    static void Shutdown();

    bool HasData() const { return !maAgents.empty(); }
    String ActorToAgent(const String& actor) const;
    String ActorToAgent(const Symbol& actor) const;
    String AgentToActor(const String& agent) const;

    // One answer per call: `after` null gives the first, the previous answer the next; empty ends.
    String ModelToAgent(const String& model, const String* after) const;
    String GuideToAgent(const String& guide, const String* after) const;
    String StyleIdleToAgent(const String& idle, const String* after) const;
    String AgentToModel(const String& agent, const String* after) const;
    String AgentToGuide(const String& agent, const String* after) const;
    String AgentToStyleIdle(const String& agent, const String* after) const;

    // The first guide without a '-' (face) or the first non-empty one with a '-' (body), as a ".style"
    // resource named by its file name; empty when there is none.
    Handle<StyleGuide> AgentToFaceOldStyleGuide(const String& agent) const;
    Handle<StyleGuide> AgentToBodyOldStyleGuide(const String& agent) const;
    // The first idle without "-BODY" (face) or with it (body), named by its file name.
    Handle<PropertySet> AgentToFaceStyleIdle(const String& agent) const;
    Handle<PropertySet> AgentToBodyStyleIdle(const String& agent) const;

    // Adds every key to `out` (not emptied first).
    void GetAgents(Set<String>& out) const;
    // The CRC-32 of, per entry in key order, its name, its actor and its models; guides and idles do not
    // count. 0 for an empty map.
    uint32_t GetCRC() const;

    const AgentMapEntry* FindAgentMapEntryCaseInsensitive(const String& agent) const;
    AgentMapEntry* FindAgentMapEntryCaseInsensitive(const String& agent);

    // Tools' edits. The matching entry is the first whose name matches `agent` (case ignored); without one a
    // new entry is stored under the key `agent`.
    void MapActorToAgent(const String& actor, const String& agent);
    void MapModelToAgent(const String& model, const String& agent);
    void MapGuideToAgent(const String& guide, const String& agent);
    void MapStyleIdleToAgent(const String& idle, const String& agent);
    // Empty `agent`: every entry; otherwise, when an entry matches, the entry stored under exactly `agent`.
    void Clear(const String& agent);
    void ClearActor(const String& agent);
    void ClearModels(const String& agent);
    void ClearGuides(const String& agent);
    void ClearStyleIdles(const String& agent);

    Map<String, AgentMapEntry> maAgents;

    // True when every entry is stored under its own agent name and no two names are the same but for case,
    // as every map the engine writes is. A read map that is not is refused: lookups by name would find the
    // wrong entry.
    bool HasConsistentEntries() const;
    // Reads (then checks the entries, see HasConsistentEntries) or writes the map.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);

private:
    AgentMapEntry& EntryFor(const String& agent);
};

// The keys of `map` added to `out`.
void GetMapKeys(const Map<String, AgentMap::AgentMapEntry>& map, Set<String>& out);
