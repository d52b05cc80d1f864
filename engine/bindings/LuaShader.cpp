// Script functions over how an agent's mesh is shaded: light groups in the agent's scene properties, the
// light group of every material of its mesh, a texture's placement (move, scale, rotate) and visibility,
// texture replacements, a constant alpha, and the list of compiled shader programs. Plain globals of the
// shader slot.
//
// Most of them write a value into one of the agent's property sets, which the mesh render object follows
// through its key callbacks; the texture replacements call the mesh render object directly. A missing
// agent (nil, an unknown name, a freed agent's table) does nothing; so does an agent without a mesh render
// object where one is needed. Only the argument readers report wrong kinds. Several functions stand for
// features this platform does not have and change nothing.
//
// A material key is a texture's name followed by a suffix (" - Move U" ...). A text argument is the name
// itself, a last ".d3dtx" (exactly so, case-sensitive) cut off; any other argument is read as a texture
// and its name taken without its extension; a texture that does not load gives the suffix alone.
#include <lua.hpp>

#include <cstring>

#include "bindings/BindingArguments.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "effects/MaterialEnums.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "foundation/text/StringMask.h"
#include "mesh/RenderObject_Mesh.h"
#include "mesh/Renderable.h"
#include "reflection/Console.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqEffectCache.h"
#include "render/ZqTexture.h"
#include "scene/Agent.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaShader;

namespace {

using BindingArguments::AgentArgument;

// The light groups that apply to an agent, a set of symbols in its scene properties.
constexpr Symbol kShaderLightGroupsKey{"Light Groups"};
constexpr char kShaderTextureExtension[] = ".d3dtx";

// The agent's mesh render object (object data under the empty name, never created), or null.
RenderObject_Mesh* ShaderMeshObject(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

// The material key of the argument at `index` continued with `suffix`.
Symbol PopMaterialKey(lua_State* L, int index, const char* suffix) {
    Symbol key;
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        String text = BindingArguments::Text(L, index);
        constexpr size_t extension = sizeof kShaderTextureExtension - 1;
        const size_t dot = text.rfind('.');
        if (dot != String::npos && dot + extension == text.size() &&
            std::strcmp(text.c_str() + dot, kShaderTextureExtension) == 0)
            text.resize(dot);
        key = Symbol(text);
    } else {
        Handle<ZqTexture> texture = ScriptManager::GetResourceHandle<ZqTexture>(L, index);
        if (ZqTexture* object = texture.GetObject()) {
            String name = object->mName;
            name.RemoveExtension();
            key = Symbol(name);
        }
    }
    return key.Concat(suffix);
}

// Adds or removes the group in the agent's scene set "Light Groups"; writes only a changed set.
void ShaderChangeLightGroups(lua_State* L, bool add) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol group(BindingArguments::Text(L, 2));
    lua_settop(L, 0);
    if (!agent) return;
    Handle<PropertySet> scene = agent->GetSceneProperties();
    PropertySet* set = scene.GetObject();
    if (set == nullptr) return;
    Set<Symbol> groups;
    set->GetKeyValue(kShaderLightGroupsKey, groups, PropertySet::eSearchParents);
    const bool changed = add ? groups.insert(group).second : groups.erase(group) > 0;
    ConsoleBase::SetTags(5, "ScriptOutput");
    if (changed) set->SetKeyValue(kShaderLightGroupsKey, groups);
}

int luaLightAddGroup(lua_State* L) {
    ShaderChangeLightGroups(L, true);
    return 0;
}

int luaLightRemoveGroup(lua_State* L) {
    ShaderChangeLightGroups(L, false);
    return 0;
}

// Every material of the agent's mesh takes the group, in the scene properties unless exactly three
// arguments are given and the third is false (then in the agent's own set).
int luaShaderSetLightGroup(lua_State* L) {
    const int count = BindingArguments::Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol group(BindingArguments::Text(L, 2));
    const bool inScene = !(count == 3 && !BindingArguments::Truth(L, 3));
    lua_settop(L, 0);
    RenderObject_Mesh* mesh = ShaderMeshObject(agent);
    if (mesh == nullptr) return 0;
    Handle<PropertySet> handle = inScene ? agent->GetSceneProperties() : agent->mhAgentProps;
    PropertySet* set = handle.GetObject();
    if (set == nullptr) return 0;
    Map<Symbol, Symbol> groups;
    set->GetKeyValue(Renderable::kPropKeyLightingGroups, groups, PropertySet::eSearchParents);
    const int materials = mesh->GetNumMaterialInstances();
    for (int i = 0; i < materials; ++i)
        if (ZqMaterialInstance* material = mesh->GetMaterialInstance(i)) groups[material->mLightGroupKey] = group;
    set->SetKeyValue(Renderable::kPropKeyLightingGroups, groups);
    return 0;
}

// Writes the float under the material key with `kSuffix` into the agent's own set.
template <const char* kSuffix>
int ShaderSetPlacement(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol key = PopMaterialKey(L, 2, kSuffix);
    const float value = BindingArguments::Float(L, 3);
    lua_settop(L, 0);
    if (PropertySet* own = agent ? agent->GetAgentProps() : nullptr) own->SetKeyValue<float>(key, value);
    return 0;
}

