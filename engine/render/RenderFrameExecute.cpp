// Executing a render frame on the thread that holds the GL context: views in list order, their entries in
// list order, and for every eligible pass the target bookkeeping (reuse, enable flags, colour-only switches,
// swaps so a pass can read what an earlier one wrote, one pushed level per drawing sub-view), its clears, its
// device state and its draws. docs/render.md, "Executing a frame", tells the rules.
#include <cstdio>

#include "reflection/Console.h"
#include "render/GFXPlatformStreamingBuffer.h"
#include "render/GFXUtility.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderGeometry.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"

namespace {

constexpr int kSurfaceFormat_DeviceColor = 0;   // eSurface_ARGB8
constexpr int kSurfaceFormat_DeviceDepth = 52;  // eSurface_DepthStencil32

bool HasClear(const ZqRenderClear& clear) { return clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil; }

bool SameColorSlot(const ZqRenderTargetIDSet::ColorSlot& a, const ZqRenderTargetIDSet::ColorSlot& b) {
    return a.mID == b.mID && a.mMipLevel == b.mMipLevel;
}

bool IsEligible(const RenderPassParams& params, const ZqRenderPassMask& mask) {
    const bool noRequired = params.mRequiredPasses.IsEmpty();
    const bool noAnyOf = params.mAnyOfPasses.IsEmpty();
    if (noRequired && noAnyOf) return true;
    const bool anyOf = !(mask & params.mAnyOfPasses).IsEmpty();
    if (!noRequired) {
        if ((mask & params.mRequiredPasses) == params.mRequiredPasses) return true;
        return !noAnyOf && anyOf;
    }
    return anyOf;
}

void SwapColorTargets(ZqRenderTargetList& list, const ZqRenderTargetIDSet& ids) {
    for (const ZqRenderTargetIDSet::ColorSlot& slot : ids.mColor) ZqRenderTargetUtil::SwapTarget(list, slot.mID);
}

// A sub-view that would need a fifth level draws nothing; the first such frame says so on the console.
void ReportRefusedPush(const RenderSceneView& view) {
    if (RenderFrame::smRefusedSubViewPushes++ != 0) return;
    if (ConsoleBase::pgCon != nullptr)
        Console_Printf("render frame: sub-view \"%s\" nests deeper than %d target levels; its passes are skipped\n",
                       view.mpName != nullptr ? view.mpName : "", RenderFrameContext::kLevelCount);
}

void ResetFrame(RenderFrame* frame) {
    if (frame == nullptr) return;
    ZqRenderTargetUtil::ReleaseList(frame->mRenderTargets);
    RenderGeometry::Reset(frame->mDynamicGeometry);
}

}  // namespace

void RenderViewPass::_ReleaseRenderTargetReferences(ZqRenderTargetList& list) {
    if (!mParams.mbRenderToDevice) ZqRenderTargetUtil::ReleaseReference(list, mParams.mRenderTargets);
    ZqRenderTargetUtil::ReleaseReferences(mReferences, list);
}

void RenderSceneView::_ReleaseRenderTargetReferences(ZqRenderTargetList& list) {
    ZqRenderTargetUtil::ReleaseReferences(mReferences, list);
    for (RenderViewEntry* entry = mEntries.mpFirst; entry != nullptr; entry = entry->mpNextEntry) {
        if (entry->mKind == RenderViewEntry::eKind_SubView) {
            RenderSceneView* view = static_cast<RenderSubViewEntry*>(entry)->mpView;
            if (view != nullptr) view->_ReleaseRenderTargetReferences(list);
        } else {
            static_cast<RenderViewPass*>(entry)->_ReleaseRenderTargetReferences(list);
        }
    }
}

