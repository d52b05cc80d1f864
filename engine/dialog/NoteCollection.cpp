#include "dialog/NoteCollection.h"

#include <new>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator() { *this = other; }

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
    if (this != &other) {
        Clear();
        for (const auto& [id, source] : other.mNotes) {
            if (!source) continue;
            auto* copy = new (std::nothrow) Note(*source);
            if (copy == nullptr) continue;
            mNotes[copy->miUniqueID] = Ptr<Note>(copy);
        }
    }
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

NoteCollection::~NoteCollection() { Clear(); }

MetaClassDescription* NoteCollection::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<NoteCollection>::GetMetaClassDescription();
}

int NoteCollection::AddNote(Ptr<Note>* out) {
    auto* note = new (std::nothrow) Note();
    if (note == nullptr) return 0;
    note->miUniqueID = GetNextUniqueID(true);
    mNotes[note->miUniqueID] = Ptr<Note>(note);
    if (out != nullptr) *out = Ptr<Note>(note);
    return note->miUniqueID;
}

bool NoteCollection::RemoveNote(int id) {
    auto at = mNotes.find(id);
    if (at == mNotes.end()) return false;
    delete at->second.get();
    mNotes.erase(at);
    return true;
}

Ptr<Note> NoteCollection::GetNote(int id) const {
    auto at = mNotes.find(id);
    return at != mNotes.end() ? at->second : Ptr<Note>();
}

void NoteCollection::GetNoteIDs(Set<int>& ids, bool clearFirst) const {
    if (clearFirst) ids.clear();
    for (const auto& [id, note] : mNotes) ids.insert(id);
}

bool NoteCollection::HasNoteEntryOfCategory(const String& category) const {
    const std::string_view wanted(category.data(), category.size());
    for (const auto& [id, note] : mNotes) {
        if (!note) continue;
        for (int i = 0; i < note->mEntries.GetSize(); ++i)
            if (note->mEntries[i] && note->mEntries[i]->mCategory.IsEquivalentTo(wanted)) return true;
    }
    return false;
}

void NoteCollection::Clear() {
    for (auto& [id, note] : mNotes) delete note.get();
    mNotes.clear();
    Reset();
}

namespace {

// The smallest stored note: next entry id, note id, name length, entry count.
constexpr uint64_t kMinStoredNoteBytes = 4 * 4;

}  // namespace

MetaOpResult NoteCollection::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    auto* notes = static_cast<NoteCollection*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (notes == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if (reading) notes->Clear();
    const MetaStream::ReadMark markBefore = stream->MarkRead();
    if (Meta::MetaOperation_SerializeAsync(obj, type, member, userData) != eMetaOpResultSuccess ||
        stream->ReadFailedSince(markBefore, "a note collection")) {
        if (reading) notes->Clear();
        return eMetaOpResultFailure;
    }
    int32_t count = reading ? 0 : notes->GetNumNotes();
    stream->serialize_int32(count);
    if (stream->ReadFailedSince(markBefore, "a note collection")) {
        if (reading) notes->Clear();
        return eMetaOpResultFailure;
    }
    if (reading && (count < 0 || static_cast<uint64_t>(count) * kMinStoredNoteBytes > stream->GetBytesLeftToRead())) {
        stream->Error(eMetaStreamError_Error, String("a note collection's note count exceeds the stream"));
        notes->Clear();
        return eMetaOpResultFailure;
    }
    const MetaClassDescription* noteType = MetaClassDescription_Typed<Note>::GetMetaClassDescription();
    bool ok = true;
    if (!reading) {
        for (auto& [id, note] : notes->mNotes) {
            if (!note) {
                stream->Error(eMetaStreamError_Error, String("a note collection holds an empty note"));
                ok = false;
                break;
            }
            ok = PerformMetaOperation(note.get(), noteType, nullptr, eMetaOpSerializeAsync,
                                      &Meta::MetaOperation_SerializeAsync, userData) == eMetaOpResultSuccess;
            if (!ok) break;
        }
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    const int32_t storedNext = notes->miNextUniqueID;
    for (int32_t i = 0; i < count && ok; ++i) {
        if (stream->GetBytesLeftToRead() < kMinStoredNoteBytes) {
            stream->Error(eMetaStreamError_Error, String("a note collection's notes run past the stream"));
            ok = false;
            break;
        }
        auto* note = new (std::nothrow) Note();
        if (note == nullptr) {
            ok = false;
            break;
        }
        ok = PerformMetaOperation(note, noteType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                  userData) == eMetaOpResultSuccess &&
             !stream->ReadFailedSince(markBefore, "a note collection");
        if (ok && notes->mNotes.find(note->miUniqueID) != notes->mNotes.end()) {
            stream->Error(eMetaStreamError_Error, String("a note collection stores the note id ") +
                                                      String(note->miUniqueID) + String(" twice"));
            ok = false;
        }
        if (!ok) {
            delete note;
            break;
        }
        notes->mNotes[note->miUniqueID] = Ptr<Note>(note);
    }
    if (!ok) {
        notes->Clear();
        return eMetaOpResultFailure;
    }
    notes->miNextUniqueID = storedNext;
    return eMetaOpResultSuccess;
}

void NoteCollection::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<NoteCollection>(d, {.mpTypedOps = MetaClassDescription_Typed<NoteCollection>::GetVirtualVTable()}, META_BASE_CLASS(NoteCollection, UID::Generator),
                                 META_MEMBER(NoteCollection, mNotes, eMemberFlagNotSerialized),
                                 MetaOp{eMetaOpSerializeAsync, &NoteCollection::MetaOperation_SerializeAsync});
}
