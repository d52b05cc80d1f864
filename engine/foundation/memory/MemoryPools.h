#pragma once

#include <cstdint>

#include "foundation/memory/MacHeap.h"

class GPool;

// The engine's start-up pools: thirteen shared size-class pools (8 .. 512 bytes, found by size through
// GPool::GetGlobalGPoolForSize) and nineteen class pools, each owned by one class. All are built,
// in table order, before any other static object of the engine, and destroyed in reverse order at exit.
// This file is the one owner of the table.
namespace MemoryPools {

// One row of the table, in construction order.
struct PoolParams {
    const char* mName;
    bool mbShared;
    int mBlockSize;
    int mInitialCount;
    int mGrowCount;
    HeapType mHeap;
};

constexpr int kNumSharedPools = 13;
constexpr int kNumClassPools = 19;
constexpr int kNumPools = kNumSharedPools + kNumClassPools;

// The class pools, in table order. Each class's `smMyGPool` (and the weak-pointer slots'
// `WeakPointerGPool`) is the pool returned by GetClassPool for its entry.
enum ClassPool : int {
    eFunctionBase,
    eAgent,
    eAnimationMixerBase,
    eAnimationMixerValueInfo,
    eHandleObjectInfo,
    eLightInstance,
    eLUAFunction,
    eLUAPropertyKeyCallback,
    ePlaybackController,
    ePropertySet,
    ePropertySetKeyInfo,
    ePropertySetKeyCallbacks,
    eRenderObject_Mesh,
    eScriptObject,
    eSelectable,
    eNavCam,
    eNode,
    eLightGroup,
    eWeakPointerSlot,
};

// The block size of the Node class pool: sizeof(Node) on this build. Memory sits below the math folder
// that defines Node, so Node checks this value against its own size where it is defined.
constexpr int kNodeBlockSize = 160;
// The block size of the Agent class pool: sizeof(Agent) on this build, checked where the agent is defined
// (scene/Agent.cpp).
constexpr int kAgentBlockSize = 392;
// The block size of the HandleObjectInfo class pool: sizeof(HandleObjectInfo) on this build, checked
// where the record is defined (resource/HandleObjectInfo.cpp).
constexpr int kHandleObjectInfoBlockSize = 104;
// The block sizes of the animation class pools: at least sizeof(PlaybackController),
// sizeof(AnimationMixerValueInfo) and the size of the mixers on this build, checked where the classes are
// defined (animation/).
constexpr int kPlaybackControllerBlockSize = 320;
constexpr int kAnimationMixerBaseBlockSize = 112;
constexpr int kAnimationMixerValueInfoBlockSize = 72;
// The block sizes of the property-set class pools: sizeof(PropertySet), sizeof(PropertySet::KeyInfo) and
// sizeof(PropertySet::KeyCallbacks) on this build, checked in reflection/properties.
constexpr int kPropertySetBlockSize = 232;
constexpr int kPropertySetKeyInfoBlockSize = 64;
constexpr int kPropertySetKeyCallbacksBlockSize = 128;
// The block size of the selectable pool: at least sizeof(Selectable) on this build, checked in
// scene/Selectable.cpp.
constexpr int kSelectableBlockSize = 336;
// The block size of the navigation-camera pool: at least sizeof(NavCam) on this build, checked in
// gamelogic/NavCam.cpp.
constexpr int kNavCamBlockSize = 768;
// The block sizes of the light pools: at least sizeof(LightInstance) and sizeof(LightGroup) on this build,
// checked in mesh/Light.cpp and mesh/LightGroup.cpp.
constexpr int kLightInstanceBlockSize = 512;
constexpr int kLightGroupBlockSize = 304;
// The block size of the mesh render object pool: at least sizeof(RenderObject_Mesh) on this build, checked in
// mesh/RenderObject_Mesh.cpp.
constexpr int kRenderObjectMeshBlockSize = 1280;

// The table row of pool `index` (0 .. kNumPools-1; the shared pools first).
const PoolParams& GetParams(int index);
// Pool `index` of the table; the start-up pools exist from static construction to process exit.
GPool& GetPool(int index);
GPool& GetClassPool(ClassPool pool);

}  // namespace MemoryPools
