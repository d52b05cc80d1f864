// Script functions over mesh resources: the vertex count and the blend modes of a mesh's materials. Plain
// globals of the mesh slot. A mesh argument is a name ("d3dmesh" added when it has none), a symbol or a
// handle's table, loaded on demand; a mesh that does not load gives the neutral result. Setting a mesh's
// blend mode or diffuse texture is not built on this platform: those functions change nothing.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "effects/ZqMaterialData.h"
#include "mesh/D3DMesh.h"
#include "render/ZqTexture.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaMesh;

namespace {

D3DMesh* MeshArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<D3DMesh>(L, index).GetObject();
}

int luaMeshGetVertCount(lua_State* L) {
    D3DMesh* mesh = MeshArgument(L, 1);
    lua_settop(L, 0);
    lua_pushinteger(L, mesh != nullptr ? static_cast<lua_Integer>(mesh->mMeshData.mVertexCount) : 0);
    return 1;
}

// The blend mode of material `index` (from 0): -1 (the default) to 14, 0 when the material's set does not
// load; nil without a mesh or for an index outside the materials.
int luaMeshGetAlphaMode(lua_State* L) {
    D3DMesh* mesh = MeshArgument(L, 1);
    const int32_t index = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    if (mesh == nullptr || index < 0 || index >= mesh->mMeshData.mMaterials.GetSize()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, ZqMaterialUtil::GetBlendMode(mesh->mMeshData.mMaterials[index].mhMaterial));
    return 1;
}

// Reads the mesh and the texture (their readers report wrong kinds) and changes nothing.
int luaMeshSetDiffuseTexture(lua_State* L) {
    MeshArgument(L, 1);
    ScriptManager::GetResourceHandle<ZqTexture>(L, 2);
    lua_settop(L, 0);
    return 0;
}

// Loads the mesh and always answers nil.
int luaMeshGetDiffuseTexture(lua_State* L) {
    MeshArgument(L, 1);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

}  // namespace

#define VH_MESH(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaMesh, lua##name, #name)
VH_MESH(MeshGetVertCount);
VH_MESH(MeshGetAlphaMode);
LuaFunctionRegObject luaMeshSetAlphaModeRegObject(gLuaCollectionLuaMesh, &LuaAnswerFixed<LuaFixedAnswer::eNothing>,
                                                  "MeshSetAlphaMode");
VH_MESH(MeshSetDiffuseTexture);
VH_MESH(MeshGetDiffuseTexture);
