#pragma once
// The working records of one drawing of a mesh object: made by RenderObject_Mesh::Render in the thread's
// temporary buffer (or on the frame heap) and dropped when it returns. Nothing here outlives the frame.

#include <cstdint>

#include "render/ZqEffectParameterGroup.h"
#include "render/ZqEffectTypes.h"
#include "scene/Camera.h"

class RenderSceneView;

// One per call of Render.
struct MeshFrameContext {
    // Shadow-layer stencil value of the object's shadow-receive group; -1: each batch takes its own group's.
    int32_t mShadowReceiveLayer = -1;
    // Index, among the view contexts, of the last visible view of kind 0; -1 without one.
    int32_t mMainViewIndex = -1;
    bool mbMotionBlur = false;          // the object draws into the velocity pass this frame
    bool mbBrushPostEffect = false;     // the scene draws the brush post effect
    bool mbLinearDepthFeature = false;  // the "lineardepth" render feature is on
};

// One per view in which the object is visible, in view order; made zeroed.
struct MeshSceneViewContext {
    RenderSceneView* mpView = nullptr;
    // The object's "BufferObject" group, then the per-view groups (camera facing, fog override).
    ZqEffectParameterGroupStack mParameterStack;
    // The view camera's frustum in the object's culling space; all zero when the view was not tested.
    FrustumBase<6> mFrustum;
    // Distance of the world-space sphere centre in front of the view camera (negated view-space z).
    float mDepth = 0.0f;
    // The view's dynamic features, masked and extended for the object.
    ZqEffectDynamicFeatures mFeatures;
    // The object was frustum-tested in this view: its batches are culled there too.
    bool mbFrustumTested = false;
};

// Per mesh record and view: the local-transform palettes of that view (one group per palette).
struct MeshSceneViewInstanceContext {
    ZqEffectParameterGroup* mpLocalTransformPalettes = nullptr;
    int32_t mLocalTransformPaletteCount = 0;
};

// Per mesh record: the skinning groups of its bone palettes, on the frame heap.
struct MeshFrameInstanceContext {
    ZqEffectParameterGroup* mpBonePalettes = nullptr;  // one group per bone-palette record
    int32_t mBonePaletteCount = 0;
};
