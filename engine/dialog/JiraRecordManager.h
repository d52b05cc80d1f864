#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"

class MetaStream;

// One issue of the outside bug tracker that a dialog refers to. Only its key (the map key of the manager)
// is ever stored; the record's own texts are for the authoring tool and are never written. Counted by Ptr.
class JiraRecord : public RefCountObj_DebugPtr {
public:
    // Named only as the value of the manager's map type; the record itself is not reflected.
    static constexpr char kMetaTypeName[] = "JiraRecord";

    JiraRecord() = default;
    // Text 1 = `text`, text 4 = `key`; the address is not kept.
    JiraRecord(const String& key, const ResourceAddress& address, const String& text);

    // Stores nothing; success.
    bool Serialize(MetaStream& stream);

    String mText1;
    String mText2;
    String mText3;
    String mText4;
    String mText5;
    uint64_t mValue64;  // not set by the constructors
    String mText6;
    int32_t mValue32 = 0;
};

inline void PtrModifyRefCount(JiraRecord* record, int delta) {
    record->mRefCount += delta;
    if (record->mRefCount == 0) delete record;
}

// The bug-tracker records of a dialog, by issue key in key order. The keys travel in the debug section of
// the dialog's stream: an int32 count, then the keys; a stream without a debug section holds none.
class JiraRecordManager {
public:
    static constexpr char kMetaTypeName[] = "JiraRecordManager";
    using RecordMap = Map<String, Ptr<JiraRecord>>;

    JiraRecordManager() = default;
    JiraRecordManager(const JiraRecordManager&) = default;
    JiraRecordManager& operator=(const JiraRecordManager&) = default;
    virtual ~JiraRecordManager() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // Writes the count and the keys, or reads them into new empty records (an existing key gets a new
    // record). A count the rest of the section cannot hold is refused with the stream's error, nothing
    // added. Without a debug section nothing is read or written.
    META_DECLARE_OPERATION(SerializeAsync);
    // Member mRecords; SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    ResourceAddress mAddress;
    RecordMap mRecords;
};
