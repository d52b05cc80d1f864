#pragma once

#include "foundation/EngineConstants.h"
#include "foundation/math/Vector.h"
#include "resource/HandleBase.h"

class PropertySet;

// The acting subsystem's keys and texts: the overridable acting values ("Priority", "Fade Time" ...), the
// preferences acting reads ("Default min delay for first talking gesture", "Style Idle Transition Time"
// ...) and the look-at and intensity keys.
class Acting {
public:
    VH_DECLARE_ENGINE_CONSTANTS(Acting)

    // The gap in seconds between two spoken lines of a generated exchange chore (drawn uniformly).
    static constexpr TRange<float> kSecBetweenLinesRange{0.25f, 0.35f};

    // The acting runtime set (tools keep choices in it), made on first use.
    static Handle<PropertySet> GetRuntimeProps();
    // Empties the runtime set (parents, children, keys) when it exists.
    static void ClearRuntimeProps();
    // Destroys the runtime set (a later GetRuntimeProps makes a fresh one) and forgets the agent map's and
    // the mapper's first load and warnings; the style module's switches go back to their start (no
    // persistent slot, no manual control) and the idle slots' status maps are emptied. The engine's shutdown calls it.
    static void Shutdown();

    static PropertySet* spRuntimeProps;
};
