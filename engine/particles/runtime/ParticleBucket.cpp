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

namespace {

// Blocks whose last reference went in a job, waiting for the main thread.
std::atomic<ParticleEmitterState*> gReleasedInJobs{nullptr};

}  // namespace

void ParticleEmitterState::ReleaseFromJob(ParticleEmitterState* state) {
    if (state == nullptr) return;
    const int32_t after = std::atomic_ref<int32_t>(state->mRefCount).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (after != 0) return;
    // Pushed only, and taken as a whole list by the main thread: no element is ever popped alone.
    ParticleEmitterState* head = gReleasedInJobs.load(std::memory_order_relaxed);
    do {
        state->mpNextReleased = head;
    } while (!gReleasedInJobs.compare_exchange_weak(head, state, std::memory_order_release, std::memory_order_relaxed));
}

void ParticleEmitterState::FreeReleasedInJobs() {
    ParticleEmitterState* state = gReleasedInJobs.exchange(nullptr, std::memory_order_acquire);
    while (state != nullptr) {
        ParticleEmitterState* next = state->mpNextReleased;
        delete state;
        state = next;
    }
}

ParticleBucket::ParticleBucket(Ptr<Scene> scene)
    : RenderObjectInterface(std::move(scene), eRenderObjectCategory_Particles, eRenderObjectPriority_First) {
    SetVisible(true);
    mBounds.mMin = Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    mBounds.mMax = Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
}
