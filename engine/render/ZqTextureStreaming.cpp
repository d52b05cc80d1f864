// Texture streaming: surfaces arrive smallest mip level first, a few regions per read, on the render thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Metrics.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"
#include "render/GFXPlatform.h"
#include "render/GFXResourceServices.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/ZqTexture.h"

namespace {

bool IsRenderThreadHere() { return Thread::GetCurrentThreadType() == ZqRenderResource::kThreadType_Render; }

// The completions of reads are the render thread's; while none runs, the thread that waits stands in.
bool ServesReadCompletions() {
    return IsRenderThreadHere() || !GFXResourceServices::sServices.mpIsRenderThreadInitialized();
}

uint32_t MipsFromLevel(float mips) {
    const float x = mips >= 0.0f ? mips + 0.5f : 0.5f;
    return uint32_t(std::floor(x));
}

}  // namespace

uint32_t ZqTexture::_GetNumSurfacesToLoad() const {
    uint32_t mips = mNumMipLevels;
    const bool keepsTop = mType == eTxSDFDetailMap || mType == eTxEnvMap || mType == eTxToonLookup ||
                          mType == eTxPrefilteredEnvCubeMap;
    if (mips >= 2 && !keepsTop) {
        const uint32_t quality = uint32_t(std::max(0, RenderDevice::smTextureQuality));
        mips -= std::min(mips - 1, quality);
    }
    return mips * uint32_t(GetNumFaces());
}

bool ZqTexture::_IsReadyToBeginAsyncRead() const {
    return mNumSurfacesLoaded < mNumSurfacesRequired ||
           (mNumSurfacesLoaded < mNumSurfacesRequested && mLastUsedFrame != smCurrentRenderFame);
}

bool ZqTexture::_SetRequiredSurfaces(uint32_t required, uint32_t requested) {
    const uint32_t max = _GetNumSurfacesToLoad();
    if (!(mNumSurfacesLoaded < required) && !(mNumSurfacesLoaded < requested)) return true;
    if ((RenderDevice::mRenderCaps & RenderDevice::eRenderCap_TextureResidency) == 0) {
        mNumSurfacesRequired = mNumSurfacesRequested = max;
    } else {
        mNumSurfacesRequired = std::min(std::max(mNumSurfacesRequired, required), max);
        mNumSurfacesRequested = std::min(std::max(mNumSurfacesRequested, requested), max);
    }
    if (mAsyncReadJob.IsEmpty()) {
        if (_IsReadyToBeginAsyncRead()) return _BeginAsyncRead();
    } else if (mNumSurfacesLoaded < mNumSurfacesRequired && JobScheduler::IsInitialized()) {
        JobScheduler::Get()->Promote(mAsyncReadJob._Get()->mJob, 1, Metrics::GetSharedTotalTime());
    }
    return true;
}

bool ZqTexture::SetRequiredMipLevel(float mips) {
    const uint32_t faces = uint32_t(GetNumFaces());
    const float x = mips >= 0.0f ? mips + 0.5f : 0.5f;
    return _SetRequiredSurfaces(uint32_t(std::floor(x)) * faces, uint32_t(std::floor(x + 0.5f)) * faces);
}

bool ZqTexture::SetRequestedMipLevel(float mips) {
    return _SetRequiredSurfaces(0, MipsFromLevel(mips) * uint32_t(GetNumFaces()));
}

bool ZqTexture::SetRequireFullTexture() {
    const uint32_t full = uint32_t(GetNumFaces()) * mNumMipLevels;
    if (mNumSurfacesLoaded == full) return true;
    return _SetRequiredSurfaces(full, full);
}

void ZqTexture::DropStream() {
    SetDataStream(nullptr);
}

