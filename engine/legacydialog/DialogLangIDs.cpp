// The editing tools' language-id services of a dialog resource: collecting, counting and cataloguing the
// ids its elements name (one resource, or every ".dlg" the resource finder knows), sharing and detaching
// the records, redirecting ids one way, collecting typed objects of the whole resource, and the
// tab-separated export of its lines.
#include "containers/Set.h"
#include "foundation/text/StringMask.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceFinder.h"

namespace {

void AppendDistinct(DArray<int>& ids, const DArray<int>& found) {
    for (int i = 0; i < found.GetSize(); ++i) {
        bool held = false;
        for (int j = 0; j < ids.GetSize() && !held; ++j) held = ids[j] == found[i];
        if (!held) ids.Push_Back(found[i]);
    }
}

// The proxies inside every element of the kind, in ascending id order.
template <class T>
void CollectProxies(DialogResource& resource, Meta::CollectTypedInfo& info) {
    info.mpWantedType = MetaClassDescription_Typed<LanguageResourceProxy>::GetMetaClassDescription();
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    for (auto& [id, element] : resource.GetResMap<T>())
        if (element)
            PerformMetaOperation(element.get(), type, nullptr, eMetaOpCollectTyped,
                                 &Meta::MetaOperation_CollectTyped, &info);
}

template <class F>
void ForEachKind(F f) {
    f.template operator()<DialogDialog>();
    f.template operator()<DialogBranch>();
    f.template operator()<DialogItem>();
    f.template operator()<DialogExchange>();
    f.template operator()<DialogLine>();
    f.template operator()<DialogText>();
}

// Every ".dlg" the resource finder names, in ascending name order, loaded; `step` gets the file name and
// the resource. A name whose resource cannot be had is skipped.
template <class F>
void ForEveryDialogResource(F step) {
    const char* extension =
        MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()->mpExtension;
    Set<String> names;
    const StringMask mask(String("*.") + String(extension != nullptr ? extension : "dlg"));
    ResourceFinder::GetResourceNames(names, &mask);
    for (const String& name : names) {
        const String file = name.FileName();
        Handle<DialogResource> handle;
        handle = ResourceAddress(file);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info == nullptr || handle.IsNotFound()) continue;
        info->EnsureIsLoaded();
        DialogResource* resource = handle.GetObject();
        if (resource != nullptr) step(file, *resource);
    }
}

}  // namespace

template <class T>
void DialogResource::FindLangDBIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
    DArray<int> found;
    for (auto& [id, element] : GetResMap<T>())
        if (element) element->GetLangIDs(found, linesOnly, recurse);
    AppendDistinct(ids, found);
}

void DialogResource::FindLangDBIDs(DArray<int>& ids, bool linesOnly) {
    ForEachKind([&]<class T>() { FindLangDBIDs<T>(ids, linesOnly, false); });
}

void DialogResource::FindAllLangDBIDs(DArray<int>& ids, bool linesOnly) {
    ForEveryDialogResource(
        [&](const String&, DialogResource& resource) { resource.FindLangDBIDs(ids, linesOnly); });
}

void DialogResource::CountLangDBIDs(DialogBase::LangIDCounts& counts) {
    ForEachKind([&]<class T>() {
        for (auto& [id, element] : GetResMap<T>())
            if (element) element->GetLangIDCounts(counts, false, false);
    });
}

void DialogResource::CountAllLangDBIDs(DialogBase::LangIDCounts& counts) {
    ForEveryDialogResource([&](const String&, DialogResource& resource) { resource.CountLangDBIDs(counts); });
}

void DialogResource::CatalogAllLangDBIDs(Map<String, DArray<int>>& catalogue, bool linesOnly) {
    ForEveryDialogResource([&](const String& file, DialogResource& resource) {
        DArray<int>& ids = catalogue[file];
        ids.Clear();
        resource.FindLangDBIDs(ids, linesOnly);
    });
}

