#pragma once

#include "containers/Map.h"
#include "foundation/UID.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// A category of notes: an identifier owner with a name and a colour (alpha 1 by default). The categories
// live in one registry for the whole process, keyed by name; names that differ only in the case of ASCII
// letters name the same category. Main thread only.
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

    // Adds a category with the name, the colour and the next id of msCategoryIDGen, unless a category whose
    // name is equivalent (case of ASCII letters ignored) exists or msMaxNoteCategories are there already;
    // either refusal is silent.
    static void AddCategory(const String& name, const Color& color);
    // The first category in key order whose name is equivalent to `name`, or null.
    static NoteCategory* FindCategory(const String& name);
    // The first category in key order with that id, or null.
    static NoteCategory* FindCategory(int id);
    // Empties the registry (engine shutdown); the id generator keeps counting.
    static void ClearCategories() { msCategories.clear(); }

    static constexpr int msMaxNoteCategories = 50;
    // The note categories by name; emptied at engine shutdown.
    static Map<String, NoteCategory> msCategories;
    static UID::Generator msCategoryIDGen;
};
