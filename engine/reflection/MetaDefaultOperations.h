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
// Some of them do nothing for a type that has no work of that kind and say so: they answer
// eMetaOpResultNotHandled and never report success for work they did not do.

namespace Meta {

// Argument record of ObjectState (15): the running 32-bit state value, then a flag word.
struct ObjectState {
    enum : uint32_t { eVerbose = 0x1 };  // mFlags: print the classes and members visited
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

// Argument record of Interpolate (12): the blend factor, then the value blended toward (same type as
// the object performed on).
struct InterpolateInfo {
    float mT = 0.0f;
    const void* mpTarget = nullptr;
};

// Interpolate (12), the default: failure, nothing changed. MouseWheel (14), the default: success, nothing
// changed.
MetaOpResult MetaOperation_Interpolate(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_MouseWheel(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);

// ObjectState: 1 at once for a type or member flagged eClassFlagNoObjectState / eMemberFlagNoObjectState;
// otherwise ObjectState on every member (its type's function or this default); 1 when none returned 0.
MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

// PreloadDependantResources: does nothing; not handled.
MetaOpResult MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);

// SerializeAsync (74), the default: the object's members in order, each through its type's own
// SerializeAsync (or this default), each inside a size block unless its type or the member is flagged
// eClassFlagNoBlock / eMemberFlagNoBlock. `userData` is the MetaStream.
//  - Not-serialized class or member: not handled, nothing read or written.
//  - Writing: the class's compiled version record goes into the stream's version table (AddVersion),
//    then the member walk.
//  - Reading: when the stream says every version matches, or the stream's entry for the class has the
//    compiled version CRC, the member walk; a class the table does not list fails; any other version is
//    read member by member by its stored record (SerializedVersionInfo::RetrieveVersionInfo): members
//    the class no longer has are handed to the stream's missing-member callbacks or skipped, members
//    whose type changed are read as the stored type and converted (ConvertFrom), members the stored
//    layout lacks keep their constructed values. A stored record that cannot be found fails.
//  - The member walk stops at the first member that does not succeed; the stored-layout walk reads
//    every stored member and fails at the end if any failed.
MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                          const MetaMemberDescription* member, void* userData);
// The default SerializeAsync above, for a type's own SerializeAsync that reads or writes the type's described
// members the default way before or after its own data: the same answer and the same bytes. Reading this class's
// binary stream with every version matching, it goes straight to the members: read as a whole when their
// stored form has a fixed size, else walked.
MetaOpResult SerializeAsyncMembers(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                   MetaStream* stream);
// SerializeMain (75), the default: each serializable member's SerializeMain in order (no blocks, no
// version checks); the first result other than success is the answer.
MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, void* userData);
// True when the default SerializeMain above would call something for a `type` object's members: some member's
// type has a main pass of its own.
bool MembersHaveSerializeMain(const MetaClassDescription* type);

// SerializedVersionInfo (21), the default: fills the SerializedVersionInfo passed as `userData` from the
// type's description: hash, class size, block flag, one entry per serialized member and the version
// CRC. The CRC is CRC-32 over four block bytes (0xFF each when the type is blocked, 0x00 otherwise),
// then per serialized member its name bytes, its type's 8-byte hash (least significant byte first) and
// one byte 1/0 for its block flag, continued from the record's current CRC. Offsets, type names and
// anything inside a member's type do not enter it. Not handled (record untouched) for a type or member
// flagged not-serialized.
MetaOpResult MetaOperation_SerializedVersionInfo(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);

// SetObjectName (22): nothing; not handled. SetupPropertyValue (79): nothing; success.
MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_SetupPropertyValue(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData);

// The per-class table of the serializable members (member type's SerializeAsync and SerializeMain
// functions resolved once, then the member), ended by an all-null entry; built on first use and
// installed on the description with a compare-and-swap, so concurrent first uses end with one table.
// Null for a class without serializable members (asked again each time).
MetaSerializeAccel* MetaSerialize_GenerateAccel(const MetaClassDescription* type);

// True for the intrinsic SerializeAsync functions whose stored form is the value's memory image (the
// integers, float and double; not bool, not String): a binary stream may move arrays of them in one piece.
bool IsMemoryImageSerializeAsync(MetaOperation fn);

// Installs the intrinsic SerializeAsync functions (float, double, bool, int8 ... uint64, String).
void MetaSerialize_InitializeIntrinsicsAsync();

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

// Delete (DeleteInfo): failure without a location; otherwise the location's answer to deleting mName.
// (Defined with the resource system, resource/MetaLoadSave.cpp, as are Copy and CopyFrom.)
MetaOpResult MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                  const MetaMemberDescription* member, void* userData);

// Copy (CopyInfo): opens mSourceName in the source location, attaches a meta stream to it (a source that
// cannot be opened or attached counts as no stream) and answers CopyFrom's result.
MetaOpResult MetaOperation_Copy(void* obj, const MetaClassDescription* type,
                                const MetaMemberDescription* member, void* userData);

// Builds a new object of `type` in info.mpNewObject (the caller takes it over), loads it from `source`
// (SerializeAsync, then SerializeMain when that succeeded) and names it info.mDestName (SetObjectName).
// A null source, or a load whose last result was failure, gives false: an object that could not be read
// is never saved over the destination. Then the object is saved as mDestName in the destination location
// (Save; a missing destination is created first and removed again when the save fails, an existing one
// keeps its contents until the save replaces them); the answer is the save's. Without a destination
// location, or when a missing destination cannot be created, nothing is saved and the answer is the
// load's (true).
bool CopyFrom(MetaStream* source, const MetaClassDescription* type, CopyInfo& info);

// The name under which AddToCache registers an embedded resource member: a quotation mark, the owner's
// 64-bit object-name key in unsigned decimal, ":", the member name, a quotation mark, then
// " Embedded Resource".
String EmbeddedResourceName(uint64_t ownerNameKey, const char* memberName);

}  // namespace Meta
