#include "acting/AgentMap.h"

#include <cstring>
#include <set>
#include <string>

#include "acting/ActingNames.h"
#include "acting/StyleGuide.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/Symbol.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

VH_DEFINE_ENGINE_TEXTS(AgentMap)

namespace {

// Whether the run has loaded a map through GetInstance yet, and the preference texts already warned of.
bool gAgentMapLoadedOnce = false;
std::set<std::string>& AgentMapWarnedMapTexts() {
    static std::set<std::string> texts;
    return texts;
}

void AgentMapWarnOnce(const String& text, const char* why) {
    if (AgentMapWarnedMapTexts().insert(std::string(text.c_str(), text.size())).second)
        Console_Printf("Agent map '%s' %s: no agent map is used\n", text.c_str(), why);
}

// The first member of `set` that matches `name` (case ignored or byte for byte).
bool AgentMapSetHas(const Set<String>& set, const String& name, bool ignoreCase) {
    for (const String& member : set)
        if (ignoreCase ? member.IsEquivalentTo(name) : member == name) return true;
    return false;
}

// The member after the one matching `after` (or the first one with `after` null); empty past the end.
String AgentMapFollowing(const Set<String>& set, const String* after, bool ignoreCase) {
    if (set.empty()) return String();
    if (after == nullptr) return *set.begin();
    for (auto it = set.begin(); it != set.end(); ++it) {
        if (ignoreCase ? it->IsEquivalentTo(*after) : *it == *after) {
            ++it;
            return it == set.end() ? String() : *it;
        }
    }
    return String();
}

template <class Members>
String AgentMapReverse(const Map<String, AgentMap::AgentMapEntry>& map, const String& name,
                       const String* after, Members members, bool ignoreCase) {
    bool active = after == nullptr;
    for (const auto& [key, entry] : map) {
        if (!active) {
            if (entry.mzName.IsEquivalentTo(*after)) active = true;
            continue;
        }
        if (AgentMapSetHas(entry.*members, name, ignoreCase)) return entry.mzName;
    }
    return String();
}

Handle<StyleGuide> AgentMapGuideHandle(const String& name) {
    String file = name.FileNameWithoutExtension();
    const char* extension = MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription()->mpExtension;
    file.SetExtension(extension != nullptr ? extension : "style");
    Handle<StyleGuide> handle;
    handle = ResourceAddress(file);
    return handle;
}

}  // namespace

AgentMap::AgentMapEntry& AgentMap::AgentMapEntry::operator=(const AgentMapEntry& other) {
    mzName = other.mzName;
    mzActor = other.mzActor;
    if (this != &other) {
        mazModels = other.mazModels;
        mazGuides = other.mazGuides;
        mazStyleIdles = other.mazStyleIdles;
    }
    return *this;
}

AgentMap::AgentMapEntry& AgentMap::AgentMapEntry::operator=(AgentMapEntry&& other) noexcept {
    mzName = other.mzName;
    mzActor = other.mzActor;
    if (this != &other) {
        mazModels.clear();
        mazModels.swap(other.mazModels);
        mazGuides.clear();
        mazGuides.swap(other.mazGuides);
        mazStyleIdles.clear();
        mazStyleIdles.swap(other.mazStyleIdles);
    }
    return *this;
}

Handle<AgentMap> AgentMap::GetInstance() {
    Handle<AgentMap> handle;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return handle;
    String name;
    if (!prefs->GetKeyValue<String>(Symbol(mszPropertyKey), name)) {
        AgentMapWarnOnce(String(mszPropertyKey), "(the preference) is missing or holds no text");
        return handle;
    }
    if (name.empty()) return handle;  // names no map
    if (!ActingNames::IsBareName(name)) {
        AgentMapWarnOnce(name, "is not a bare resource name");
        return handle;
    }
    handle = ResourceAddress(name);
    if (!gAgentMapLoadedOnce) {
        gAgentMapLoadedOnce = true;
        handle.GetObject();
    }
    return handle;
}

void AgentMap::Shutdown() {
    gAgentMapLoadedOnce = false;
    AgentMapWarnedMapTexts().clear();
}

String AgentMap::ActorToAgent(const String& actor) const {
    for (const auto& [key, entry] : maAgents)
        if (entry.mzActor.IsEquivalentTo(actor)) return entry.mzName;
    return String();
}

