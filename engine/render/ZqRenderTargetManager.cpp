#include "render/ZqRenderTargetManager.h"

#include "reflection/Console.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqTexture.h"

constinit ZqRenderTargetManager::List ZqRenderTargetManager::smFreeRenderTargets;
constinit ZqRenderTargetManager::List ZqRenderTargetManager::smUsedRenderTargets;
constinit ZqRenderTargetManager::List ZqRenderTargetManager::smReattachRenderTargets;

namespace {

using PoolList = ZqRenderTargetManager::List;

struct PoolTextureKind {
    ZqSurfaceFormat mFormat;
    bool mbFiltered;
};

// The surface format of a usage and whether it is sampled with filtering.
PoolTextureKind PoolKindOf(ZqRenderTargetUsage usage) {
    const bool depthCompare = (RenderDevice::mRenderCaps & RenderDevice::eRenderCap_DepthCompare) != 0;
    switch (usage) {
        case eRenderTargetUsage_RGB565:
            return {eSurface_RGB565, true};
        case eRenderTargetUsage_RGBA16F:
            return {eSurface_RGBA16F, true};
        case eRenderTargetUsage_RGBA32F:
            return {eSurface_RGBA32F, true};
        case eRenderTargetUsage_Format38:
            return {ZqSurfaceFormat(38), true};
        case eRenderTargetUsage_Format39:
            return {ZqSurfaceFormat(39), true};
        case eRenderTargetUsage_RG16F:
            return {eSurface_RG16F, true};
        case eRenderTargetUsage_R16F:
            return {eSurface_R16F, false};
        case eRenderTargetUsage_R32F:
            return {eSurface_R32F, false};
        case eRenderTargetUsage_RGBA16:
            return {eSurface_RGBA16, true};
        case eRenderTargetUsage_RG16:
            return {eSurface_RG16, true};
        case eRenderTargetUsage_R16:
            return {eSurface_R16, true};
        case eRenderTargetUsage_ShadowMap16:
            return {depthCompare ? eSurface_DepthPCF16 : eSurface_Depth16, depthCompare};
        case eRenderTargetUsage_ShadowMap24:
            return {depthCompare ? eSurface_DepthPCF24 : eSurface_Depth24, depthCompare};
        case eRenderTargetUsage_Depth:
            return {eSurface_Depth24, false};
        case eRenderTargetUsage_DepthStencil:
        case eRenderTargetUsage_WriteOnlyDepthStencil:
            return {eSurface_DepthStencil32, false};
        case eRenderTargetUsage_LinearDepth:
            return {eSurface_R32F, false};
        default:
            return {eSurface_ARGB8, true};
    }
}

ZqRenderTarget* FindByTexture(const PoolList& list, const ZqTexture* texture) {
    for (ZqRenderTarget* target = list.GetHead(); target != nullptr; target = PoolList::Next(target))
        if (target->mpTexture == texture) return target;
    return nullptr;
}

void DeleteAll(PoolList& list) {
    while (ZqRenderTarget* target = list.GetHead()) {
        list.Remove(target);
        delete target;
    }
}

// Locks the render thread's lock of type 0 when the module has one.
class RenderTargetLockGuard {
public:
    RenderTargetLockGuard() : mpLock(RenderThread::GetLock(eRenderThreadLock_RenderTarget)) {
        if (mpLock != nullptr) EnterCriticalSection(mpLock);
    }
    ~RenderTargetLockGuard() {
        if (mpLock != nullptr) LeaveCriticalSection(mpLock);
    }
    RenderTargetLockGuard(const RenderTargetLockGuard&) = delete;
    RenderTargetLockGuard& operator=(const RenderTargetLockGuard&) = delete;

private:
    CriticalSection* mpLock;
};

}  // namespace

ZqRenderTarget::~ZqRenderTarget() {
    delete mpTexture;
}

void ZqRenderTargetManager::Initialize() {}

void ZqRenderTargetManager::BeginFrame(unsigned gpuFrame) {
    {
        RenderTargetLockGuard guard;
        while (ZqRenderTarget* target = smReattachRenderTargets.GetTail()) {
            smReattachRenderTargets.Remove(target);
            smFreeRenderTargets.PushBack(target);
        }
    }
    _FreeUnusedRenderTargets(kIdleFramesBeforeFree, gpuFrame);
}

