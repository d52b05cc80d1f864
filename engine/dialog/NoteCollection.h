#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "containers/Set.h"
#include "dialog/Note.h"
#include "foundation/UID.h"
#include "reflection/MetaForward.h"

// The notes of one exchange (of either dialog system), keyed by their ids in ascending order; owned. Note
// ids come from the collection's generator (1, 2, 3, ...); Clear starts them at 1 again.
class NoteCollection : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "NoteCollection";

    // Skipped by the default serializer: the collection's own serialization writes the notes.
    Map<int, Ptr<Note>> mNotes;

    NoteCollection() = default;
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override;

    // A new note under the next id; the id is returned and the note stored in *out when out is given. 0
    // (and nothing made) when the note cannot be allocated.
    int AddNote(Ptr<Note>* out);
    bool RemoveNote(int id);
    Ptr<Note> GetNote(int id) const;
    int GetNumNotes() const { return static_cast<int>(mNotes.size()); }
    // Empties ids first when clearFirst, then inserts every note id.
    void GetNoteIDs(Set<int>& ids, bool clearFirst) const;
    // Whether any entry of any note has a category equivalent to `category` (ASCII case ignored).
    bool HasNoteEntryOfCategory(const String& category) const;
    // Deletes every note; the next note id is 1 again.
    void Clear();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }
    void* GetMetaClassObjPointer() override { return this; }

    // The generator, an int32 note count, then each note (ascending id) through Note's serialization. A read
    // fails whole, leaving the collection empty, when the count exceeds what the bytes left can hold (checked
    // before anything is allocated), when a note fails, or when a note id comes twice.
    META_DECLARE_OPERATION(SerializeAsync);
    // Base UID::Generator, mNotes (not serialized); SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
