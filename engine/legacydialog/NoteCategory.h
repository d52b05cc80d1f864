#pragma once

#include "foundation/UID.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// A category of notes: an identifier owner with a name and a colour (alpha 1 by default).
class NoteCategory : public UID::Owner {
public:
    static constexpr auto kMetaTypeName = MetaName{"NoteCategory"};

    String mName;
    Color mColor;

    NoteCategory() = default;
    ~NoteCategory() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Members Baseclass_UID::Owner, mName, mColor; the five-slot table.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