bool DialogResource::ShareAllLanguageResources() {
    DArray<int> ids;
    FindLangDBIDs(ids, false);
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) return false;
    for (int i = 0; i < ids.GetSize(); ++i)
        if (LanguageResource* record = database->GetResource(ids[i])) record->SetShared(true);
    return true;
}

template <class T>
void DialogResource::DuplicateLanguageResources() {
    Meta::CollectTypedInfo info;
    CollectProxies<T>(*this, info);
    for (int i = 0; i < info.GetSize(); ++i) static_cast<LanguageResourceProxy*>(info[i])->DuplicateSelf();
}

void DialogResource::DuplicateAllLanguageResources() {
    ForEachKind([&]<class T>() { DuplicateLanguageResources<T>(); });
}

template <class T>
void DialogResource::SwapDBIDs(int fromID, int toID) {
    Meta::CollectTypedInfo info;
    CollectProxies<T>(*this, info);
    for (int i = 0; i < info.GetSize(); ++i) {
        auto* proxy = static_cast<LanguageResourceProxy*>(info[i]);
        if (proxy->mLangID == fromID) proxy->mLangID = toID;
    }
}

void DialogResource::SwapDBIDs(int fromID, int toID) {
    ForEachKind([&]<class T>() { SwapDBIDs<T>(fromID, toID); });
}

void DialogResource::CollectAllTyped(Meta::CollectTypedInfo& info) {
    PerformMetaOperation(this, MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription(), nullptr,
                         eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, &info);
    ForEachKind([&]<class T>() {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        for (auto& [id, element] : GetResMap<T>())
            if (element)
                PerformMetaOperation(element.get(), type, nullptr, eMetaOpCollectTyped,
                                     &Meta::MetaOperation_CollectTyped, &info);
    });
}

void DialogResource::GenerateTabbedContents(DCArray<String>& rows, Ptr<DialogUtils::TabbedOptions> options) {
    kSequence = kSequenceBegin;
    for (int d = 0; d < mDialogs.GetSize(); ++d) {
        Ptr<DialogDialog> dialog = Find<DialogDialog>(mDialogs[d]);
        if (!dialog) continue;
        for (int b = 0; b < dialog->mBranches.GetSize(); ++b) {
            Ptr<DialogBranch> branch = dialog->GetBranchAt(b);
            if (!branch) continue;
            for (int i = 0; i < branch->mEnterItems.GetSize(); ++i)
                GenerateTabbedItem(rows, branch->GetEnterItemAt(i), options);
            for (int i = 0; i < branch->mItems.GetSize(); ++i)
                GenerateTabbedItem(rows, branch->GetItemAt(i), options);
            for (int i = 0; i < branch->mExitItems.GetSize(); ++i)
                GenerateTabbedItem(rows, branch->GetExitItemAt(i), options);
        }
    }
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        GenerateTabbedItem(rows, Find<DialogItem>(mSoloItems[i]), options);
}

void DialogResource::GenerateTabbedItem(DCArray<String>& rows, Ptr<DialogItem> item,
                                        Ptr<DialogUtils::TabbedOptions> options) {
    if (!item) return;
    for (int e = 0; e < item->mExchanges.GetSize(); ++e) {
        Ptr<DialogExchange> exchange = item->GetExchangeAt(e);
        if (!exchange) continue;
        const int lines = exchange->GetNumLines();
        for (int l = 0; l < lines; ++l) {
            Ptr<DialogLine> line = exchange->GetLineAt(l);
            if (!line) continue;
            String row;
            line->ToTabbedText(row, kSequence, kSequencePad, options);
            if (row.empty()) continue;
            rows.Push_Back(row);
            kSequence += kSequenceIncrement;
        }
    }
}

String ReplaceOccurrence(String& text, const String& pattern, const String& replacement) {
    const std::string_view view(text.data(), text.size());
    const size_t at = view.find(std::string_view(pattern.data(), pattern.size()));
    if (at != std::string_view::npos) {
        const std::string result = std::string(view.substr(0, at)) +
                                   std::string(replacement.data(), replacement.size()) +
                                   std::string(view.substr(at + pattern.size()));
        text = String(result.data(), result.size());
    }
    return text;
}
