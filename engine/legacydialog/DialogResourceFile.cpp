// The ".dlg" file: the resource's stored members, then six element counts, then per kind the ids and the
// bodies. Reading (74) checks every count against the bytes left and refuses a bad id before anything is
// kept; the clean-up, parent links and rule names follow in the second phase (75) on the main thread, so a
// load job touches no handle and no language database.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "gamelogic/Rule.h"
#include "legacydialog/DialogResource.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

constexpr uint32_t kStoredIdBytes = 4;

bool StreamFailed(MetaStream& stream, const MetaStream::ReadMark& markBefore) {
    return stream.ReadFailedSince(markBefore, "a dialog resource");
}

template <class T>
MetaOpResult SerializeElement(T* element, void* stream) {
    return PerformMetaOperation(const_cast<void*>(element->GetMetaClassObjPointer()),
                                element->GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, stream);
}

template <class T>
bool WriteBlock(DialogResource& resource, MetaStream& stream) {
    auto& map = resource.GetResMap<T>();
    for (auto& [id, element] : map) {
        int32_t stored = id;
        stream.serialize_int32(stored);
    }
    for (auto& [id, element] : map) {
        if (!element) return false;
        if constexpr (std::is_same_v<T, DialogLine>) {
            // A line's rule is not kept: it is emptied, in memory too, before the line is written.
            if ((element->mFlags.mFlags & DialogBase::kHasRuleFlag) != 0) element->GetRule()->Clear();
        }
        if (SerializeElement(element.get(), &stream) != eMetaOpResultSuccess) return false;
    }
    return true;
}

// Reads one block of `count` elements into the resource's map of T. False, with a stream error, when the
// ids cannot fit in what is left, when an id is below 1 or stored twice, or when a body fails; what was
// read of the block is then freed or in the map (the caller empties the maps).
template <class T>
bool ReadBlock(DialogResource& resource, MetaStream& stream, int32_t count, const MetaStream::ReadMark& markBefore) {
    if (count <= 0) return true;
    if (static_cast<uint64_t>(count) * kStoredIdBytes > stream.GetBytesLeftToRead()) {
        stream.Error(eMetaStreamError_Error, String("a dialog resource's element count exceeds the stream"));
        return false;
    }
    auto& map = resource.GetResMap<T>();
    DArray<int> ids;
    if (!ids.Reserve(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        stream.serialize_int32(id);
        if (StreamFailed(stream, markBefore)) return false;
        if (id < 1 || map.find(id) != map.end()) {
            stream.Error(eMetaStreamError_Error,
                         String("a dialog resource stores an element id below 1 or twice"));
            return false;
        }
        // The map reserves the id now so that a second copy later in the block is seen.
        map[id] = Ptr<T>();
        ids.Push_Back(id);
    }
    for (int32_t i = 0; i < count; ++i) {
        T* element = new T();
        element->mpResource = Ptr<DialogResource>(&resource);
        map[ids[i]] = Ptr<T>(element);
        if (SerializeElement(element, &stream) != eMetaOpResultSuccess ||
            StreamFailed(stream, markBefore)) {
            if (!StreamFailed(stream, markBefore))
                stream.Error(eMetaStreamError_Error, String("a dialog resource's element failed to read"));
            return false;
        }
    }
    return true;
}

int32_t ClampCounter(int32_t counter) {
    return counter < 1 ? 1 : counter;
}

template <class T>
void NameRules(DialogResource& resource) {
    for (auto& [id, element] : resource.GetResMap<T>())
        if (element && (element->mFlags.mFlags & DialogBase::kHasRuleFlag) != 0) element->SetRuleName();
}

void NameAllRules(DialogResource& resource) {
    NameRules<DialogDialog>(resource);
    NameRules<DialogBranch>(resource);
    NameRules<DialogItem>(resource);
    NameRules<DialogExchange>(resource);
    NameRules<DialogLine>(resource);
    NameRules<DialogText>(resource);
}

template <class T>
void SerializeMainAll(DialogResource& resource, void* stream) {
    for (auto& [id, element] : resource.GetResMap<T>())
        if (element)
            PerformMetaOperation(const_cast<void*>(element->GetMetaClassObjPointer()),
                                 element->GetMetaClassDescription(), nullptr, eMetaOpSerializeMain,
                                 &Meta::MetaOperation_SerializeMain, stream);
}

// Empties every map of a resource whose read failed; entries reserved for ids hold no element.
template <class T>
void DropEmpty(DialogResource& resource) {
    auto& map = resource.GetResMap<T>();
    for (auto at = map.begin(); at != map.end();) at = at->second ? std::next(at) : map.erase(at);
}

void FreeEverything(DialogResource& resource) {
    DropEmpty<DialogDialog>(resource);
    DropEmpty<DialogBranch>(resource);
    DropEmpty<DialogItem>(resource);
    DropEmpty<DialogExchange>(resource);
    DropEmpty<DialogLine>(resource);
    DropEmpty<DialogText>(resource);
    resource.CleanUp();
}

}  // namespace