String AgentMap::ActorToAgent(const Symbol& actor) const {
    for (const auto& [key, entry] : maAgents)
        if (Symbol(entry.mzActor) == actor) return entry.mzName;
    return String();
}

String AgentMap::AgentToActor(const String& agent) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    return entry != nullptr ? entry->mzActor : String();
}

String AgentMap::ModelToAgent(const String& model, const String* after) const {
    return AgentMapReverse(maAgents, model, after, &AgentMapEntry::mazModels, true);
}
String AgentMap::GuideToAgent(const String& guide, const String* after) const {
    return AgentMapReverse(maAgents, guide, after, &AgentMapEntry::mazGuides, false);
}
String AgentMap::StyleIdleToAgent(const String& idle, const String* after) const {
    return AgentMapReverse(maAgents, idle, after, &AgentMapEntry::mazStyleIdles, false);
}

String AgentMap::AgentToModel(const String& agent, const String* after) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    return entry != nullptr ? AgentMapFollowing(entry->mazModels, after, true) : String();
}
String AgentMap::AgentToGuide(const String& agent, const String* after) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    return entry != nullptr ? AgentMapFollowing(entry->mazGuides, after, false) : String();
}
String AgentMap::AgentToStyleIdle(const String& agent, const String* after) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    return entry != nullptr ? AgentMapFollowing(entry->mazStyleIdles, after, false) : String();
}

Handle<StyleGuide> AgentMap::AgentToFaceOldStyleGuide(const String& agent) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    if (entry == nullptr) return Handle<StyleGuide>();
    for (const String& guide : entry->mazGuides)
        if (guide.find('-') == String::npos) return AgentMapGuideHandle(guide);
    return Handle<StyleGuide>();
}

Handle<StyleGuide> AgentMap::AgentToBodyOldStyleGuide(const String& agent) const {
    const AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent);
    if (entry == nullptr) return Handle<StyleGuide>();
    for (const String& guide : entry->mazGuides)
        if (!guide.empty() && guide.find('-') != String::npos) return AgentMapGuideHandle(guide);
    return Handle<StyleGuide>();
}

namespace {
Handle<PropertySet> AgentMapIdleHandle(const AgentMap::AgentMapEntry* entry, bool body) {
    Handle<PropertySet> handle;
    if (entry == nullptr) return handle;
    for (const String& idle : entry->mazStyleIdles) {
        if (idle.HasSubstring("-BODY") != body) continue;
        handle = ResourceAddress(idle.FileName());
        return handle;
    }
    return handle;
}
}  // namespace

Handle<PropertySet> AgentMap::AgentToFaceStyleIdle(const String& agent) const {
    return AgentMapIdleHandle(FindAgentMapEntryCaseInsensitive(agent), false);
}
Handle<PropertySet> AgentMap::AgentToBodyStyleIdle(const String& agent) const {
    return AgentMapIdleHandle(FindAgentMapEntryCaseInsensitive(agent), true);
}

void AgentMap::GetAgents(Set<String>& out) const {
    GetMapKeys(maAgents, out);
}

namespace {
// Feeds the checksum through a stack buffer, so that the many short names reach CRC32 as few long runs (its
// folding path); the result is the same as feeding each name on its own.
class AgentMapCRCFeed {
public:
    void Add(const String& text) {
        const size_t size = text.size();
        // A String's storage holds capacity() + 1 bytes (the text, its NUL and any spare room), so a short
        // name is moved as one fixed 16-byte block instead of through a copy of variable length; the bytes
        // past its end are overwritten by the next name or never checksummed.
        if (size < kBlock && size_t(text.capacity()) + 1 >= kBlock && sizeof(mBuffer) - mUsed >= kBlock) {
            std::memcpy(mBuffer + mUsed, text.data(), kBlock);
            mUsed += size;
            return;
        }
        if (size > sizeof(mBuffer) - mUsed) Flush();
        if (size >= sizeof(mBuffer)) {
            mCrc = CRC32(mCrc, text.data(), static_cast<uint32_t>(size));
            return;
        }
        std::memcpy(mBuffer + mUsed, text.data(), size);
        mUsed += size;
    }
    // Every name of the set, without stepping the tree past the last one (for the usual one-model set, no
    // step at all).
    void Add(const Set<String>& names) {
        size_t left = names.size();
        if (left == 0) return;
        for (auto it = names.begin();; ++it) {
            Add(*it);
            if (--left == 0) break;
        }
    }
    uint32_t Finish() {
        Flush();
        return mCrc;
    }

private:
    static constexpr size_t kBlock = 16;
    void Flush() {
        if (mUsed != 0) mCrc = CRC32(mCrc, mBuffer, static_cast<uint32_t>(mUsed));
        mUsed = 0;
    }
    uint32_t mCrc = 0;
    size_t mUsed = 0;
    char mBuffer[4096];
};
}  // namespace

