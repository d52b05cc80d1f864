#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// The 64-bit id of an object in a dialog graph: the value of a Symbol. The null id is the symbol of
// "_*_**_TheEnd_**_*_", not 0; the id of the empty text (0) is a valid id. A new id is the null id.
class DlgObjID {
public:
    static constexpr char kMetaTypeName[] = "DlgObjID";
    static constexpr Symbol kNullSymbol{"_*_**_TheEnd_**_*_"};

    Symbol mID = kNullSymbol;

    static const DlgObjID msNULL;

    constexpr DlgObjID() = default;
    constexpr explicit DlgObjID(const Symbol& id) : mID(id) {}
    // The symbol of the text (letter case A-Z does not matter).
    explicit DlgObjID(const String& text) : mID(text) {}
    constexpr explicit DlgObjID(const char* text) : mID(text) {}

    bool IsNull() const { return mID == kNullSymbol; }
    // A new value: the symbol of a fresh system GUID text.
    void Generate();

    friend bool operator==(const DlgObjID& a, const DlgObjID& b) { return a.mID == b.mID; }
    // Unsigned 64-bit order, as DlgObjIDLess.
    friend bool operator<(const DlgObjID& a, const DlgObjID& b) { return a.mID.mCrc64 < b.mID.mCrc64; }

    // One member "mID"; stored member by member, the symbol as 8 bytes.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The order of every ordered container keyed on ids: the values as unsigned 64-bit numbers, so ids with
// the top bit set sort after all others.
struct DlgObjIDLess {
    static constexpr char kMetaTypeName[] = "DlgObjIDLess";
    bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.mID.mCrc64 < b.mID.mCrc64; }
};