void RenderSceneView::_Execute(RenderFrameContext& context, ZqRenderTargetList& list,
                               const ZqRenderPassMask& parentMask, const RenderSubViewParams* subView) {
    if (!mParams.mbEnabled) {
        _ReleaseRenderTargetReferences(list);
        return;
    }
    ZqRenderPassMask mask = parentMask;
    for (int type = 0; type < eRenderPass_TableCount; ++type) {
        const RenderViewPass* pass = mpPassTable[type];
        if (pass != nullptr && pass->mRenderInsts.GetCount() > 0) mask.Set(static_cast<ZqRenderPass>(type));
    }
    bool pendingLevel = subView != nullptr;
    bool pushed = false;

    for (RenderViewEntry* entry = mEntries.mpFirst; entry != nullptr; entry = entry->mpNextEntry) {
        if (entry->mKind == RenderViewEntry::eKind_SubView) {
            auto* sub = static_cast<RenderSubViewEntry*>(entry);
            if (sub->mpView != nullptr) sub->mpView->_Execute(context, list, mask, &sub->mParams);
            continue;
        }
        auto* pass = static_cast<RenderViewPass*>(entry);
        const RenderPassParams& params = pass->mParams;
        const bool hasInstances = pass->mRenderInsts.GetCount() > 0;
        if (!params.mbEnabled || !IsEligible(params, mask) || !(hasInstances || HasClear(params.mClear))) {
            pass->_ReleaseRenderTargetReferences(list);
            continue;
        }
        // Four levels exist: a sub-view below the deepest one is refused before it touches any target.
        if (pendingLevel && context.mLevel + 1 >= RenderFrameContext::kLevelCount) {
            ReportRefusedPush(*this);
            pass->_ReleaseRenderTargetReferences(list);
            continue;
        }

        RenderFrameContext::Level* level = &context.mLevels[context.mLevel];
        const ZqRenderTargetIDSet& ids = params.mRenderTargets;
        bool targetsChanged = pendingLevel || level->mbDevice != params.mbRenderToDevice ||
                              level->mTargets.mDepthID != ids.mDepthID;
        for (int s = 0; s < ZqRenderTargetIDSet::kMaxColorTargets && !targetsChanged; ++s)
            targetsChanged = !SameColorSlot(level->mTargets.mColor[s], ids.mColor[s]);
        const bool depthChanged =
            level->mbDevice != params.mbRenderToDevice || level->mTargets.mDepthID != ids.mDepthID;
        if (params.mbResolveDepthFirst && !level->mbDepthResolved) {
            RenderDevice::ResolveDepthTarget(params.mpResolveRects, params.mResolveRectCount);
            level->mbDepthResolved = params.mResolveRectCount <= 0;  // a part: a later full request copies all
        }

        ZqRenderTargetEnableFlags enable;
        bool colorChanged = pendingLevel || depthChanged;
        if (!pendingLevel && !depthChanged && targetsChanged) {
            enable.mFlags = 0;
            colorChanged = false;
            for (int s = 0; s < ZqRenderTargetIDSet::kMaxColorTargets; ++s) {
                if (ids.mColor[s].mID == kRenderTargetID_None) continue;
                enable.mFlags |= 1u << s;
                if (!SameColorSlot(level->mTargets.mColor[s], ids.mColor[s])) colorChanged = true;
            }
        }

        // Outgoing targets are swapped so that what they hold becomes readable input.
        bool unbindFirst = false;
        if (!level->mbDevice) {
            if (subView != nullptr && subView->mbSwapTargets && pendingLevel) {
                SwapColorTargets(list, level->mTargets);
                unbindFirst = true;
            } else if (!pendingLevel) {
                if (params.mbRenderToDevice) {
                    SwapColorTargets(list, level->mTargets);
                } else {
                    for (int s = 0; s < ZqRenderTargetIDSet::kMaxColorTargets; ++s)
                        if (level->mTargets.mColor[s].mID != ids.mColor[s].mID)
                            ZqRenderTargetUtil::SwapTarget(list, level->mTargets.mColor[s].mID);
                }
            }
        }
        if (params.mbSwapReadWrittenTargets && !params.mbRenderToDevice && !pendingLevel) {
            for (int s = 0; s < ZqRenderTargetIDSet::kMaxColorTargets; ++s) {
                if (ids.mColor[s].mID == kRenderTargetID_None || ids.mColor[s].mID != level->mTargets.mColor[s].mID)
                    continue;
                ZqRenderTargetUtil::SwapTarget(list, ids.mColor[s].mID);
                colorChanged = true;
                targetsChanged = true;
            }
        }

        // Output textures and the clear.
        ZqRenderTargetSet output;
        ZqRenderTargetClear targetClear;
        ZqEffectDrawParams draw;
        draw.mpRenderTargets = &list;
        draw.mpBoundState = &context.mBoundState;
        if (!params.mbRenderToDevice) {
            ZqRenderTargetUtil::GetOutputTargetSet(list, output, targetClear, ids, context.mGPUFrame);
            for (int s = 0; s < ZqRenderTargetSet::kMaxColorTargets; ++s)
                if (output.mColor[s].mpTexture != nullptr) draw.mColorFormats[s] = output.mColor[s].mpTexture->mSurfaceFormat;
            if (output.mpDepthTexture != nullptr) draw.mDepthFormat = output.mpDepthTexture->mSurfaceFormat;
        } else {
            draw.mColorFormats[0] = kSurfaceFormat_DeviceColor;
            draw.mDepthFormat = kSurfaceFormat_DeviceDepth;
        }
        ZqRenderClear clear;
        for (int c = 0; c < 4; ++c) clear.mColor[c] = targetClear.mColor[c];
        clear.mDepth = targetClear.mDepth;
        clear.mStencil = targetClear.mStencil;
        clear.mbClearColor = params.mClear.mbClearColor || (colorChanged && params.mbClearOnTargetChange);
        clear.mbClearDepth = params.mClear.mbClearDepth || (depthChanged && params.mbClearOnTargetChange);
        clear.mbClearStencil = params.mClear.mbClearStencil || (depthChanged && params.mbClearOnTargetChange);
        if (params.mbUseOwnClear) {
            if (clear.mbClearColor)
                for (int c = 0; c < 4; ++c) clear.mColor[c] = params.mClear.mColor[c];
            if (clear.mbClearDepth) clear.mDepth = params.mClear.mDepth;
            if (clear.mbClearStencil) clear.mStencil = params.mClear.mStencil;
        }

        // Binding.
        const ZqRenderViewport& viewport = pass->mViewport;
        if (!targetsChanged) {
            RenderDevice::SetCurrentViewport(viewport);
            if (HasClear(clear)) {
                context.mBoundState.mpProgram = nullptr;
                RenderDevice::Clear(clear);
            }
        } else {
            if (!pendingLevel && params.mbRenderToDevice) {
                // The background as the frame's builder read it, never the main thread's setting, which it
                // may change while this frame executes.
                const Color& background = list.mBackground;
                clear.mColor[0] = background.r;
                clear.mColor[1] = background.g;
                clear.mColor[2] = background.b;
                clear.mColor[3] = background.a;
                RenderDevice::SwitchDefaultRenderTarget(clear);
                RenderDevice::SetCurrentViewport(viewport);
                context.mbDrewToDevice = true;
            } else if (!pendingLevel && !colorChanged && !depthChanged) {
                RenderDevice::SetColorRenderTargetEnabled(enable);
                RenderDevice::SetCurrentViewport(viewport);
                if (HasClear(clear)) RenderDevice::Clear(clear);
            } else if (!pendingLevel && !depthChanged && !clear.mbClearDepth && !clear.mbClearStencil) {
                ZqRenderTargetSet colorOnly = output;
                colorOnly.mpDepthTexture = nullptr;
                RenderDevice::SwitchColorRenderTarget(colorOnly, clear);
                RenderDevice::SetCurrentViewport(viewport);
            } else if (!pendingLevel) {
                RenderDevice::SwitchRenderTarget(output, clear);
                RenderDevice::SetCurrentViewport(viewport);
            } else {
                if (unbindFirst) {
                    for (ZqRenderTargetIDSet::ColorSlot& slot : level->mTargets.mColor)
                        slot.mID = kRenderTargetID_None;
                    ZqRenderClear all;
                    all.mbClearColor = all.mbClearDepth = all.mbClearStencil = true;
                    RenderDevice::SwitchColorRenderTarget(ZqRenderTargetSet(), all);
                }
                ++context.mLevel;
                level = &context.mLevels[context.mLevel];
                level->mbDepthResolved = false;
                RenderDevice::PushRenderTarget(output, clear);
                RenderDevice::SetCurrentViewport(viewport);
                pushed = true;
                pendingLevel = false;
            }
            level->mbDevice = params.mbRenderToDevice;
            level->mTargets = ids;
            if (depthChanged) level->mbDepthResolved = false;
            context.mBoundState.mpProgram = nullptr;
        }

        // Device state and draws.
        if (hasInstances) {
            RenderDevice::SetHiStencilMode(params.mHiStencilMode);
            if (params.mPassType != eRenderPassType_Unchanged && params.mPassType != context.mPassType) {
                RenderDevice::SetRenderPassType(params.mPassType);
                context.mPassType = params.mPassType;
            }
            if (params.mDepthBoundsMin != context.mDepthBoundsMin || params.mDepthBoundsMax != context.mDepthBoundsMax) {
                RenderDevice::SetDepthBounds(params.mDepthBoundsMin, params.mDepthBoundsMax);
                context.mDepthBoundsMin = params.mDepthBoundsMin;
                context.mDepthBoundsMax = params.mDepthBoundsMax;
            }
            if (RenderFrame::spDrawInstance != nullptr)
                pass->mRenderInsts.Execute(*mpHeap, draw, RenderFrame::spDrawInstance);
            else
                pass->mRenderInsts.Execute(*mpHeap, draw);
        }
        pass->_ReleaseRenderTargetReferences(list);
    }

    if (pushed) {
        SwapColorTargets(list, context.mLevels[context.mLevel].mTargets);
        --context.mLevel;
        RenderDevice::PopRenderTarget();
    }
    ZqRenderTargetUtil::ReleaseReferences(mReferences, list);
}

