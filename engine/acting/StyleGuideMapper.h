#pragma once

#include "acting/StyleGuide.h"
#include "containers/Map.h"
#include "foundation/EngineConstants.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

// The style guide mapper (".sgm"): replacements of style guides, key the replaced guide, value the guide
// standing in for it (an empty value: none). Keys order and compare by their name symbols as unsigned
// numbers, loaded or not. The active mapper is the resource that the preference "Style Guide Override Map"
// names; its description is built the first time a lookup names one (it is not a start-up type) and goes
// with the engine's reflection at shutdown.
class StyleGuideMapper {
public:
    static constexpr char kMetaTypeName[] = "StyleGuideMapper";
    VH_DECLARE_ENGINE_CONSTANTS(StyleGuideMapper)
    // The least bytes one stored entry takes (two name symbols), for the count check of a read.
    static constexpr uint32_t kMinStoredEntryBytes = 16;

    Map<Handle<StyleGuide>, Handle<StyleGuide>> mStyleGuideMap;

    // The replacement of `guide` in the active mapper: one level of lookup, by name only (neither guide is
    // loaded). Empty when there is no active mapper, it does not load, or `guide` has no entry. The
    // preference's text must be a bare resource name (ActingNames::IsBareName); any other text means no
    // mapper, with one console line per distinct text. Preference and mapper are resolved at every call.
    static Handle<StyleGuide> GetOverriddenStyle(const Handle<StyleGuide>& guide);
    // Forgets the texts already warned of (StyleGuide::Shutdown).
    static void ForgetWarnings();

    // Member mStyleGuideMap; SerializeAsync (74), which checks a read entry count before the map reads it.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
};
