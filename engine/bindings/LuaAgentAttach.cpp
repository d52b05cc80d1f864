// Script functions over the scene graph around an agent: attaching it to another agent or to a named
// node of one, detaching it, its parent, children and everything attached to it, ancestry, and whether
// the selection boxes of two agents overlap or contain each other. Plain globals of the agent slot.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaAgentAttach;
