#pragma once

#include "scene/LinkedList.h"

// What the particle manager asks of a visual-effect group module: a frame step and a shutdown that
// unregisters it. The module itself derives from this.
class VfxGroup : public ListNode<VfxGroup, 0> {
public:
    VfxGroup() = default;
    VfxGroup(const VfxGroup&) = delete;
    VfxGroup& operator=(const VfxGroup&) = delete;
    virtual ~VfxGroup() = default;
    virtual void Update(float frameTime) = 0;
    // Unbinds the group; it leaves its manager's list while doing so.
    virtual void Shutdown() = 0;
};

inline void PtrModifyRefCount(VfxGroup*, int) {}