bool RenderFrame::Execute(const RenderFrameExecuteParams& params) {
    GFXPlatformContext* gfx = GFXUtility::GetContext();
    RenderFrameContext context;
    context.mGPUFrame = gfx != nullptr ? gfx->mFrameIndex.load(std::memory_order_acquire) : 0;
    context.mBoundState.mRenderFrame = mFrameIndex;
    context.mBoundState.mPlatformFrame = context.mGPUFrame;
    context.mBoundState.mpStreamingBuffer = gfx != nullptr ? gfx->mpStreamingBuffer : nullptr;
    ZqRenderTargetManager::BeginFrame(context.mGPUFrame);

    RenderFrame* second = params.mpSecondFrame;
    ZqRenderTargetUtil::ResetList(mRenderTargets);
    if (second != nullptr) ZqRenderTargetUtil::ResetList(second->mRenderTargets);

    const bool anyViews = mViews.mpFirst != nullptr || (second != nullptr && second->mViews.mpFirst != nullptr);
    if (!anyViews) {
        ResetFrame(this);
        ResetFrame(second);
        return false;
    }

    RenderDevice::BeginFrame();
    GFXUtility::BeginFrame();
    const ZqRenderPassMask empty;
    context.mBoundState.mpRenderTargets = &mRenderTargets;
    for (RenderSceneView* view = mViews.mpFirst; view != nullptr; view = view->mpNext)
        view->_Execute(context, mRenderTargets, empty, nullptr);
    if (second != nullptr) {
        context.mBoundState.mpRenderTargets = &second->mRenderTargets;
        for (RenderSceneView* view = second->mViews.mpFirst; view != nullptr; view = view->mpNext)
            view->_Execute(context, second->mRenderTargets, empty, nullptr);
    }
    GFXUtility::EndFrame();
    RenderDevice::EndFrame();
    ResetFrame(this);
    ResetFrame(second);
    return context.mbDrewToDevice;
}
