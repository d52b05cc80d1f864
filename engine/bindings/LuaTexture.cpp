// Script functions over texture resources: mip-mapping and filtering. Plain globals of the texture slot. A
// texture argument is a name ("d3dtx" added when it has none), a symbol or a handle's table, loaded on
// demand. Pixel reads, collision tests and photos are not built on this platform: those functions answer
// a fixed value (black, 0, false, nil) and keep nothing.
//
// The render thread reads a texture's sampler state while it binds the texture for a frame, so a change of
// filtering never writes it from the main thread while the render thread runs: it travels in the update
// list of the frame being built and is applied by the render thread when it takes that frame up, before
// the frame draws. Without a render thread the state is written at once.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqTexture.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaTexture;

namespace {

// Field 2 of the sampler state: filtering.
constexpr uint32_t kTextureFilterState = 2;

ZqTexture* TextureArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<ZqTexture>(L, index).GetObject();
}

// A filtering change on its way to the render thread, in the frame's memory.
struct TextureFilteringChange {
    ZqTexture* mpTexture;
    bool mbOn;
};

void TextureApplyFiltering(ZqTexture& texture, bool on) {
    texture.mSamplerState.InternalSetSamplerState(kTextureFilterState, on ? 1u : 0u);
}

bool TextureApplyQueuedFiltering(void* data) {
    const auto* change = static_cast<const TextureFilteringChange*>(data);
    TextureApplyFiltering(*change->mpTexture, change->mbOn);
    return true;
}

int luaTextureGetMipMapping(lua_State* L) {
    ZqTexture* texture = TextureArgument(L, 1);
    lua_settop(L, 0);
    if (texture == nullptr)
        lua_pushnil(L);
    else
        lua_pushboolean(L, texture->mNumMipLevels > 1);
    return 1;
}

int luaTextureSetFiltering(lua_State* L) {
    ZqTexture* texture = TextureArgument(L, 1);
    const bool on = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    if (texture == nullptr) return 0;
    RenderFrameUpdateList* list = RenderThread::IsInitialized() ? RenderThread::GetCurrentResourceUpdateList() : nullptr;
    if (list == nullptr) {
        TextureApplyFiltering(*texture, on);
        return 0;
    }
    void* memory = list->AllocateFrameMemory(sizeof(TextureFilteringChange), alignof(TextureFilteringChange));
    if (memory == nullptr) return 0;  // the frame's heap is full: the change is dropped with the frame
    list->Execute(&TextureApplyQueuedFiltering, new (memory) TextureFilteringChange{texture, on});
    return 0;
}

// Reads its arguments and answers black.
int luaTextureGetPixel(lua_State* L) {
    TextureArgument(L, 1);
    lua_settop(L, 0);
    return ScriptManager::PushColor(L, Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// Reads its arguments (the vectors in the order 2, 5, 3, 6; their reader reports what is no vector) and
// answers 0.
int luaTextureTestCollision(lua_State* L) {
    TextureArgument(L, 1);
    TextureArgument(L, 4);
    Vector2 vector;
    for (int index : {2, 5, 3, 6}) ScriptManager::PopVector2(L, index, vector);
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    return 1;
}

int luaTextureTestCollision2(lua_State* L) {
    TextureArgument(L, 1);
    TextureArgument(L, 2);
    Vector2 vector;
    ScriptManager::PopVector2(L, 3, vector);
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    return 1;
}

}  // namespace

#define VH_TEXTURE(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaTexture, lua##name, #name)
#define VH_TEXTURE_FIXED(name, answer) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaTexture, &LuaAnswerFixed<LuaFixedAnswer::answer>, #name)
VH_TEXTURE(TextureGetMipMapping);
VH_TEXTURE(TextureSetFiltering);
VH_TEXTURE(TextureGetPixel);
VH_TEXTURE(TextureTestCollision);
VH_TEXTURE(TextureTestCollision2);
VH_TEXTURE_FIXED(Photo_IsSlotUsed, eFalse);
VH_TEXTURE_FIXED(Photo_CapturePhoto, eNothing);
VH_TEXTURE_FIXED(Photo_IsPhotoReady, eFalse);
VH_TEXTURE_FIXED(Photo_SavePhotos, eNothing);
VH_TEXTURE_FIXED(Photo_LoadPhotos, eNothing);
VH_TEXTURE_FIXED(Photo_GetPhotoTexture, eNil);