MetaOpResult DialogResource::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member,
                                                          void* userData) {
    auto* resource = static_cast<DialogResource*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (resource == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const MetaStream::ReadMark markBefore = stream->MarkRead();
    const bool reading = stream->IsRead();
    // A read replaces whatever the resource held.
    if (reading) resource->CleanUp();
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    int32_t counts[6] = {
        static_cast<int32_t>(resource->mResDialogs.size()),
        static_cast<int32_t>(resource->mResBranches.size()),
        static_cast<int32_t>(resource->mResItems.size()),
        static_cast<int32_t>(resource->mResExchanges.size()),
        static_cast<int32_t>(resource->mResLines.size()),
        static_cast<int32_t>(resource->mResTexts.size()),
    };
    for (int32_t& count : counts) stream->serialize_int32(count);
    if (StreamFailed(*stream, markBefore)) return eMetaOpResultFailure;
    if (!reading) {
        const bool ok =
            WriteBlock<DialogDialog>(*resource, *stream) && WriteBlock<DialogBranch>(*resource, *stream) &&
            WriteBlock<DialogItem>(*resource, *stream) && WriteBlock<DialogExchange>(*resource, *stream) &&
            WriteBlock<DialogLine>(*resource, *stream) && WriteBlock<DialogText>(*resource, *stream);
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    for (int32_t* counter : {&resource->miNextDialogID, &resource->miNextBranchID, &resource->miNextItemID,
                             &resource->miNextExchangeID, &resource->miNextLineID, &resource->miNextTextID,
                             &resource->miNextChoreID})
        *counter = ClampCounter(*counter);
    const bool ok = ReadBlock<DialogDialog>(*resource, *stream, counts[0], markBefore) &&
                    ReadBlock<DialogBranch>(*resource, *stream, counts[1], markBefore) &&
                    ReadBlock<DialogItem>(*resource, *stream, counts[2], markBefore) &&
                    ReadBlock<DialogExchange>(*resource, *stream, counts[3], markBefore) &&
                    ReadBlock<DialogLine>(*resource, *stream, counts[4], markBefore) &&
                    ReadBlock<DialogText>(*resource, *stream, counts[5], markBefore);
    if (!ok) {
        FreeEverything(*resource);
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult DialogResource::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member,
                                                         void* userData) {
    auto* resource = static_cast<DialogResource*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    (void)Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    if (resource == nullptr || stream == nullptr || !stream->IsRead()) return eMetaOpResultSuccess;
    SerializeMainAll<DialogDialog>(*resource, userData);
    SerializeMainAll<DialogBranch>(*resource, userData);
    SerializeMainAll<DialogItem>(*resource, userData);
    SerializeMainAll<DialogExchange>(*resource, userData);
    SerializeMainAll<DialogLine>(*resource, userData);
    SerializeMainAll<DialogText>(*resource, userData);
    resource->FinishLoad();
    return eMetaOpResultSuccess;
}

void DialogResource::FinishLoad() {
    RemoveUnusedElems(nullptr);
    for (int i = 0; i < mDialogs.GetSize(); ++i)
        if (Ptr<DialogDialog> dialog = Find<DialogDialog>(mDialogs[i])) dialog->SetupChildren();
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        if (Ptr<DialogItem> item = Find<DialogItem>(mSoloItems[i])) item->SetupChildren();
    NameAllRules(*this);
}

MetaOpResult DialogResource::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void* userData) {
    auto* resource = static_cast<DialogResource*>(obj);
    auto* name = static_cast<const String*>(userData);
    if (resource == nullptr || name == nullptr) return eMetaOpResultFailure;
    resource->mObjectName = *name;
    // The rules are named after the resource: a new name names them again.
    NameAllRules(*resource);
    return eMetaOpResultSuccess;
}

MetaOpResult DialogResource::MetaOperation_OpenEditor(void*, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

// ---- The clean-up

namespace {

bool Reporting(const DCArray<String>* reports) {
    return reports != nullptr || ConsoleBase::pgCon != nullptr;
}

void Report(DCArray<String>* reports, const String& text) {
    if (reports != nullptr) reports->Push_Back(text);
    if (ConsoleBase::pgCon == nullptr) return;
    ConsoleBase::SetTags(0, "Dialog System");
    Console_Printf("%s\n", text.c_str());
}

// The ids some element of the parent map lists, in one pass over the parents' lists.
template <class T>
void AddListed(const Ptr<T>& parent, DArray<int>& listed) {
    if (!parent) return;
    auto add = [&](const DArray<int>& list) {
        for (int i = 0; i < list.GetSize(); ++i) listed.Push_Back(list[i]);
    };
    if constexpr (std::is_same_v<T, DialogDialog>) {
        add(parent->mBranches);
    } else if constexpr (std::is_same_v<T, DialogBranch>) {
        add(parent->mItems);
        add(parent->mEnterItems);
        add(parent->mExitItems);
    } else if constexpr (std::is_same_v<T, DialogItem>) {
        add(parent->mExchanges);
    } else {
        static_assert(std::is_same_v<T, DialogExchange>, "not a parent kind");
        for (int i = 0; i < parent->mElems.GetSize(); ++i)
            if (parent->mElems[i].mType == DialogExchange::eExchangeLine)
                listed.Push_Back(parent->mElems[i].mID);
    }
}

// The keys of the map (ascending) that the sorted list does not hold, in one walk over both.
template <class T>
DArray<int> KeysNotIn(DialogResource& resource, DArray<int>& listed) {
    std::sort(listed.GetData(), listed.GetData() + listed.GetSize());
    DArray<int> ids;
    int at = 0;
    for (const auto& [id, element] : resource.GetResMap<T>()) {
        while (at < listed.GetSize() && listed[at] < id) ++at;
        if (at >= listed.GetSize() || listed[at] != id) ids.Push_Back(id);
    }
    return ids;
}

template <class Child, class Parent>
DArray<int> Unlisted(DialogResource& resource, const DArray<int>* keep) {
    DArray<int> listed;
    for (const auto& [id, parent] : resource.GetResMap<Parent>()) AddListed(parent, listed);
    if (keep != nullptr)
        for (int i = 0; i < keep->GetSize(); ++i) listed.Push_Back((*keep)[i]);
    return KeysNotIn<Child>(resource, listed);
}

template <class T>
DArray<int> NotInList(DialogResource& resource, const DArray<int>& list) {
    DArray<int> listed = list;
    return KeysNotIn<T>(resource, listed);
}

}  // namespace

String DialogResource::UnusedReport(int kind, int id) {
    String text = String("dialog resource ") + mObjectName + String(": removing the unused ");
    auto named = [&](const char* what, const String& name) {
        text = text + String(what) + String(" ") + String(id) + String(" \"") + name + String("\"");
    };
    switch (kind) {
        case 4:
            named("dialog", Find<DialogDialog>(id) ? Find<DialogDialog>(id)->mName : String());
            break;
        case 3:
            named("branch", Find<DialogBranch>(id) ? Find<DialogBranch>(id)->mName : String());
            break;
        case 2:
            named("item", Find<DialogItem>(id) ? Find<DialogItem>(id)->mName : String());
            break;
        case 1:
            text = text + String("exchange ") + String(id);
            break;
        case 0:
            named("line",
                  Find<DialogLine>(id) ? Find<DialogLine>(id)->mLangResProxy.GetText(true) : String());
            break;
        default:
            named("text", Find<DialogText>(id) ? Find<DialogText>(id)->mName : String());
            break;
    }
    return text;
}

void DialogResource::RemoveUnusedElems(DCArray<String>* reports) {
    const DArray<int> dialogs = NotInList<DialogDialog>(*this, mDialogs);
    for (int i = 0; i < dialogs.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(4, dialogs[i]));
        RemoveResDialog(dialogs[i]);
    }
    const DArray<int> branches = Unlisted<DialogBranch, DialogDialog>(*this, nullptr);
    for (int i = 0; i < branches.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(3, branches[i]));
        RemoveResBranch(branches[i]);
    }
    const DArray<int> solo = mSoloItems;
    const DArray<int> items = Unlisted<DialogItem, DialogBranch>(*this, &solo);
    for (int i = 0; i < items.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(2, items[i]));
        RemoveResItem(items[i]);
    }
    const DArray<int> exchanges = Unlisted<DialogExchange, DialogItem>(*this, nullptr);
    for (int i = 0; i < exchanges.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(1, exchanges[i]));
        RemoveResExchange(exchanges[i]);
    }
    const DArray<int> lines = Unlisted<DialogLine, DialogExchange>(*this, nullptr);
    for (int i = 0; i < lines.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(0, lines[i]));
        RemoveResLine(lines[i]);
    }
    const DArray<int> texts = NotInList<DialogText>(*this, mTexts);
    for (int i = 0; i < texts.GetSize(); ++i) {
        if (Reporting(reports)) Report(reports, UnusedReport(5, texts[i]));
        RemoveResText(texts[i]);
    }
}

template <class T>
int DialogResource::CountOccurrencesOfIDIn(int langID) {
    DialogBase::LangIDCounts counts;
    for (auto& [id, element] : GetResMap<T>())
        if (element) element->GetLangIDCounts(counts, false, false);
    auto at = counts.find(langID);
    return at != counts.end() ? at->second : 0;
}

int DialogResource::CountOccurrencesOfID(int langID) {
    return CountOccurrencesOfIDIn<DialogDialog>(langID) + CountOccurrencesOfIDIn<DialogBranch>(langID) +
           CountOccurrencesOfIDIn<DialogItem>(langID) + CountOccurrencesOfIDIn<DialogExchange>(langID) +
           CountOccurrencesOfIDIn<DialogLine>(langID) + CountOccurrencesOfIDIn<DialogText>(langID);
}
