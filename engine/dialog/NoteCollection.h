#pragma once

#include <cstdint>

#include "foundation/UID.h"
#include "reflection/MetaForward.h"

class Note;

// The notes of an exchange, in the stored form of the legacy dialog's note collection: the id generator
// (miNextUniqueID), an int32 note count, then the notes. The notes themselves are not built yet, so this
// collection is always empty: it writes a count of 0 and refuses to read a stream that holds notes (a
// stream error names the reason) rather than dropping them silently. When the notes land, the legacy
// dialog's NoteCollection replaces this one with the same stored form.
class NoteCollection : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "NoteCollection";

    NoteCollection() = default;
    NoteCollection(const NoteCollection& other) = default;
    NoteCollection& operator=(const NoteCollection& other) = default;
    ~NoteCollection() override = default;

    int GetNumNotes() const { return 0; }
    // Always null: no note exists.
    Note* GetNote(int32_t) const { return nullptr; }
    // The next note id is 1 again.
    void Clear() { Reset(); }

    // SerializeAsync: the generator, then the note count (written 0; a non-zero count read fails the read).
    META_DECLARE_OPERATION(SerializeAsync);
    // Base UID::Generator; SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
