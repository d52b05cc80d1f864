// Script functions over the game-logic rules: rule sets (a "rules" resource of named rules) and single
// rules reached through reflected values. Executing a rule tests its conditions and performs its actions or
// its else-actions on the rule's logic property set. Plain globals of their own collection. A rules or rule
// argument that gives nothing makes a function do nothing; nothing is reported here.
#include <lua.hpp>

#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "resource/HandleBase.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

LuaFunctionCollection gLuaCollectionLuaRules;

namespace {

// The rule set a resource argument names, loaded on demand; null when it gives none.
Rules* RulesArgument(lua_State* L, int index, Handle<Rules>& holder) {
    holder = Handle<Rules>(ScriptManager::GetResourceHandle(
        L, index, MetaClassDescription_Typed<Rules>::GetMetaClassDescription()));
    return holder.GetObject();
}

// The rule a script object wraps (directly, or through a handle whose object is a rule); null otherwise.
Rule* RuleArgument(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, true);
    return record ? record->GetObjectPtr<Rule>() : nullptr;
}

int luaRulesSetActive(lua_State* L) {
    {
        Handle<Rules> holder;
        // The flag is read but every call activates: no rule set is deactivated from scripts.
        (void)lua_toboolean(L, 2);
        if (Rules* rules = RulesArgument(L, 1, holder)) rules->Activate(true);
    }
    lua_settop(L, 0);
    return 0;
}

int luaRulesExecute(lua_State* L) {
    Handle<Rules> holder;
    Rules* rules = RulesArgument(L, 1, holder);
    lua_settop(L, 0);
    if (rules != nullptr) rules->Execute();
    return 0;
}

int luaRuleExecute(lua_State* L) {
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    if (rule == nullptr) return 0;
    if (rule->TestConditions()) {
        rule->PerformActions();
    } else {
        rule->PerformElse();
    }
    return 0;
}

int luaRuleTestCondition(lua_State* L) {
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, rule == nullptr || rule->TestConditions());
    return 1;
}

int luaRulePerformActions(lua_State* L) {
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    if (rule != nullptr) rule->PerformActions();
    return 0;
}

// Rule editing and agent selection filters belong to the editing tools: the arguments are read and dropped.
int luaRulesEdit(lua_State* L) {
    (void)lua_tostring(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaRulesAddAgentSelectionFilter(lua_State* L) {
    (void)lua_tostring(L, 1);
    (void)lua_tostring(L, 2);
    lua_settop(L, 0);
    return 0;
}

#define VH_RULES(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaRules, lua##name, #name)

VH_RULES(RulesSetActive);
VH_RULES(RulesExecute);
VH_RULES(RuleExecute);
VH_RULES(RuleTestCondition);
VH_RULES(RulePerformActions);
VH_RULES(RulesEdit);
VH_RULES(RulesAddAgentSelectionFilter);

#undef VH_RULES

}  // namespace