constexpr char kShaderMoveU[] = " - Move U";
constexpr char kShaderMoveV[] = " - Move V";
constexpr char kShaderScaleU[] = " - Scale U";
constexpr char kShaderScaleV[] = " - Scale V";
constexpr char kShaderRotate[] = " - Rotate";
constexpr char kShaderVisible[] = " - Visible";

int luaShaderHideTexture(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol key = PopMaterialKey(L, 2, kShaderVisible);
    const bool hide = BindingArguments::Truth(L, 3);
    lua_settop(L, 0);
    if (PropertySet* own = agent ? agent->GetAgentProps() : nullptr) own->SetKeyValue<bool>(key, !hide);
    return 0;
}

// The texture to replace is named, not loaded; the new one must load.
int luaShaderSwapTexture(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<ZqTexture> replaced = ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    Handle<ZqTexture> texture = ScriptManager::GetResourceHandle<ZqTexture>(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* mesh = ShaderMeshObject(agent);
    if (mesh == nullptr || texture.GetObject() == nullptr) return 0;
    mesh->SetOverrideTextureByName(texture, replaced.GetObjectName());
    return 0;
}

int luaShaderOverrideAllTextures(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<ZqTexture> texture = ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    lua_settop(L, 0);
    RenderObject_Mesh* mesh = ShaderMeshObject(agent);
    if (mesh == nullptr || texture.GetObject() == nullptr) return 0;
    mesh->SetOverrideTextureByType(texture, eMaterialTexture_PrimaryColor);
    return 0;
}

int luaShaderRestoreAllTextures(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (RenderObject_Mesh* mesh = ShaderMeshObject(agent)) mesh->ClearTextureOverrides();
    return 0;
}

int luaShaderSetAlphaBuffer(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float alpha = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    if (ShaderMeshObject(agent) == nullptr) return 0;
    if (PropertySet* own = agent->GetAgentProps()) own->SetKeyValue<float>(Renderable::kPropKeyConstantAlpha, alpha);
    return 0;
}

int luaShaderGetAverageAlphaBuffer(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, 1.0);
    return 1;
}

// Wildcards "*" and "?", letters without case; no mask lists every program.
int luaDbgListShaders(lua_State* L) {
    const StringMask mask(BindingArguments::Text(L, 1));
    lua_settop(L, 0);
    ZqEffectCache::DebugListShaders(mask);
    return 0;
}

// ---- Functions that read their arguments (the readers report wrong kinds) and change nothing.

int luaShaderSetRenderScale(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<ZqTexture> texture = ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    Vector3 scale;
    if (!lua_isnoneornil(L, 3)) ScriptManager::PopVector3(L, 3, scale);
    lua_settop(L, 0);
    return 0;
}

int luaShaderSetToonOutlineColor(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<ZqTexture> texture = ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    Color color;
    ScriptManager::PopColor(L, 3, color);
    lua_settop(L, 0);
    return 0;
}

int luaShaderOverrideAllToonOutlineColors(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Color color;
    ScriptManager::PopColor(L, 2, color);
    lua_settop(L, 0);
    return 0;
}

int luaShaderRestoreAllToonOutlineColorsFromTable(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaShaderOverrideLightMapTextures(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaShaderOverrideLightMapTexture(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<ZqTexture> first = ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    Handle<ZqTexture> second = ScriptManager::GetResourceHandle<ZqTexture>(L, 3);
    lua_settop(L, 0);
    return 0;
}

constexpr lua_CFunction kShaderNothing = &LuaAnswerFixed<LuaFixedAnswer::eNothing>;

}  // namespace

#define VH_SHADER(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaShader, lua##name, #name)
#define VH_SHADER_AS(name, function) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaShader, function, #name)
VH_SHADER(LightAddGroup);
VH_SHADER(LightRemoveGroup);
VH_SHADER(ShaderSetLightGroup);
VH_SHADER_AS(ShaderSetMoveU, &ShaderSetPlacement<kShaderMoveU>);
VH_SHADER_AS(ShaderSetMoveV, &ShaderSetPlacement<kShaderMoveV>);
VH_SHADER_AS(ShaderSetScaleU, &ShaderSetPlacement<kShaderScaleU>);
VH_SHADER_AS(ShaderSetScaleV, &ShaderSetPlacement<kShaderScaleV>);
VH_SHADER_AS(ShaderSetRotate, &ShaderSetPlacement<kShaderRotate>);
VH_SHADER(ShaderHideTexture);
VH_SHADER(ShaderSwapTexture);
VH_SHADER_AS(ShaderOverrideTexture, &luaShaderSwapTexture);
VH_SHADER(ShaderOverrideAllTextures);
VH_SHADER(ShaderRestoreAllTextures);
VH_SHADER(ShaderSetAlphaBuffer);
VH_SHADER(ShaderGetAverageAlphaBuffer);
VH_SHADER(DbgListShaders);
VH_SHADER_AS(ShaderAdjustAlphaBuffer, kShaderNothing);
VH_SHADER(ShaderSetRenderScale);
VH_SHADER(ShaderSetToonOutlineColor);
VH_SHADER(ShaderOverrideAllToonOutlineColors);
VH_SHADER(ShaderRestoreAllToonOutlineColorsFromTable);
VH_SHADER_AS(ShaderRestoreAllTexturesFromTable, kShaderNothing);
VH_SHADER(ShaderOverrideLightMapTextures);
VH_SHADER_AS(ShaderOverrideLightMapTexturesInScene, kShaderNothing);
VH_SHADER(ShaderOverrideLightMapTexture);
