#include "foundation/memory/MemoryPools.h"

#include <new>

#include "foundation/memory/GPool.h"

// The registries of pools live here, beside the table that fills them, so that every program that
// uses a pool also builds the start-up pools.
GPool::PoolList GPool::msGPoolList = {nullptr, nullptr, 0};
GPool::PoolList GPool::msGlobalGPoolList = {nullptr, nullptr, 0};

namespace MemoryPools {

namespace {

constexpr HeapType kPool = eHeapType_Pool;
constexpr HeapType kHot = eHeapType_ClassPoolHot;

// Block sizes of the class pools are the sizes of their classes' objects. Where a class is not part
// of the engine yet, the row holds the size its object is expected to have; the class's owner
// replaces it with sizeof(Class) when the class arrives. Strides are rounded up to 8 bytes by the pool.
constexpr PoolParams kTable[kNumPools] = {
    {"Block8", true, 8, 256, 128, kPool},
    {"Block12", true, 12, 32768, 8192, kPool},
    {"Block20", true, 20, 8192, 2048, kPool},
    {"Block24", true, 24, 8192, 2048, kPool},
    {"Block32", true, 32, 4096, 1024, kPool},
    {"Block40", true, 40, 16384, 4096, kPool},
    {"Block48", true, 48, 8192, 2048, kPool},
    {"Block64", true, 64, 4096, 1024, kPool},
    {"Block80", true, 80, 1024, 512, kPool},
    {"Block128", true, 128, 1024, 512, kPool},
    {"Block160", true, 160, 4096, 1024, kPool},
    {"Block256", true, 256, 4096, 1024, kPool},
    {"Block512", true, 512, 32, 16, kPool},
    {"FunctionBase", false, 20, 32768, 8192, kPool},
    {"Agent", false, kAgentBlockSize, 1024, 256, kHot},
    {"AnimationMixerBase", false, kAnimationMixerBaseBlockSize, 4096, 1024, kHot},
    {"AnimationMixerValueInfo", false, kAnimationMixerValueInfoBlockSize, 3072, 1024, kPool},
    {"HandleObjectInfo", false, kHandleObjectInfoBlockSize, 8192, 2048, kPool},
    {"LightInstance", false, kLightInstanceBlockSize, 32, 64, kHot},
    {"LUAFunction", false, 20, 512, 32, kPool},
    {"LUAPropertyKeyCallback", false, 44, 1024, 512, kPool},
    {"PlaybackController", false, kPlaybackControllerBlockSize, 1024, 512, kPool},
    {"PropertySet", false, kPropertySetBlockSize, 8192, 2048, kPool},
    {"PropertySet::KeyInfo", false, kPropertySetKeyInfoBlockSize, 32768, 4096, kPool},
    {"PropertySet::KeyCallbacks", false, kPropertySetKeyCallbacksBlockSize, 32768, 4096, kPool},
    {"RenderObject_Mesh", false, kRenderObjectMeshBlockSize, 1024, 64, kPool},
    {"ScriptObject", false, 40, 4096, 2048, kPool},
    {"Selectable", false, kSelectableBlockSize, 1024, 128, kPool},
    {"NavCam", false, kNavCamBlockSize, 64, 32, kPool},
    {"Node", false, kNodeBlockSize, 2048, 512, kHot},
    {"LightGroup", false, kLightGroupBlockSize, 128, 32, kPool},
    {"WeakPointerSlot", false, static_cast<int>(2 * sizeof(void*)), 512, 256, kPool},
};

alignas(GPool) unsigned char sPoolStorage[kNumPools][sizeof(GPool)];

GPool* PoolAt(int index) {
    return std::launder(reinterpret_cast<GPool*>(sPoolStorage[index]));
}

// Builds the pools in table order and destroys them in reverse order at exit.
struct StartupPools {
    StartupPools() {
        GPool::msGPoolList = {nullptr, nullptr, 0};
        GPool::msGlobalGPoolList = {nullptr, nullptr, 0};
        for (int i = 0; i < kNumPools; ++i) {
            const PoolParams& row = kTable[i];
            new (sPoolStorage[i])
                GPool(row.mbShared, row.mName, row.mBlockSize, row.mInitialCount, row.mGrowCount, row.mHeap);
        }
    }
    ~StartupPools() {
        for (int i = kNumPools - 1; i >= 0; --i) PoolAt(i)->~GPool();
    }
};

// Right after the general heap's global object, before every other static object of the engine.
__attribute__((init_priority(102))) StartupPools sStartupPools;

}  // namespace

const PoolParams& GetParams(int index) {
    return kTable[index];
}

GPool& GetPool(int index) {
    return *PoolAt(index);
}

GPool& GetClassPool(ClassPool pool) {
    return *PoolAt(kNumSharedPools + static_cast<int>(pool));
}

}  // namespace MemoryPools
