#include "acting/AgentMap.h"

VH_DEFINE_ENGINE_TEXTS(AgentMap)
