#pragma once

#include "scene/LinkedList.h"

// What the particle manager asks of a particle emitter module: a frame step and a shutdown that
// unregisters it. The emitter module itself (its properties, set-up and spawning) derives from this.
class ParticleEmitter : public ListNode<ParticleEmitter, 0> {
public:
    ParticleEmitter() = default;
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    virtual ~ParticleEmitter() = default;
    // Chooses or changes the emitter's bucket and spawns the frame's particles into it.
    virtual void Update(float frameTime) = 0;
    // Unbinds the emitter; it leaves its manager's list while doing so.
    virtual void Shutdown() = 0;
};

// A Ptr to an emitter never owns it: its agent's node does.
inline void PtrModifyRefCount(ParticleEmitter*, int) {}