uint32_t AgentMap::GetCRC() const {
    AgentMapCRCFeed feed;
    for (const auto& [key, entry] : maAgents) {
        feed.Add(entry.mzName);
        feed.Add(entry.mzActor);
        feed.Add(entry.mazModels);
    }
    return feed.Finish();
}

const AgentMap::AgentMapEntry* AgentMap::FindAgentMapEntryCaseInsensitive(const String& agent) const {
    for (const auto& [key, entry] : maAgents)
        if (entry.mzName.IsEquivalentTo(agent)) return &entry;
    return nullptr;
}

AgentMap::AgentMapEntry* AgentMap::FindAgentMapEntryCaseInsensitive(const String& agent) {
    return const_cast<AgentMapEntry*>(
        static_cast<const AgentMap*>(this)->FindAgentMapEntryCaseInsensitive(agent));
}

bool AgentMap::HasConsistentEntries() const {
    for (const auto& [key, entry] : maAgents) {
        if (!entry.mzName.IsEquivalentTo(key)) return false;
        if (FindAgentMapEntryCaseInsensitive(entry.mzName) != &entry) return false;
    }
    return true;
}

AgentMap::AgentMapEntry& AgentMap::EntryFor(const String& agent) {
    if (AgentMapEntry* entry = FindAgentMapEntryCaseInsensitive(agent)) return *entry;
    AgentMapEntry fresh;
    fresh.mzName = agent;
    AgentMapEntry& stored = maAgents[agent];
    stored = std::move(fresh);
    return stored;
}

void AgentMap::MapActorToAgent(const String& actor, const String& agent) {
    EntryFor(agent).mzActor = actor;
}
void AgentMap::MapModelToAgent(const String& model, const String& agent) {
    EntryFor(agent).mazModels.insert(model);
}
void AgentMap::MapGuideToAgent(const String& guide, const String& agent) {
    EntryFor(agent).mazGuides.insert(guide);
}
void AgentMap::MapStyleIdleToAgent(const String& idle, const String& agent) {
    EntryFor(agent).mazStyleIdles.insert(idle);
}

void AgentMap::Clear(const String& agent) {
    if (agent.empty()) {
        maAgents.clear();
        return;
    }
    if (FindAgentMapEntryCaseInsensitive(agent) != nullptr) maAgents.Erase(agent);
}

namespace {
template <class Edit>
void AgentMapEditMatching(AgentMap& map, const String& agent, Edit edit) {
    if (agent.empty()) {
        for (auto& [key, entry] : map.maAgents) edit(entry);
        return;
    }
    if (AgentMap::AgentMapEntry* entry = map.FindAgentMapEntryCaseInsensitive(agent)) edit(*entry);
}
}  // namespace

void AgentMap::ClearActor(const String& agent) {
    AgentMapEditMatching(*this, agent, [](AgentMapEntry& e) { e.mzActor = String(); });
}
void AgentMap::ClearModels(const String& agent) {
    AgentMapEditMatching(*this, agent, [](AgentMapEntry& e) { e.mazModels.clear(); });
}
void AgentMap::ClearGuides(const String& agent) {
    AgentMapEditMatching(*this, agent, [](AgentMapEntry& e) { e.mazGuides.clear(); });
}
void AgentMap::ClearStyleIdles(const String& agent) {
    AgentMapEditMatching(*this, agent, [](AgentMapEntry& e) { e.mazStyleIdles.clear(); });
}

void GetMapKeys(const Map<String, AgentMap::AgentMapEntry>& map, Set<String>& out) {
    for (const auto& [key, entry] : map) out.insert(key);
}
