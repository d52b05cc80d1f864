#include "scene/Agent.h"

VH_DEFINE_ENGINE_TEXTS(Agent)
