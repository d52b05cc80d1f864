#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"

class HandleObjectInfo;
class ResourceConcreteLocation;
class MetaStream;

// The reflection defaults that callers fall back to when a type installs no function of its own.
//
// Some of them belong to subsystems that are not built yet (the serializer, the object cache). Until
// then they are stand-ins that do nothing and say so: they answer eMetaOpResultNotHandled and never
// report success for work they did not do.

namespace Meta {

// Argument record of ObjectState (15): the running 32-bit state value, then a flag word.
struct ObjectState {
    uint32_t mStateValue = 0;
    uint32_t mFlags = 0;
};

// Argument record of Equivalence (9): the verdict and the object compared with (same type).
struct EquivalenceInfo {
    bool mbEqual = false;
    void* mpOther = nullptr;
};

// Argument record of Comparison (41). mbGreater / mbLess: this value is greater / less than the other.
struct ComparisonInfo {
    bool mbEqual = false;
    bool mbGreater = false;
    bool mbLess = false;
    void* mpOther = nullptr;
};

// Argument record of Arithmetic (42). mpResult may be the left operand itself.
struct ArithmeticInfo {
    enum : int32_t { eAdd = 0, eSubtract = 1, eMultiply = 2, eMaximum = 3, eMinimum = 4 };
    int32_t mOperation = eAdd;
    void* mpOther = nullptr;
    void* mpResult = nullptr;
};

// Argument record of CollectTyped (28). Owns its result array, which grows by doubling from 8 entries.
struct CollectTypedInfo {
    enum : int32_t { eCollectDerived = 0x2 };

    CollectTypedInfo() = default;
    CollectTypedInfo(const CollectTypedInfo&) = delete;
    CollectTypedInfo& operator=(const CollectTypedInfo&) = delete;
    ~CollectTypedInfo();

    // False (nothing added) when the array cannot grow.
    bool Append(void* obj);
    int GetSize() const { return mSize; }
    void* operator[](int index) const { return mpResults[index]; }

    void** mpResults = nullptr;
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    const MetaClassDescription* mpWantedType = nullptr;
    int32_t mFlags = 0;
};

// Argument record of Copy (70) and CopyRaw. The locations belong to the resource system.
struct CopyInfo {
    HandleObjectInfo* mpSourceInfo = nullptr;
    void* mpNewObject = nullptr;  // out: the created object; the caller takes it over
    Symbol mSourceName;
    String mDestName;
    ResourceConcreteLocation* mpSourceLocation = nullptr;
    ResourceConcreteLocation* mpDestLocation = nullptr;
};

// Argument record of Delete (71).
struct DeleteInfo {
    HandleObjectInfo* mpInfo = nullptr;
    Symbol mName;
    ResourceConcreteLocation* mpLocation = nullptr;
};

// Argument record of ConvertFrom (6): the source object (read only) and its type's description. The
// object performed on is the destination.
struct ConvertFromInfo {
    const void* mpSource = nullptr;
    const MetaClassDescription* mpSourceDescription = nullptr;
};

// ObjectState: 1 at once for a type or member flagged eClassFlagNoObjectState / eMemberFlagNoObjectState;
// otherwise ObjectState on every member (its type's function or this default); 1 when none returned 0.
MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

// PreloadDependantResources: does nothing; not handled.
MetaOpResult MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);

// Stand-ins until the serializer exists: not handled.
MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                          const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, void* userData);

// ConvertFrom (ConvertFromInfo): containers element by element (always success), else the fixed list of
// type pairs (success), else failure with the destination untouched.
MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
// FromString (String*): failure, the object untouched.
MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
// ToString (String*): writes nothing; failure.
MetaOpResult MetaOperation_ToString(void* obj, const MetaClassDescription* type,
                                    const MetaMemberDescription* member, void* userData);

// Equivalence (EquivalenceInfo): a member-less type compares its mClassSize bytes; any other type is
// equal when every member is (its type's function or this default). Always success.
MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
// Comparison and Arithmetic: failure, the record untouched (only the numeric intrinsics install them).
MetaOpResult MetaOperation_Comparison(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_Arithmetic(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);

// CollectTyped (CollectTypedInfo): the object itself when it is of the wanted type (or derived from it
// with eCollectDerived: its base part); otherwise CollectTyped on every member.
MetaOpResult MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                        const MetaMemberDescription* member, void* userData);
// GenerateID: the same operation on every member.
MetaOpResult MetaOperation_GenerateID(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
// GetObjectName (String*): writes "Zq Object"; failure.
MetaOpResult MetaOperation_GetObjectName(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, void* userData);
// GetLength (float*): 0; failure.
MetaOpResult MetaOperation_GetLength(void* obj, const MetaClassDescription* type,
                                     const MetaMemberDescription* member, void* userData);
// GetDependentResourceHandles: adds nothing; success.
MetaOpResult MetaOperation_GetDependentResourceHandles(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData);
// GetEstimatedVramUsage (uint32_t*): 0; success.
MetaOpResult MetaOperation_GetEstimatedVramUsage(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
// Destroy: destroys and frees the object through its description; success.
MetaOpResult MetaOperation_Destroy(void* obj, const MetaClassDescription* type,
                                   const MetaMemberDescription* member, void* userData);
// AddToChoreInst and CreateKeyFramedValue: failure.
MetaOpResult MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription* type,
                                          const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_CreateKeyFramedValue(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData);

// Delete (DeleteInfo): failure without a location. Deleting at a location belongs to the resource
// system, which is not built yet: until then a location is never asked and the result is failure.
MetaOpResult MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                  const MetaMemberDescription* member, void* userData);

// Copy (CopyInfo): opening the source resource belongs to the resource system, which is not built yet,
// so the source cannot be read; the result is CopyFrom's with no stream, failure.
MetaOpResult MetaOperation_Copy(void* obj, const MetaClassDescription* type,
                                const MetaMemberDescription* member, void* userData);

// Builds a new object of `type` in info.mpNewObject (the caller takes it over), loads it from `source`
// (SerializeAsync, then SerializeMain when that succeeded) and names it info.mDestName (SetObjectName).
// A null source, or a load whose last result was failure, gives false: an object that could not be read
// is never saved over the destination. Creating and saving the destination resource belongs to the
// resource system; until it exists nothing is saved and the result is whether the load succeeded.
bool CopyFrom(MetaStream* source, const MetaClassDescription* type, CopyInfo& info);

// The name under which AddToCache registers an embedded resource member: a quotation mark, the owner's
// 64-bit object-name key in unsigned decimal, ":", the member name, a quotation mark, then
// " Embedded Resource".
String EmbeddedResourceName(uint64_t ownerNameKey, const char* memberName);

}  // namespace Meta
