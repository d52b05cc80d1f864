#pragma once
// What the particle pixel fixtures set up alike: the camera that looks down -Z from the origin, and an
// opaque one-cell sprite of one white texel, both cached under the names given.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/math/Node.h"
#include "particles/runtime/ParticleSprite.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace particletest {

// The scene's view camera: 60 degrees wide, square, clipped at 0.5 and 100.
inline void AimPixelCamera(Scene* scene, Camera& camera, Ptr<Agent>& agent) {
    agent = Ptr<Agent>(new Agent(String("Cam")));
    agent->mpNode = Node::Allocate();
    camera.mpAgent = agent;
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    scene->mpCachedViewCamera = &camera;
}

// Undoes AimPixelCamera: the scene forgets the camera, and the camera its agent.
inline void ReleasePixelCamera(Scene* scene, Camera& camera, Ptr<Agent>& agent) {
    scene->mpCachedViewCamera = nullptr;
    camera.mpAgent = nullptr;
    agent = nullptr;
}

// One white texel (ARGB8, filtered, clamped), cached under `name`; empty, with a failure, when the texture
// cannot be made.
inline Handle<ZqTexture> CacheWhiteTexel(const char* name) {
    const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
    auto* white = static_cast<ZqTexture*>(textureType->New());
    ZqTextureBase::CreateParams create;
    create.mSurfaceFormat = eSurface_ARGB8;
    create.mWidth = create.mHeight = 1;
    create.mNumMipLevels = 1;
    if (!white->CreateTexture(create)) {
        ADD_FAILURE() << "the white texel's texture cannot be made";
        return Handle<ZqTexture>();
    }
    ZqTextureBase::LockParams lockParams;
    lockParams.mbWriteAccess = true;
    ZqTextureBase::LockContext lock;
    auto* texel = static_cast<uint32_t*>(white->Lock(lock, lockParams));
    if (texel == nullptr) {
        ADD_FAILURE() << "the white texel's texture cannot be locked";
        return Handle<ZqTexture>();
    }
    *texel = 0xFFFFFFFFu;
    white->Unlock(lock);
    white->mSamplerState.mData = 0x11;
    return Handle<ZqTexture>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), white, textureType));
}

// A "Normal" (opaque) sprite of one cell drawing `texture`, cached under `name`.
inline Handle<ParticleSprite> CacheOpaqueSprite(const char* name, const Handle<ZqTexture>& texture) {
    const MetaClassDescription* spriteType = MetaClassDescription_Typed<ParticleSprite>::GetMetaClassDescription();
    auto* sprite = static_cast<ParticleSprite*>(spriteType->New());
    sprite->mhTexture[0] = texture;
    sprite->mBlendMode.mVal = 0;
    return Handle<ParticleSprite>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), sprite, spriteType));
}

}  // namespace particletest
