#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"

class MetaClassDescription;
class MetaMemberDescription;
class SerializedVersionInfo;
struct MetaSerializeReadShape;

// Class flags (bits of MetaClassDescription::mClassFlags). Registrations also carry bits that the
// reflection core does not test; they are kept as given.
enum MetaClassFlags : uint32_t {
    eClassFlagNotSerialized = 0x1,
    eClassFlagNoBlock = 0x2,
    eClassFlagContainer = 0x100,
    eClassFlagScriptEnum = 0x200,  // a script enumeration: values of two such types read as each other
    eClassFlagHeapDescription = 0x400,
    eClassFlagNoObjectState = 0x2000,
    eClassFlagEnumWrapper = 0x8000,
    eClassFlagHandle = 0x20000,
    eClassFlagVideoMemory = 0x200000,
    eClassFlagNotLocated = 0x1000000,  // objects of the type are never looked for in locations
    eClassFlagNoAsyncLoad = 0x2000000,
    eClassFlagInitialized = 0x20000000,
};

// Member flags (bits of MetaMemberDescription::mFlags).
enum MetaMemberFlags : uint32_t {
    eMemberFlagNotSerialized = 0x1,
    eMemberFlagNoBlock = 0x2,
    eMemberFlagBaseClass = 0x10,
    eMemberFlagEnum = 0x40,
    eMemberFlagFlagSet = 0x80,
    eMemberFlagHeapDescription = 0x400,
    eMemberFlagNoObjectState = 0x2000,
    eMemberFlagEmbeddedResource = 0x800000,
};

// Result of a meta operation.
enum MetaOpResult : int32_t {
    eMetaOpResultFailure = 0,
    eMetaOpResultSuccess = 1,
    eMetaOpResultNotHandled = 2,
    eMetaOpResultOutOfMemory = 3,  // an allocation the operation needed failed
};

