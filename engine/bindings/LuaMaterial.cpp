// The material slot: scripts reach no material function of their own. The collection is registered empty.
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaMaterial;
