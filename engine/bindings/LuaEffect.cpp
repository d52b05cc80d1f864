// The effect slot: scripts reach no effect function of their own. The collection is registered empty.
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaEffect;
