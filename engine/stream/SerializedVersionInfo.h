#pragma once

#include <cstdint>
#include <memory>

#include "containers/DCArrayNM.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"

class DataStream;
class MetaClassDescription;
class MetaMemberDescription;

// One entry of a meta stream's version table: a type's 64-bit name hash and the version CRC of the
// layout it was written with. Both zero when constructed.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
};

// The serialized layout of one version of a type: its size and block flag and, member by member, the
// name, type, size and block flag that were written.
//
// Two kinds exist:
//  - the compiled record of a type, built once from its description (RetrieveCompiledVersionInfo) and
//    kept on the description; its mVersionCrc is what a writer lists in the stream's version table;
//  - stored records of older versions, read from ".vers" files (RetrieveVersionInfo) when a stream
//    lists a version CRC that differs from the compiled one; the default serialization then reads the
//    object member by member by that record.
// Both live to the end of the process; callers keep plain pointers to them.
class SerializedVersionInfo {
public:
    // Described with the default typed functions and no members (records are not stored through the
    // reflection walk; ".vers" files have their own reader and writer).
    static constexpr char kMetaTypeName[] = "SerializedVersionInfo";

    struct MemberDesc {
        String mName;                     // as registered; base classes are "Baseclass_<class name>"
        String mTypeName;                 // the member type's registered name (not the internal name)
        uint64_t mTypeNameSymbolCrc = 0;  // the member type's name hash
        bool mbBlocked = false;           // written inside a size block
        int32_t mSize = 0;                // the member type's class size; what a reader skips when it
                                          // can neither build nor block-skip the member
        uint32_t mReserved = 0;           // carried through ".vers" files, read by nothing
    };

    String mFileName;             // the ".vers" file the record came from; empty for compiled records
    uint64_t mTypeSymbolCrc = 0;  // the type's name hash
    uint32_t mVersionCrc = 0;     // the version CRC (see MetaOperation_SerializedVersionInfo)
    int32_t mSize = 0;            // the type's class size
    bool mbBlocked = false;       // the type is written inside a block (no eClassFlagNoBlock)
    DCArrayNM<MemberDesc> mMembers;

    // The compiled record of a type, built on the first request through the type's operation 21
    // (installed or Meta::MetaOperation_SerializedVersionInfo) and stored on the description; later
    // requests answer the same object. A type flagged not-serialized keeps an all-zero record. Never
    // null for a registered type (null only for a null description or when memory runs out).
    // Built under GetVersionCritical() and published with a release store; once built, the call takes no
    // lock. Read the record through this call rather than the description's field, which another thread
    // may be publishing.
    static SerializedVersionInfo* RetrieveCompiledVersionInfo(const MetaClassDescription* type);

    // The stored record of version `versionCrc` of the type with hash `typeSymbolCrc`, or null.
    // Looks in the process-wide store first; otherwise asks the ".vers" locator (SetVersLocator) for
    // GetFileName(..., false), then GetFileName(..., true), reads the file that was found (ReadVers) and
    // keeps the record in the store. A pair that could not be found or read answers null, now and on
    // every later request. Runs under GetVersionCritical(), file reading included.
    static SerializedVersionInfo* RetrieveVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc);

    // "<type>(<versionCrc in base 36>).vers": the type part is the registered name when useTypeInfoName
    // is set, the internal name otherwise; every "class " is removed and the name is made a legal file
    // name. Empty when no type is registered under the hash.
    static String GetFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool useTypeInfoName);

    // Lower-case base 36 without leading zeros ("0" for 0): the version part of a ".vers" name.
    static String VersionCrcToBase36(uint32_t versionCrc);

    // Opens a ".vers" file by name for reading; answers null when there is none. Installed by the
    // resource system (which finds the name anywhere its finder looks); until one is installed no
    // stored record can be found.
    using VersLocator = Ptr<DataStream> (*)(const String& fileName);
    static void SetVersLocator(VersLocator locator);

    // Reads a ".vers" file (formats 0 and 1) attached as a binary meta stream into this record. False,
    // with the record's members unspecified, when the stream is not a meta stream, the format is above
    // 1, the type cannot be resolved, or the file ends before its member count says. The member count
    // is bounded by the bytes left in the file.
    bool ReadVers(const Ptr<DataStream>& stream);

    // Writes this record as a format-1 ".vers" file (a binary meta stream with an empty version table)
    // into `target`. False when the meta stream cannot be attached. Finding the "<Tool>/Meta/" location,
    // skipping a name that already exists anywhere and marking it read-only belong to the resource
    // system's caller.
    bool WriteVers(const Ptr<DataStream>& target) const;

    // Keeps `record`, an earlier layout of a type that the program itself knows, in the process-wide store
    // under its type hash and version CRC: streams of that layout then read by it without a ".vers" file.
    // False (the record is dropped) for a null record or a pair the store already answers.
    static bool AddKnownVersionInfo(std::unique_ptr<SerializedVersionInfo> record);

    // The version CRC of this record's block flag and members, continuing `seed` (see
    // MetaOperation_SerializedVersionInfo): what a compiled record of that layout holds.
    uint32_t ComputeVersionCrc(uint32_t seed = 0) const;

    // The process-wide recursive lock of the compiled and stored records.
    static CriticalSection* GetVersionCritical();
};