bool ZqTexture::_BeginAsyncRead() {
    const uint32_t max = _GetNumSurfacesToLoad();
    const uint32_t target = std::min(mNumSurfacesRequested + 1, max);
    if (!IsStreaming()) return true;
    const int regionCount = mRegionHeaders.GetSize();
    if (mPendingRegionEnd >= regionCount) {
        // Every stored region was read and the counts still ask for more: nothing can bring it.
        DropStream();
        return true;
    }
    const uint32_t faces = uint32_t(GetNumFaces());
    if (target > mNumMipLevelsAllocated) {
        // Levels that can never be had (a format the device lacks, a size past its limits or the budget) end
        // the streaming; memory that ran out may come back, so that case tries again on a later request.
        if (!CanAllocateMipLevels(int(target / faces))) {
            DropStream();
            return false;
        }
        if (!InternalAllocateMipLevel(int(target / faces))) return false;
    }

    const uint32_t goal = mNumSurfacesLoaded < mNumSurfacesRequired ? mNumSurfacesRequired : mNumSurfacesRequested;
    const uint64_t limit = AsyncHeap::IsFull() ? 1 : kStreamReadLimit;
    uint64_t count = mNumSurfacesLoaded;
    uint64_t size = 0;
    int end = mPendingRegionEnd;
    if (count < goal) {
        while (end < regionCount) {
            const RegionStreamHeader& region = mRegionHeaders[end++];
            size += uint64_t(region.mDataSize);
            if (size >= limit) break;
            count += uint64_t(region.mMipCount);
            if (count >= goal) break;
        }
    }
    if (end == mPendingRegionEnd) return true;
    mPendingRegionEnd = end;

    DataStreamOp op;
    op.mPosition = mStreamOffset;
    op.mSize = uint32_t(size);
    op.mpBuffer = nullptr;
    op.mPriority = 0;
    op.mPriorityTime = std::max(0.0f, mStreamTime - Metrics::GetSharedTotalTime());
    if (mNumSurfacesLoaded >= mNumSurfacesRequired)
        op.mPriorityTime += float(mNumSurfacesLoaded + 1 - mNumSurfacesRequired);

    if (end - mFirstPendingRegion == 1) {
        const RegionStreamHeader& region = mRegionHeaders[mFirstPendingRegion];
        LockParams params;
        params.mMipIndex = region.mMipIndex;
        params.mFaceIndex = region.mFaceIndex;
        params.mbWriteAccess = true;
        if (Lock(mStreamLockContext, params) != nullptr) {
            // The bytes land in place only when the stored rows match the surface's; else the lock goes.
            if (mStreamLockContext.mPitch == region.mPitch &&
                int64_t(region.mDataSize) <= int64_t(mStreamLockContext.mBlockRows) * mStreamLockContext.mPitch) {
                op.mpBuffer = mStreamLockContext.mpData;
                mbReadInPlace = true;
            }
            else
                Unlock(mStreamLockContext);
        }
    }

    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr || !JobScheduler::IsInitialized()) {
        // No one could deliver the bytes: streaming ends as after a failed read.
        if (mbReadInPlace) Unlock(mStreamLockContext);
        mbReadInPlace = false;
        mPendingRegionEnd = mFirstPendingRegion;
        DropStream();
        return false;
    }
    JobHandle<DataStreamOp> read = mpDataStream->AsyncRead(op);
    callbacks->_AddWaitableCallback(mAsyncReadJob, read, &ZqTexture::OnAsyncReadComplete, this,
                                    kThreadType_Render);
    read.Reset();
    return true;
}

void ZqTexture::OnAsyncReadComplete(void* data) { static_cast<ZqTexture*>(data)->CompleteAsyncRead(); }

