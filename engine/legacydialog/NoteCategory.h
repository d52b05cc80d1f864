#pragma once

#include "containers/Map.h"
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

    // Adds a category with the name, the colour and the next id of msCategoryIDGen, unless one of that name
    // exists or msMaxNoteCategories are there already. Main thread only.
    static void AddCategory(const String& name, const Color& color);
    // The category of that name, or null.
    static NoteCategory* FindCategory(const String& name);

    static constexpr int msMaxNoteCategories = 50;
    // The note categories by name; emptied at engine shutdown.
    static Map<String, NoteCategory> msCategories;
    static UID::Generator msCategoryIDGen;
};
