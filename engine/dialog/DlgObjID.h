#pragma once

#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// The 64-bit id of an object in a dialog graph. A new id is the null id.
class DlgObjID {
public:
    static constexpr char kMetaTypeName[] = "DlgObjID";

    Symbol mID;

    static const DlgObjID msNULL;

    DlgObjID() = default;
    explicit DlgObjID(const Symbol& id) : mID(id) {}
    bool IsNull() const { return mID == msNULL.mID; }

    friend bool operator==(const DlgObjID& a, const DlgObjID& b) { return a.mID == b.mID; }
    friend bool operator<(const DlgObjID& a, const DlgObjID& b) { return a.mID < b.mID; }

    // One member "mID"; stored member by member, the symbol as 8 bytes.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