void ZqTexture::CompleteAsyncRead() {
    if (mAsyncReadJob.IsEmpty()) return;
    JobHandle<DataStreamOp> job(mAsyncReadJob._Get()->mJob);
    mAsyncReadJob.Clear();
    const bool inPlace = mbReadInPlace;
    mbReadInPlace = false;
    const DataStreamOp* output = job.GetOutput();
    bool ok = JobHandleBase::GetResult(job) == 0 && output != nullptr && output->mpBuffer != nullptr;
    uint64_t expected = 0;
    for (int i = mFirstPendingRegion; i < mPendingRegionEnd; ++i) expected += uint64_t(mRegionHeaders[i].mDataSize);
    // A stream that ends early is damaged: its missing bytes are never installed.
    if (ok && output->mProcessedBytes < expected) ok = false;

    if (ok) {
        const auto* source = static_cast<const uint8_t*>(output->mpBuffer);
        for (int i = mFirstPendingRegion; i < mPendingRegionEnd && ok; ++i) {
            const RegionStreamHeader& region = mRegionHeaders[i];
            if (!inPlace) {
                LockParams params;
                params.mMipIndex = region.mMipIndex;
                params.mFaceIndex = region.mFaceIndex;
                params.mbWriteAccess = true;
                auto* dest = static_cast<uint8_t*>(Lock(mStreamLockContext, params));
                if (dest == nullptr) {
                    ok = false;
                    break;
                }
                const LockContext& lock = mStreamLockContext;
                if (lock.mPitch == 0 || lock.mPitch == region.mPitch) {
                    uint64_t bytes = uint64_t(region.mDataSize);
                    if (lock.mPitch != 0) bytes = std::min(bytes, uint64_t(lock.mBlockRows) * uint64_t(lock.mPitch));
                    std::memcpy(dest, source, size_t(bytes));
                } else {
                    const uint64_t rowBytes = std::min<uint64_t>(uint64_t(region.mPitch), lock.GetRowBytes());
                    for (int row = 0; row < lock.mBlockRows; ++row) {
                        if (uint64_t(row) * uint64_t(region.mPitch) + rowBytes > uint64_t(region.mDataSize)) break;
                        std::memcpy(dest + size_t(row) * size_t(lock.mPitch),
                                    source + size_t(row) * size_t(region.mPitch), size_t(rowBytes));
                    }
                }
            }
            mNumSurfacesLoaded += uint32_t(std::max(1, mStreamLockContext.mSurfaceCount));
            mStreamOffset += uint64_t(region.mDataSize);
            source += region.mDataSize;
            Unlock(mStreamLockContext);
        }
        if (ok) mFirstPendingRegion = mPendingRegionEnd;
    }

    if (!ok) {
        if (inPlace || mStreamLockContext.mpData != nullptr) Unlock(mStreamLockContext);
        mFirstPendingRegion = mPendingRegionEnd;
        DropStream();
        return;
    }
    const uint32_t max = _GetNumSurfacesToLoad();
    if (mNumSurfacesLoaded > max) mNumSurfacesLoaded = max;
    if (mbCancellingRead) return;
    if (_IsReadyToBeginAsyncRead() && mNumSurfacesLoaded < max) {
        _BeginAsyncRead();
    } else if (mNumSurfacesLoaded >= max) {
        DropStream();
        if (mResourceUsage == 2) SetFlags(kFlag_NoGPUWait);
    }
}

void ZqTexture::WaitForAsyncRead() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    while (!mAsyncReadJob.IsEmpty() && callbacks != nullptr) {
        const bool serve = ServesReadCompletions();
        callbacks->Wait(mAsyncReadJob, kThreadType_Render);
        if (serve && !IsRenderThreadHere() && !mAsyncReadJob.IsEmpty()) callbacks->CallCallbacks(kThreadType_Render);
    }
}

void ZqTexture::ResumeAsyncLoading() {
    if (mAsyncReadJob.IsEmpty() && _IsReadyToBeginAsyncRead()) _BeginAsyncRead();
}

void ZqTexture::FinishAsyncLoading() { WaitForAsyncRead(); }

void ZqTexture::LoadFullTexture() {
    if (!IsStreaming() || mNumSurfacesLoaded == _GetNumSurfacesToLoad()) return;
    // Every frame in flight finishes first: the render thread may be streaming into the texture.
    RenderThread::FinishFrame();
    if (!IsStreaming() || mNumSurfacesLoaded == _GetNumSurfacesToLoad()) return;
    if (spResourceUpdateList != nullptr) spResourceUpdateList->CancelTextureStreaming(this);
    const uint32_t full = uint32_t(GetNumFaces()) * mNumMipLevels;
    if (mNumSurfacesLoaded != full) _SetRequiredSurfaces(full, full);
    WaitForAsyncRead();
}

// --- The frame update list's texture group and the platform's texture binding ------------------------