ZqTexture* ZqRenderTargetManager::GetRenderTarget(ZqRenderTargetUsage usage, unsigned width, unsigned height,
                                                  const String& name, unsigned mips) {
    ZqRenderTarget* found = nullptr;
    for (ZqRenderTarget* target = smFreeRenderTargets.GetHead(); target != nullptr;
         target = List::Next(target)) {
        const ZqTexture* texture = target->mpTexture;
        if (target->mUsage == usage && texture->mWidth == width && texture->mHeight == height &&
            texture->mNumMipLevels == mips) {
            found = target;
            break;
        }
    }
    if (found != nullptr) {
        found->mpTexture->mName = name;
        smFreeRenderTargets.Remove(found);
    } else {
        found = _CreateRenderTarget(usage, width, height, name, mips);
        if (found == nullptr) return nullptr;
    }
    smUsedRenderTargets.PushBack(found);
    return found->mpTexture;
}

bool ZqRenderTargetManager::ReleaseRenderTarget(ZqTexture* texture) {
    ZqRenderTarget* target = FindByTexture(smUsedRenderTargets, texture);
    if (target == nullptr) return false;
    smUsedRenderTargets.Remove(target);
    smFreeRenderTargets.PushBack(target);
    return true;
}

ZqRenderTarget* ZqRenderTargetManager::DetachRenderTarget(ZqTexture* texture) {
    ZqRenderTarget* target = FindByTexture(smUsedRenderTargets, texture);
    if (target != nullptr) smUsedRenderTargets.Remove(target);
    return target;
}

void ZqRenderTargetManager::ReattachRenderTarget(ZqRenderTarget* target) {
    if (target == nullptr) return;
    RenderTargetLockGuard guard;
    smReattachRenderTargets.PushBack(target);
}

void ZqRenderTargetManager::_InitializeRenderTarget(ZqRenderTargetUsage usage, unsigned width,
                                                    unsigned height, unsigned mips) {
    if (ZqRenderTarget* target = _CreateRenderTarget(usage, width, height, String(), mips))
        smFreeRenderTargets.PushBack(target);
}

ZqRenderTarget* ZqRenderTargetManager::_CreateRenderTarget(ZqRenderTargetUsage usage, unsigned width,
                                                           unsigned height, const String& name,
                                                           unsigned mips) {
    const PoolTextureKind kind = PoolKindOf(usage);
    ZqTextureBase::CreateParams params;
    params.mTextureLayout = eTextureLayout_2D;
    params.mSurfaceFormat = kind.mFormat;
    params.mSurfaceGamma = usage == eRenderTargetUsage_sRGBA8 ? 1 : 0;
    params.mResourceUsage = 3;
    params.mCreateTag = usage == eRenderTargetUsage_WriteOnlyDepthStencil ? 2 : 1;
    params.mWidth = static_cast<uint16_t>(width);
    params.mHeight = static_cast<uint16_t>(height);
    params.mNumMipLevels = static_cast<uint16_t>(mips);

    auto* texture = new ZqTexture();
    texture->mName = name;
    ZqSamplerStateBlock sampler = ZqSamplerStateBlock::kDefault;
    sampler.InternalSetSamplerState(eSamplerState_WrapU, eSamplerWrap_Clamp);
    sampler.InternalSetSamplerState(eSamplerState_WrapV, eSamplerWrap_Clamp);
    sampler.InternalSetSamplerState(eSamplerState_Filtered, kind.mbFiltered ? 1 : 0);
    texture->mSamplerState = sampler;
    auto* target = new ZqRenderTarget(texture, usage);
    if (!texture->CreateTexture(params)) {
        delete target;
        return nullptr;
    }
    return target;
}

void ZqRenderTargetManager::_FreeUnusedRenderTargets(unsigned idleFrames, unsigned gpuFrame) {
    ZqRenderTarget* target = smFreeRenderTargets.GetHead();
    while (target != nullptr) {
        ZqRenderTarget* next = List::Next(target);
        const ZqTexture* texture = target->mpTexture;
        const bool recent = gpuFrame - texture->GetGFXBusyFrame() < idleFrames;
        if (!recent && !texture->IsGFXBusyThisFrame()) {
            smFreeRenderTargets.Remove(target);
            delete target;
        }
        target = next;
    }
}

void ZqRenderTargetManager::FreeAllRenderTargets() {
    DeleteAll(smUsedRenderTargets);
    DeleteAll(smFreeRenderTargets);
    RenderTargetLockGuard guard;
    DeleteAll(smReattachRenderTargets);
}

void ZqRenderTargetManager::DebugDump() {
    for (ZqRenderTarget* target = smFreeRenderTargets.GetHead(); target != nullptr;
         target = List::Next(target))
        Console_Printf("Render Target %s (%dx%d)\n", ZqRenderTargetUsage_ToString(target->mUsage),
                       static_cast<int>(target->mpTexture->mWidth),
                       static_cast<int>(target->mpTexture->mHeight));
}
