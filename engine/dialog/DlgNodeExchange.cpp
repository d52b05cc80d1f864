#include "dialog/DlgNodeExchange.h"

#include "dialog/DlgNodeChore.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

DLG_NODE_KIND_DEFINE(DlgNodeExchange, Exchange, "Exchange", DlgConstants::eNodeExchange, 0x51)

VH_STATIC_GROUP(24) Map<String, String> DlgNodeExchange::msAgentRemapMap;

DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mhChore(other.mhChore), mEntries(other.mEntries), mPriority(other.mPriority) {
    if (other.mpNotes != nullptr) mpNotes = new (std::nothrow) NoteCollection(*other.mpNotes);
    if (other.mpLines != nullptr) mpLines = new (std::nothrow) DlgLineCollection(*other.mpLines);
    // A collection that could not be copied is absent in the copy, and so is its bit.
    if (mpNotes == nullptr) mFlags.mFlags &= ~kHasNotes;
    if (mpLines == nullptr) mFlags.mFlags &= ~kHasLines;
}

DlgNodeExchange::~DlgNodeExchange() {
    ClearNoteCollection(true);
    ClearLineCollection(true);
}

int DlgNodeExchange::GetEntryIDs(EntryType type, DCArray<int>& ids) const {
    int appended = 0;
    for (int i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mType != type) continue;
        ids.Push_Back(mEntries[i].mID);
        ++appended;
    }
    return appended;
}

DlgLineCollection* DlgNodeExchange::GetLineCollection() {
    if (mpLines == nullptr) {
        mpLines = new (std::nothrow) DlgLineCollection();
        if (mpLines != nullptr) mFlags.mFlags |= kHasLines;
    }
    return mpLines;
}

DlgLine* DlgNodeExchange::GetLine(int id) {
    DlgLineCollection* lines = GetLineCollection();
    return lines != nullptr ? lines->GetLine(id) : nullptr;
}

const DlgLine* DlgNodeExchange::GetLine(int id) const { return mpLines != nullptr ? mpLines->GetLine(id) : nullptr; }

NoteCollection* DlgNodeExchange::GetNoteCollection() {
    if (mpNotes == nullptr) {
        mpNotes = new (std::nothrow) NoteCollection();
        if (mpNotes != nullptr) mFlags.mFlags |= kHasNotes;
    }
    return mpNotes;
}

Note* DlgNodeExchange::GetNote(int id) {
    NoteCollection* notes = GetNoteCollection();
    return notes != nullptr ? notes->GetNote(id).get() : nullptr;
}

Note* DlgNodeExchange::GetNote(int id) const { return mpNotes != nullptr ? mpNotes->GetNote(id).get() : nullptr; }

void DlgNodeExchange::GetFirstLine(String& text) const {
    for (int i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mType != eLine) continue;
        if (const DlgLine* line = GetLine(mEntries[i].mID)) {
            text = line->mLangResProxy.GetText(true, false);
            return;
        }
    }
}

void DlgNodeExchange::CleanupEntries() {
    // The const lookups: cleaning never makes a collection.
    const DlgNodeExchange& self = *this;
    int kept = 0;
    for (int i = 0; i < mEntries.GetSize(); ++i) {
        const Entry& entry = mEntries[i];
        const bool missing = (entry.mType == eLine && self.GetLine(entry.mID) == nullptr) ||
                             (entry.mType == eNote && self.GetNote(entry.mID) == nullptr);
        if (missing) continue;
        if (kept != i) mEntries[kept] = entry;
        ++kept;
    }
    mEntries.Clear(kept);
}

void DlgNodeExchange::ClearLineCollection(bool destroy) {
    if (mpLines != nullptr) {
        if (destroy) {
            delete mpLines;
            mpLines = nullptr;
        } else {
            mpLines->Clear();
        }
    }
    CleanupEntries();
    if (destroy) mFlags.mFlags &= ~kHasLines;
}

void DlgNodeExchange::ClearNoteCollection(bool destroy) {
    if (mpNotes != nullptr) {
        if (destroy) {
            delete mpNotes;
            mpNotes = nullptr;
        } else {
            mpNotes->Clear();
        }
    }
    CleanupEntries();
    if (destroy) mFlags.mFlags &= ~kHasNotes;
}

void DlgNodeExchange::SetAgentRemap(Map<String, String>& map) {
    if (&map != &msAgentRemapMap) msAgentRemapMap = map;
}

void DlgNodeExchange::DropEmptyCollections() {
    if (mpNotes != nullptr && mpNotes->GetNumNotes() == 0) ClearNoteCollection(true);
    if (mpLines != nullptr && mpLines->mLines.empty()) ClearLineCollection(true);
}

MetaOpResult DlgNodeExchange::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                           const MetaMemberDescription* member, void* userData) {
    auto* node = static_cast<DlgNodeExchange*>(obj);
    if (node == nullptr || userData == nullptr) return eMetaOpResultFailure;
    node->DropEmptyCollections();
    MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    if ((node->mFlags.mFlags & kHasNotes) != 0) {
        NoteCollection* notes = node->GetNoteCollection();
        if (notes == nullptr) return eMetaOpResultOutOfMemory;
        result = PerformMetaOperation(notes, MetaClassDescription_Typed<NoteCollection>::GetMetaClassDescription(),
                                      nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
        if (result != eMetaOpResultSuccess) return result;
    }
    if ((node->mFlags.mFlags & kHasLines) == 0) return eMetaOpResultSuccess;
    DlgLineCollection* lines = node->GetLineCollection();
    if (lines == nullptr) return eMetaOpResultOutOfMemory;
    return PerformMetaOperation(lines, MetaClassDescription_Typed<DlgLineCollection>::GetMetaClassDescription(),
                                nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
}

MetaOpResult DlgNodeExchange::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* node = static_cast<DlgNodeExchange*>(obj);
    if (node == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    if (node->mpNotes != nullptr)
        PerformMetaOperation(node->mpNotes, MetaClassDescription_Typed<NoteCollection>::GetMetaClassDescription(),
                             nullptr, eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
    if (node->mpLines != nullptr)
        PerformMetaOperation(node->mpLines, MetaClassDescription_Typed<DlgLineCollection>::GetMetaClassDescription(),
                             nullptr, eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult DlgNodeExchange::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                      const MetaMemberDescription*, void* userData) {
    if (obj != nullptr) DlgNodeChore::PreloadChoreHandle(static_cast<DlgNodeExchange*>(obj)->mhChore, userData);
    return eMetaOpResultSuccess;
}

void DlgNodeExchange::Entry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Entry>(d, {}, META_MEMBER(Entry, mID, 0), META_MEMBER(Entry, mType, 0x40), MetaValue{"eLine", eLine},
                        MetaValue{"eNote", eNote});
}

void DlgNodeExchange::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeExchange>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeExchange>::GetVirtualVTable()},
        META_MEMBER(DlgNodeExchange, mPriority, 0), META_MEMBER(DlgNodeExchange, mhChore, 0),
        META_BASE_CLASS(DlgNodeExchange, DlgNode), META_MEMBER(DlgNodeExchange, mEntries, 0x20),
        MetaOp{eMetaOpSerializeAsync, &DlgNodeExchange::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpCollectTyped, &DlgNodeExchange::MetaOperation_CollectTyped},
        MetaOp{eMetaOpPreloadDependantResources, &DlgNodeExchange::MetaOperation_PreloadDependantResources});
}