// A meta operation: the object, its type's description, the member through which the object is reached
// (null at top level) and the operation's own argument record.
using MetaOperation = MetaOpResult (*)(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

// One installation of an operation on one description. Normally a static object of the installing code.
struct MetaOperationDescription {
    int32_t mId;
    MetaOperation mpOpFn;
    MetaOperationDescription* mpNext;
};

// One named value of an enumerated or bit-flag member.
struct MetaEnumDescription {
    static constexpr uint32_t kFlagHeapDescription = 0x400;

    const char* mpName;
    uint32_t mFlags;
    int32_t mValue;
    MetaEnumDescription* mpNext;
};
using MetaFlagDescription = MetaEnumDescription;

// The functions that make and unmake objects of a type, in slot order. The table of a type without
// virtual functions leaves mpCastToConcreteObject null.
struct MetaTypedFunctionTable {
    void* (*mpNew)();
    void (*mpDelete)(void* obj);
    void (*mpConstruct)(void* obj);
    void (*mpCopyConstruct)(void* dst, void* src);
    void (*mpDestroy)(void* obj);
    void (*mpCastToConcreteObject)(void*& obj, const MetaClassDescription*& type);
};

// One entry of the serializer's per-type accelerator (built by the serializer; the array ends with an
// all-null entry and is allocated with new[]).
struct MetaSerializeAccel {
    MetaOperation mpSerializeAsync;
    // Null when the member's main pass has nothing to do (no type inside it has a main pass of its own).
    MetaOperation mpSerializeMain;
    MetaMemberDescription* mpMember;
    // A run of at least two members starting at this entry whose stored form is their memory image (no
    // block) and which lie back to back in the object: its bytes and its entries. 0 when none starts here.
    uint32_t mImageRunBytes;
    uint32_t mImageRunMembers;
    // The member's own stored form is its memory image of this many bytes (its block, if any, aside); 0 when
    // it is not.
    uint32_t mImageBytes;
    // What the binary reader's member walk does with the member (eSerializeAccel_ bits), taken with the member
    // table from the member's flags, its type's flags and its type's SerializeAsync, so the walk need not look
    // them up per member.
    uint32_t mWalkFlags;
    // The member's offset and type, copied from the member so that a walk reads them beside the rest.
    int32_t mOffset;
    MetaClassDescription* mpMemberType;
};

// Bits of MetaSerializeAccel::mWalkFlags.
enum MetaSerializeAccelFlags : uint32_t {
    // The member is framed by a size block (IsMemberBlocked).
    eSerializeAccel_Blocked = 0x1,
    // The member's type is serialized by the default SerializeAsync.
    eSerializeAccel_DefaultSerialize = 0x2,
    // An unblocked Symbol with the Symbol type's own SerializeAsync.
    eSerializeAccel_Symbol = 0x4,
    // A String with the intrinsic String SerializeAsync.
    eSerializeAccel_String = 0x8,
    // A bool with the intrinsic bool SerializeAsync.
    eSerializeAccel_Bool = 0x10,
};

// One member of a described type. Normally a static object of the registering code.
class MetaMemberDescription {
public:
    const char* mpName;
    int32_t mOffset;
    uint32_t mFlags;
    MetaClassDescription* mpHostClass;
    MetaMemberDescription* mpNextMember;
    MetaEnumDescription* mpValues;
    MetaClassDescription* mpMemberType;

    // Links a named value at the head of the list, so the list runs from the last value to the first.
    void AddValue(MetaEnumDescription* value) {
        value->mpNext = mpValues;
        mpValues = value;
    }
};

// The description of one reflected type. A static description starts all zero (unregistered); it is
// initialised and linked into the global list on first use and returns to zero at Shutdown.
class MetaClassDescription {
public:
    const char* mpExtension;
    const char* mpTypeName;
    uint64_t mHash;
    std::atomic<uint32_t> mClassFlags;
    uint32_t mClassSize;
    SerializedVersionInfo* mpVersionInfo;
    MetaMemberDescription* mpFirstMember;
    MetaOperationDescription* mpOperations;
    MetaClassDescription* mpNext;
    const MetaTypedFunctionTable* mpTypedOps;
    MetaSerializeAccel* mpSerializeAccel;
    std::atomic<int32_t> mSpinLock;
    // The serializer's record of the type's stored form when it has a fixed size (built on first use).
    MetaSerializeReadShape* mpSerializeReadShape;
    // The installed Equivalence record (eMetaOpEquivalence), kept by InstallSpecializedMetaOperation, or null:
    // value comparisons on hot paths (property-set writes) read it without walking mpOperations. The record,
    // not its function, so that a function swapped in place is seen.
    MetaOperationDescription* mpEquivalenceOp;

    bool IsInitialized() const {
        return (mClassFlags.load(std::memory_order_acquire) & eClassFlagInitialized) != 0;
    }

    // Sets the type name and its hash (the symbol of the internal name) and records the event.
    void Initialize(const char* typeName);
    // The same with the hash of the internal name given (computed while compiling).
    void Initialize(const char* typeName, uint64_t hash);
    // Links the description at the head of the global list (once) and marks it initialised.
    void Insert();
    bool MatchesHash(uint64_t hash) const { return mHash == hash; }
    // Writes the internal type name into `out` (see MakeInternalTypeName); empty for a null name.
    size_t GetInternalName(char* out, size_t outSize) const;
    // The internal type name; empty for a null name.
    String GetToolDescriptionName() const;
    // The symbol of the internal type name.
    void GetDescriptionSymbol(Symbol& symbol) const;

    // The description a walk of the global list would meet first with this hash, or null. Constant time
    // and lock-free: the hit is moved to the head of the list when the list is next read in order.
    static MetaClassDescription* FindMetaClassDescription(uint64_t hash);
    static MetaClassDescription* FindMetaClassDescription(const Symbol& symbol) {
        return FindMetaClassDescription(symbol.mCrc64);
    }
    // Case-insensitive; an audio extension that no type claims, written in lower case, gives "SoundData".
    static MetaClassDescription* FindMetaClassDescriptionByExtension(const char* ext);

    // The first member whose name equals `name` exactly, or null.
    MetaMemberDescription* GetMemberDescription(const char* name) const;
    MetaMemberDescription* GetMemberDescription(const String& name) const {
        return GetMemberDescription(name.c_str());
    }
    // Appends a member behind the last one (registration helper); the member names this description
    // as its host.
    void AddMember(MetaMemberDescription* member);

    bool IsDerivedFrom(const MetaClassDescription* base) const;
    void* CastToBase(const void* obj, const MetaClassDescription* base) const;

    // Object functions; each does nothing (null) when the table or its slot is missing.
    void* New() const;
    void Delete(void* obj) const;
    void Construct(void* obj) const;
    void CopyConstruct(void* dst, void* src) const;
    void Destroy(void* obj) const;
    void CastToConcreteObject(void*& obj, const MetaClassDescription*& type) const;

    void SetCompiledSerializeVersionObject(SerializedVersionInfo* info) { mpVersionInfo = info; }

    // Installs an operation record; when one with the same id is already installed, the record is
    // ignored (the first installation wins).
    void InstallSpecializedMetaOperation(MetaOperationDescription* op);
    // The installed function for `id`, or null.
    MetaOperation GetOperationSpecialization(int id) const;
    // GetOperationSpecialization(eMetaOpEquivalence) without the walk.
    MetaOperation GetEquivalenceOperation() const { return mpEquivalenceOp != nullptr ? mpEquivalenceOp->mpOpFn : nullptr; }

    // Frees what the description owns and zeroes its members.
    void Destroy();
    // Tears every description down: static ones return to the unregistered state, run-time ones are
    // freed. Then the list is empty and the reflection heap is released.
    static void Shutdown();

    // The lock of the global list.
    static CriticalSection* GetClassListCritical();

    // Releases a compiled version record; installed by the serializer (nothing creates one before it).
    static void (*smpReleaseVersionInfo)(SerializedVersionInfo* info);
    // Releases a read shape; installed by the serializer when it records its first one.
    static void (*smpReleaseReadShape)(MetaSerializeReadShape* shape);

    // Counts the descriptions destroyed so far. What the serializer records from several descriptions at
    // once (a read shape follows the members of every type it reaches) is recorded again when it moves.
    static std::atomic<uint32_t> smDestroyCount;

    // Number of descriptions in the global list, and the one at a position, head first (tests, tools).
    static int GetDescriptionCount();
    static MetaClassDescription* GetDescriptionAt(int index);
};

// The member rules that the stored layout, its version record and the default walk must share: a member
// is serialized when neither it nor its type says otherwise, and framed by a size block unless either
// says "no block". The member's type must exist for the block test.
inline bool IsMemberSerialized(const MetaMemberDescription* member) {
    return member->mpMemberType != nullptr && (member->mFlags & eMemberFlagNotSerialized) == 0 &&
           (member->mpMemberType->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized) == 0;
}

inline bool IsMemberBlocked(const MetaMemberDescription* member) {
    return (member->mpMemberType->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoBlock) == 0 &&
           (member->mFlags & eMemberFlagNoBlock) == 0;
}

// Byte offset of a member, for registrations. Engine classes with virtual functions have no virtual
// bases, so offsetof is well defined for them on the compilers we build with.
#define META_MEMBER_OFFSET(Type, member)                                                          \
    ([]() -> int32_t {                                                                            \
        _Pragma("GCC diagnostic push")                                                            \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<int32_t>( \
                offsetof(Type, member));                                                          \
        _Pragma("GCC diagnostic pop")                                                             \
    }())
