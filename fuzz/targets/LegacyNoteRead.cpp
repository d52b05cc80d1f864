// Reads arbitrary bytes as a stored note collection, then as a single stored note, and writes what was read
// back. Damaged input must fail the read whole (nothing kept), never crash, hang, leak or allocate by a
// stored count; a read that succeeds writes bytes that read back to the same notes and entries.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example collections and notes there.
#include <cstddef>
#include <cstdint>

#include "dialog/Note.h"
#include "dialog/NoteCollection.h"
#include "FuzzSupport.h"

namespace legacy_note_read {

void FillCollection(NoteCollection& notes) {
    Ptr<Note> first, second, third;
    notes.AddNote(&first);
    notes.AddNote(&second);
    notes.AddNote(&third);
    notes.RemoveNote(2);
    first->mName = "Pacing";
    Ptr<Note::Entry> entry = first->AddEntry();
    entry->mText = "too long";
    entry->mCategory = "plot";
    entry->mAuthor = "Mara";
    first->AddEntry()->mText = "cut the pause";
    third->AddEntry();
}

void WriteSeeds(const char* folder) {
    NoteCollection notes;
    FillCollection(notes);
    WriteSeedFile(folder, "two_notes", notes, 0);
    WriteSeedFile(folder, "two_notes_cut", notes, 120);
    NoteCollection empty;
    WriteSeedFile(folder, "empty", empty, 0);
    Note single = *notes.GetNote(1);
    WriteSeedFile(folder, "single_note", single, 0);
}

size_t EntryCount(const NoteCollection& notes) {
    size_t entries = 0;
    for (const auto& [id, note] : notes.mNotes) entries += static_cast<size_t>(note->mEntries.GetSize());
    return entries;
}

// Reads `object` from the input; when the read succeeds, writes it and reads the bytes back into `again`.
template <class T>
bool ReadAndRoundTrip(const uint8_t* data, size_t size, T& object, T& again) {
    MetaStream in;
    if (!AttachInput(in, "fuzz.note", data, size)) return false;
    if (SerializeObject(object, in) != eMetaOpResultSuccess) return false;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(object, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream back;
    Check(back.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Check(SerializeObject(again, back) == eMetaOpResultSuccess);
    return true;
}

}  // namespace legacy_note_read

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace legacy_note_read;
    StartOnce([] { StartStoredForms(); }, WriteSeeds);
    {
        NoteCollection notes, again;
        if (ReadAndRoundTrip(data, size, notes, again)) {
            Check(again.GetNumNotes() == notes.GetNumNotes());
            Check(again.miNextUniqueID == notes.miNextUniqueID);
            Check(EntryCount(again) == EntryCount(notes));
        } else {
            Check(notes.GetNumNotes() == 0);
        }
    }
    {
        Note note, again;
        if (ReadAndRoundTrip(data, size, note, again)) {
            Check(again.mEntries.GetSize() == note.mEntries.GetSize());
            Check(again.miNextUniqueID == note.miNextUniqueID);
        } else {
            Check(note.mEntries.GetSize() == 0);
        }
    }
    return 0;
}
