#include "particles/runtime/ParticleBucket.h"

#include "foundation/memory/GPool.h"

namespace {

GPool* EmitterStatePool() { return GPoolHolder<sizeof(ParticleEmitterState)>::Get(); }

}  // namespace

void* ParticleEmitterState::operator new(size_t size) noexcept {
    GPool* pool = EmitterStatePool();
    if (pool == nullptr || size > static_cast<size_t>(pool->GetBlockSize())) return nullptr;
    return pool->Alloc(static_cast<unsigned long>(size), "ParticleEmitterState");
}

void ParticleEmitterState::operator delete(void* block) noexcept {
    if (block != nullptr) EmitterStatePool()->Free(block);
}

void PtrModifyRefCount(ParticleEmitterState* state, int delta) {
    if (state == nullptr) return;
    const int32_t after =
        std::atomic_ref<int32_t>(state->mRefCount).fetch_add(delta, std::memory_order_acq_rel) + delta;
    // The last reference returns the block to its pool, with its weak target slot, name and emitter pointer.
    if (after == 0) delete state;
}

ParticleBucket::ParticleBucket(Ptr<Scene> scene)
    : RenderObjectInterface(std::move(scene), eRenderObjectCategory_Particles, eRenderObjectPriority_First) {}

ParticleBucket::~ParticleBucket() = default;
