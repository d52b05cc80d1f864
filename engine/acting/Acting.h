#pragma once

#include "foundation/EngineConstants.h"

// The acting subsystem's keys and texts: the overridable acting values ("Priority", "Fade Time" ...), the
// preferences acting reads ("Default min delay for first talking gesture", "Style Idle Transition Time"
// ...) and the look-at and intensity keys.
class Acting {
public:
    VH_DECLARE_ENGINE_CONSTANTS(Acting)
};
