#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/DlgObjIDOwner.h"
#include "foundation/DateStamp.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

class ResourceConcreteLocation;

// An author's note on a dialog exchange: a named list of entries, each a short text with its author, a date
// stamp and a category name. The note owns its entries; `Ptr` to a note or an entry counts nothing.
// Entry ids come from the note's generator (1, 2, 3, ... in order of creation, never reused). A note can
// also stand alone as a resource ("note"). Main thread, except that reading and writing run wherever the
// stream does and touch only the note being read or written.
class Note : public UID::Generator, public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "Note";

    // One entry of a note: its id within the note, a dialog object id, author, stamp, category and text.
    class Entry : public UID::Owner, public DlgObjIDOwner {
    public:
        static constexpr char kMetaTypeName[] = "Note::Entry";

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;

        Entry() = default;
        Entry(const Entry& other) = default;
        Entry& operator=(const Entry& other) = default;
        ~Entry() override = default;

        MetaClassDescription* GetMetaClassDescription() const override;
        const void* GetMetaClassObjPointer() const override { return this; }

        // Bases UID::Owner and DlgObjIDOwner, then mAuthor, mStamp, mCategory, mText.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // Keys of the note editor's preferences.
    static constexpr char msUserNameKey[] = "Note User Name";
    static constexpr char msCurrentCategoryKey[] = "Note Current Category";
    static constexpr char msFilterByCategoryKey[] = "Note Filter By Category";
    static constexpr char msNoteEditorPosKey[] = "Note Editor Position";
    // The note editor's preference file.
    static constexpr char kToolPrefsName[] = "tool_note.prop";

    // Entries in order of creation; owned. Skipped by the default serializer: the note's own
    // serialization writes them after its members.
    DCArray<Ptr<Entry>> mEntries;
    String mName;
    // The dialog resource whose exchange made the note; neither stored nor copied.
    String mDialogResourceName;

    Note() = default;
    Note(const Note& other);
    Note& operator=(const Note& other);
    ~Note() override;

    // A new entry at the end: the next id, a new dialog object id, the current local date and time, and the
    // author from the preference "Note User Name" when it holds a text (empty otherwise).
    Ptr<Entry> AddEntry();
    // Deletes the first entry with that id; nothing when there is none.
    void DeleteEntry(int id);
    Ptr<Entry> FindEntry(int id) const;
    // Deletes every entry; the name and both ids stay.
    void Clear();
    void PreCreateNote() {}

    // Writes the note editor's preference file "tool_note.prop" in that location (created when absent, else
    // completed with the keys it lacks).
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    void* GetMetaClassObjPointer() override { return this; }

    // The members (next entry id, note id, name), an int32 entry count, then each entry through its type.
    // A read refuses a count the bytes left cannot hold before allocating anything; a read that fails
    // leaves the note without entries.
    META_DECLARE_OPERATION(SerializeAsync);
    // Bases UID::Generator and UID::Owner, mEntries (not serialized), mName; extension "note".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(Note*, int) {}
inline void PtrModifyRefCount(Note::Entry*, int) {}