namespace {
ZqTexture* AsTexture(ZqTexture* texture) { return texture; }

const RenderFrameUpdateServices kTextureServices = [] {
    RenderFrameUpdateServices s = RenderFrameUpdateServices::kDefaults;
    s.mpTextureIsStreaming = [](ZqTexture* t) { return AsTexture(t)->IsStreaming(); };
    s.mpTextureIsEmpty = [](ZqTexture* t) { return t->IsEmpty(); };
    s.mpTextureSetUsedOnFrame = [](ZqTexture* t, uint32_t frame) { ZqRenderResource::SetUsedOnFrame(t, frame); };
    s.mpTextureUseForRenderingThisFrame = [](ZqTexture* t) { t->UseForRenderingThisFrame(); };
    s.mpTextureSetRequireFullTexture = [](ZqTexture* t) { return t->SetRequireFullTexture(); };
    s.mpTextureSetRequiredMipLevel = [](ZqTexture* t, float level) { return t->SetRequiredMipLevel(level); };
    s.mpTextureSetRequestedMipLevel = [](ZqTexture* t, float level) { return t->SetRequestedMipLevel(level); };
    s.mpTextureIsValidImmediate = [](ZqTexture* t) { return t->IsValidImmediate(); };
    s.mpTextureIsAsyncLoading = [](ZqTexture* t) { return t->IsAsyncLoading(); };
    s.mpTextureFinishAsyncLoading = [](ZqTexture* t) { t->FinishAsyncLoading(); };
    s.mpTextureResumeAsyncLoading = [](ZqTexture* t) { t->ResumeAsyncLoading(); };
    s.mpTextureCreateHorizontalGradient = [](ZqTexture* t, const Color& first, const Color& second, int steps) {
        t->CreateHorizontalGradientTexture(first, second, steps);
    };
    s.mpAdvanceRenderFrame = [] { ZqTexture::AdvanceRenderFame(); };
    return s;
}();
}  // namespace

void ZqTexture::InstallUpdateListServices() {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    s.mpTextureIsStreaming = kTextureServices.mpTextureIsStreaming;
    s.mpTextureIsEmpty = kTextureServices.mpTextureIsEmpty;
    s.mpTextureSetUsedOnFrame = kTextureServices.mpTextureSetUsedOnFrame;
    s.mpTextureUseForRenderingThisFrame = kTextureServices.mpTextureUseForRenderingThisFrame;
    s.mpTextureSetRequireFullTexture = kTextureServices.mpTextureSetRequireFullTexture;
    s.mpTextureSetRequiredMipLevel = kTextureServices.mpTextureSetRequiredMipLevel;
    s.mpTextureSetRequestedMipLevel = kTextureServices.mpTextureSetRequestedMipLevel;
    s.mpTextureIsValidImmediate = kTextureServices.mpTextureIsValidImmediate;
    s.mpTextureIsAsyncLoading = kTextureServices.mpTextureIsAsyncLoading;
    s.mpTextureFinishAsyncLoading = kTextureServices.mpTextureFinishAsyncLoading;
    s.mpTextureResumeAsyncLoading = kTextureServices.mpTextureResumeAsyncLoading;
    s.mpTextureCreateHorizontalGradient = kTextureServices.mpTextureCreateHorizontalGradient;
    s.mpAdvanceRenderFrame = kTextureServices.mpAdvanceRenderFrame;

    GFXPlatform::sTextureBinding.mpGetSamplingName = [](ZqTexture* t) { return t->GLReadTexture(); };
    GFXPlatform::sTextureBinding.mpIsCubeMap = [](ZqTexture* t) { return t->mTextureLayout == eTextureLayout_Cube; };
    GFXPlatform::sTextureBinding.mpApplySamplerState = [](ZqTexture* t, const ZqSamplerStateBlock& state,
                                                         int filter) {
        t->SetGLSamplerState(state, ZqEffectSamplerFilterType(filter));
    };
}

void ZqTexture::RemoveUpdateListServices() {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    const RenderFrameUpdateServices& d = RenderFrameUpdateServices::kDefaults;
    s.mpTextureIsStreaming = d.mpTextureIsStreaming;
    s.mpTextureIsEmpty = d.mpTextureIsEmpty;
    s.mpTextureSetUsedOnFrame = d.mpTextureSetUsedOnFrame;
    s.mpTextureUseForRenderingThisFrame = d.mpTextureUseForRenderingThisFrame;
    s.mpTextureSetRequireFullTexture = d.mpTextureSetRequireFullTexture;
    s.mpTextureSetRequiredMipLevel = d.mpTextureSetRequiredMipLevel;
    s.mpTextureSetRequestedMipLevel = d.mpTextureSetRequestedMipLevel;
    s.mpTextureIsValidImmediate = d.mpTextureIsValidImmediate;
    s.mpTextureIsAsyncLoading = d.mpTextureIsAsyncLoading;
    s.mpTextureFinishAsyncLoading = d.mpTextureFinishAsyncLoading;
    s.mpTextureResumeAsyncLoading = d.mpTextureResumeAsyncLoading;
    s.mpTextureCreateHorizontalGradient = d.mpTextureCreateHorizontalGradient;
    s.mpAdvanceRenderFrame = d.mpAdvanceRenderFrame;
    GFXPlatform::sTextureBinding = GFXPlatformTextureBinding();
}
