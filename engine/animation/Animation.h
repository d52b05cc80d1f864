#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "containers/DCArray.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/ToolProps.h"

class HandleObjectInfo;
class MetaStream;

// The animation resource (".anm"): a flat list of animated values, each naming the target it drives. An
// animation never plays by itself; chore instances and animation managers route its values to their
// targets under playback controllers.
//
// A file in the current layout is read into two blocks: one value buffer holding every value object, built
// in place one after another, and one data buffer holding the values' packed key data. Values that live in
// the value buffer are destroyed in place, values allocated on their own (older layouts, added by code) are
// deleted, and values flagged shared (0x20000) are never destroyed by the animation.
class Animation {
public:
    static constexpr char kMetaTypeName[] = "Animation";

    // Names of values with a fixed meaning, and the animation module's property file.
    static const Symbol kAbsoluteNode;      // "absoluteNode": the agent's absolute transform
    static const Symbol kRealtiveNode;      // "relativeNode": a chore's absolute value filed relative
    static const Symbol kPathDistanceNode;  // "pathDistanceNode": a chore's compressed path value
    static constexpr char kAnimationPropName[] = "module_animation.prop";

    // Layout versions of the stored value section: 0 to 3 the older one, 4 and 5 the current one.
    static constexpr int32_t kCurrentVersion = 5;

    // How a value type whose SerializeIn reads more than its reflected members writes that form back.
    // mpWrite writes the value's stored form (what its SerializeIn reads); mpDataBytes gives the bytes its
    // read will take from the data buffer. A type registered with a null mpWrite cannot be written: an
    // animation holding one fails to write. Types not registered are written through their operation 74.
    struct ValueWriter {
        MetaOpResult (*mpWrite)(AnimationValueInterfaceBase* value, MetaStream* stream) = nullptr;
        int32_t (*mpDataBytes)(AnimationValueInterfaceBase* value) = nullptr;
    };
    // Registers (or replaces) the writer of a value type; a null type is ignored.
    static void RegisterValueWriter(const MetaClassDescription* type, const ValueWriter& writer);
    static void UnregisterValueWriter(const MetaClassDescription* type);

    Flags mFlags;
    int32_t mVersion = 0;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    // The values in stored order; the pointers count nothing.
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    // The editing tool's properties, stored after the reflected members above (the engine keeps none).
    ToolProps mToolProps;

    // Empty: version 0, no values, no buffers, no resource info.
    Animation() = default;
    // Transferring copy: takes the source's name, length, values and buffers, leaving it with none.
    Animation(const Animation& source);
    // Clears, then transfers as the copy does.
    Animation& operator=(const Animation& source);
    virtual ~Animation();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // Fills kDefaultContribution with 1.0; run once by the engine start-up (AnimatedValueInterface.cpp).
    static void Initialize();

    // Destroys every value (unless shared), frees both buffers and sets the length to 0; the name, version
    // and flags stay.
    void Clear();
    // Destroys one value by the rule above (unless shared); it is not looked up in or taken off mValues.
    void DestroyAnimatedValue(AnimationValueInterfaceBase* value);
    // Takes the value off mValues (keeping the order of the others), destroys it unless shared and nulls
    // the caller's pointer; a value not in the animation leaves everything as it was.
    void RemoveAnimatedValue(Ptr<AnimationValueInterfaceBase>& value);
    // The first value with this name whose computed type is `valueType` (any when null), whose type code is
    // `typeCode` (any when 0) and whose flags hold every bit of `flagMask`; null when none matches. The
    // animation keeps owning it.
    Ptr<AnimationValueInterfaceBase> FindAnimatedValue(const Symbol& name, const MetaClassDescription* valueType,
                                                       int typeCode, int flagMask) const;

    bool IsAdditiveAnimation() const;            // some value is additive (0x10000)
    bool HasAnimationType(int typeCode) const;   // some value has this type code
    bool HasAnimationMatchingFlags(int mask) const;  // some value has every bit of the mask
    bool IsPoseAnimation() const;                // every value is a pose value (true without values)
    bool IsEmptyAnimation() const;               // every value is empty (true without values)

    // The blocks a current-layout read allocated (null otherwise), and the record of the resource this
    // animation was cached as (its handle count is held while recorded).
    const uint8_t* GetValueBuffer() const { return mpValueBuffer; }
    int32_t GetValueBufferSize() const { return mValueBufferSize; }
    const uint8_t* GetDataBuffer() const { return mpDataBuffer; }
    HandleObjectInfo* GetResourceInfo() const { return mpResourceInfo; }
    // Records the resource info, counting a handle on it and releasing the one held before.
    void SetResourceInfo(HandleObjectInfo* info);

    // Operation 3 (AddToChoreInst): hands the values to the chore agent instance of the record (a
    // Meta::AddToChoreInstInfo), gathering bone values into one pose value. The chores fill
    // spAddToChoreInst when statically initialised (this floor cannot name chore instances); without it
    // the operation is not handled.
    static MetaOpResult MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    using AddToChoreInstStep = MetaOpResult (*)(Animation& animation, void* addToChoreInstInfo);
    static constinit inline AddToChoreInstStep spAddToChoreInst = nullptr;

    // Stored form, operation 74: the reflected members, then one block with the value section.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    MetaOpResult ReadValueSection(MetaStream& stream);
    MetaOpResult ReadOlderValues(MetaStream& stream, int32_t valueCount);
    MetaOpResult ReadCurrentValues(MetaStream& stream, int32_t valueCount);
    MetaOpResult ReadValueTrailer(MetaStream& stream);
    MetaOpResult WriteValueSection(MetaStream& stream);
    bool IsInValueBuffer(const void* address) const;
    void ReleaseBuffers();
    void TakeFrom(Animation& source);

    uint8_t* mpValueBuffer = nullptr;
    int32_t mValueBufferSize = 0;
    uint8_t* mpDataBuffer = nullptr;
    HandleObjectInfo* mpResourceInfo = nullptr;
};

// Animations live as long as their resource keeps them loaded: a Ptr<Animation> counts nothing.
inline void PtrModifyRefCount(Animation*, int) {}
