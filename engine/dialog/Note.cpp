#include "dialog/Note.h"

#include <new>

#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/AgentModules.h"
#include "stream/MetaStream.h"

// ---- Entry

MetaClassDescription* Note::Entry::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Note::Entry>::GetMetaClassDescription();
}

void Note::Entry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Note::Entry>(d, {.mpTypedOps = MetaClassDescription_Typed<Note::Entry>::GetVirtualVTable()}, META_BASE_CLASS(Note::Entry, UID::Owner), META_BASE_CLASS(Note::Entry, DlgObjIDOwner),
                              META_MEMBER(Note::Entry, mAuthor, 0), META_MEMBER(Note::Entry, mStamp, 0),
                              META_MEMBER(Note::Entry, mCategory, 0), META_MEMBER(Note::Entry, mText, 0));
}

// ---- Note

Note::Note(const Note& other) : UID::Generator(), UID::Owner() { *this = other; }

Note& Note::operator=(const Note& other) {
    if (this != &other) {
        Clear();
        mName = other.mName;
        for (int i = 0; i < other.mEntries.GetSize(); ++i) {
            const Entry* source = other.mEntries[i].get();
            if (source == nullptr) continue;
            auto* copy = new (std::nothrow) Entry(*source);
            if (copy == nullptr) continue;
            if (!mEntries.Push_Back(Ptr<Entry>(copy))) delete copy;
        }
    }
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

Note::~Note() { Clear(); }

void Note::Clear() {
    for (int i = 0; i < mEntries.GetSize(); ++i) delete mEntries[i].get();
    mEntries.Clear(0);
}

Ptr<Note::Entry> Note::AddEntry() {
    auto* entry = new (std::nothrow) Entry();
    if (entry == nullptr) return Ptr<Entry>();
    entry->mStamp.Stamp();
    entry->miUniqueID = GetNextUniqueID(true);
    entry->mDlgObjID.Generate();
    if (!mEntries.Push_Back(Ptr<Entry>(entry))) {
        delete entry;
        return Ptr<Entry>();
    }
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        if (const String* author = prefs->FindKeyValue<String>(Symbol(msUserNameKey))) entry->mAuthor = *author;
    }
    return Ptr<Entry>(entry);
}

void Note::DeleteEntry(int id) {
    for (int i = 0; i < mEntries.GetSize(); ++i) {
        Entry* entry = mEntries[i].get();
        if (entry == nullptr || entry->miUniqueID != id) continue;
        delete entry;
        mEntries.RemoveElement(i);
        return;
    }
}

Ptr<Note::Entry> Note::FindEntry(int id) const {
    for (int i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i] && mEntries[i]->miUniqueID == id) return mEntries[i];
    return Ptr<Entry>();
}

namespace {

// The layout of the core's "Rect" (left, top, right, bottom), whose description the preferences take.
struct StoredRect {
    int32_t left, top, right, bottom;
};

}  // namespace

void Note::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(Symbol(msUserNameKey), String());
    defaults.SetKeyValue(Symbol(msCurrentCategoryKey), String());
    defaults.SetKeyValue(Symbol(msFilterByCategoryKey), false);
    // The rectangle type belongs to the core, above this folder: found by its stored name, and left out in
    // a program that does not register it.
    const MetaClassDescription* rect = MetaClassDescription::FindMetaClassDescription(Symbol("Rect"));
    if (rect != nullptr && rect->mClassSize == sizeof(StoredRect)) {
        const StoredRect position{100, 100, 600, 450};
        defaults.SetKeyValueBlind(Symbol(msNoteEditorPosKey), &position, rect, true);
    }
    AgentModules::GenerateProps(location, String(kToolPrefsName), defaults);
}

MetaClassDescription* Note::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Note>::GetMetaClassDescription();
}

namespace {

// The smallest stored entry: id, dialog object id, three string lengths.
constexpr uint64_t kMinStoredEntryBytes = 4 + 8 + 3 * 4;

bool SerializeEntryCount(MetaStream& stream, int32_t& count) {
    const MetaStream::ReadMark markBefore = stream.MarkRead();
    stream.serialize_int32(count);
    if (stream.ReadFailedSince(markBefore, "a note's entry count")) return false;
    if (!stream.IsRead()) return true;
    if (count < 0 || static_cast<uint64_t>(count) * kMinStoredEntryBytes > stream.GetBytesLeftToRead()) {
        stream.Error(eMetaStreamError_Error, String("a note's entry count exceeds the stream"));
        return false;
    }
    return true;
}

}  // namespace

MetaOpResult Note::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* note = static_cast<Note*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (note == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if (reading) note->Clear();
    const MetaStream::ReadMark markAtStart = stream->MarkRead();
    if (Meta::MetaOperation_SerializeAsync(obj, type, member, userData) != eMetaOpResultSuccess ||
        stream->ReadFailedSince(markAtStart, "a note")) {
        if (reading) note->Clear();
        return eMetaOpResultFailure;
    }
    int32_t count = reading ? 0 : note->mEntries.GetSize();
    if (!SerializeEntryCount(*stream, count)) return eMetaOpResultFailure;
    const MetaClassDescription* entryType = MetaClassDescription_Typed<Entry>::GetMetaClassDescription();
    const int32_t storedNext = reading ? note->GetNextUniqueID(true) : 0;
    bool ok = true;
    const MetaStream::ReadMark markBefore = stream->MarkRead();
    for (int32_t i = 0; i < count && ok; ++i) {
        Entry* entry = nullptr;
        if (reading) {
            if (stream->GetBytesLeftToRead() < kMinStoredEntryBytes) {
                stream->Error(eMetaStreamError_Error, String("a note's entries run past the stream"));
                ok = false;
                break;
            }
            entry = new (std::nothrow) Entry();
            if (entry == nullptr || !note->mEntries.Push_Back(Ptr<Entry>(entry))) {
                delete entry;
                ok = false;
                break;
            }
            entry->miUniqueID = note->GetNextUniqueID(true);
        } else {
            entry = note->mEntries[i].get();
            if (entry == nullptr) {
                stream->Error(eMetaStreamError_Error, String("a note holds an empty entry"));
                ok = false;
                break;
            }
        }
        ok = PerformMetaOperation(entry, entryType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                  userData) == eMetaOpResultSuccess &&
             !stream->ReadFailedSince(markBefore, "a note");
    }
    if (reading) {
        note->miNextUniqueID = storedNext;
        if (!ok) note->Clear();
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void Note::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Note>(d, {.mpExtension = "note", .mpTypedOps = MetaClassDescription_Typed<Note>::GetVirtualVTable()}, META_BASE_CLASS(Note, UID::Generator), META_BASE_CLASS(Note, UID::Owner),
                       META_MEMBER(Note, mEntries, eMemberFlagNotSerialized), META_MEMBER(Note, mName, 0),
                       MetaOp{eMetaOpSerializeAsync, &Note::MetaOperation_SerializeAsync});
}
