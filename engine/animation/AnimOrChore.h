#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "resource/address/ResourceAddress.h"

class Animation;
class Chore;

// Declared with the animation values so that the agent modules below the chore folder (the look-at's axis
// chores) can hold one; its functions are defined in chore/, which loads and measures chores.
// A reference to either an animation or a chore: the animation is asked first everywhere. The lock flag
// says whether Lock took one lock on each handle (not stored).
class AnimOrChore {
public:
    static constexpr char kMetaTypeName[] = "AnimOrChore";

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;
    bool mbLocked = false;

    AnimOrChore() = default;
    AnimOrChore(const AnimOrChore& other) = default;
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore();

    // True when the animation, else the chore, is loaded or loads now (it is loaded).
    explicit operator bool() const;
    bool operator!() const { return !static_cast<bool>(*this); }
    bool operator==(const AnimOrChore& other) const;
    bool operator!=(const AnimOrChore& other) const { return !(*this == other); }
    // Mixing weighs nothing: the reference itself.
    AnimOrChore operator*(float) const { return *this; }

    // Releases the lock, then both handles.
    void Clear();
    // One lock on each handle that names an object, once.
    void Lock();
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Clears; a null type stops there. Animation or Chore: the object at the address through the object
    // cache; any other type, or a cached object of another type, leaves the reference empty.
    void SetFileName(const ResourceAddress& address, const MetaClassDescription* type);

    Symbol GetName() const;
    float GetLength() const;
    void* GetObjectPointer() const;
    const MetaClassDescription* GetObjectMetaClassDescription() const;
    ResourceAddress GetObjectAddress() const;
    HandleObjectInfo* GetHandleObjectInfo() const;
    void Preload(float time) const;

    // Members "mhAnim", "mhChore"; class flags 0x4; operations 6, 54, 10, 9, 13 in this order.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(ConvertFrom);
    META_DECLARE_OPERATION(PreloadDependantResources);
    META_DECLARE_OPERATION(FromString);
    META_DECLARE_OPERATION(Equivalence);
    META_DECLARE_OPERATION(LoadDependentResources);
};
