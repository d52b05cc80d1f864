// Dialogs, branches, items and exchanges: the child lists of the three parent kinds and the exchange's
// elements. A child list holds ids of the resource's map of the child kind; every walk resolves them one by
// one and skips ids the map does not hold.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "chore/Chore.h"
#include "gamelogic/Rule.h"
#include "legacydialog/DialogResource.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/address/ResourceAddress.h"
#include "stream/MetaStream.h"

namespace {

bool LdSameName(const String& a, const String& b) {
    return a.IsEquivalentTo_BackCompat_DoNotUse(std::string_view(b.data(), b.size()));
}

template <class T>
Ptr<T> LdResolve(const Ptr<DialogResource>& resource, int id) {
    if (!resource) return Ptr<T>();
    auto& map = resource->GetResMap<T>();
    auto at = map.find(id);
    return at != map.end() ? at->second : Ptr<T>();
}

bool LdInRange(const DArray<int>& list, int position) {
    return position >= 0 && position < list.GetSize();
}

template <class E>
void LdEraseAt(DArray<E>& list, int position) {
    DArray<E> kept;
    for (int i = 0; i < list.GetSize(); ++i)
        if (i != position) kept.Push_Back(list[i]);
    list = kept;
}

int LdIndexOf(const DArray<int>& list, int id) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return i;
    return -1;
}

// The first position whose id resolves to this very object; -1 when none.
template <class T>
int PositionOf(const Ptr<DialogResource>& resource, const DArray<int>& list, const T* element) {
    if (element == nullptr) return -1;
    for (int i = 0; i < list.GetSize(); ++i)
        if (LdResolve<T>(resource, list[i]).get() == element) return i;
    return -1;
}

bool SwapNeighbour(DArray<int>& list, int i, DialogBase::ShiftDir dir) {
    if (i < 0) return false;
    const int j = dir == DialogBase::eShiftDown ? i + 1 : i - 1;
    if (j < 0 || j >= list.GetSize()) return false;
    const int id = list[i];
    list[i] = list[j];
    list[j] = id;
    return true;
}

// Takes the ids off the list one at a time, last first, each before its element leaves the resource.
template <class T>
void RemoveEveryChild(const Ptr<DialogResource>& resource, DArray<int>& list) {
    while (list.GetSize() > 0) {
        const int id = list[list.GetSize() - 1];
        LdEraseAt(list, list.GetSize() - 1);
        if (resource) resource->RemoveBasic<T>(id);
    }
}

// The child's id leaves the list before the child leaves the resource (an item also leaves the solo list).
template <class T>
void RemoveChildAt(const Ptr<DialogResource>& resource, DArray<int>& list, int position) {
    if (!LdInRange(list, position)) return;
    const int id = list[position];
    LdEraseAt(list, position);
    if (!resource) return;
    if constexpr (std::is_same_v<T, DialogItem>)
        resource->RemoveResItem(id);
    else
        resource->RemoveBasic<T>(id);
}

// Clones every child of `from` (resolved in its own resource) into `to`'s list, each clone's parent `uid`.
template <class T>
void CloneChildren(const Ptr<DialogResource>& fromResource, const DArray<int>& from,
                   const Ptr<DialogResource>& toResource, DArray<int>& to, uint32_t uid) {
    if (!toResource) return;
    const DArray<int> ids = from;  // the source may be in the same resource and list
    for (int i = 0; i < ids.GetSize(); ++i) {
        Ptr<T> source = LdResolve<T>(fromResource, ids[i]);
        if (!source) continue;
        Ptr<T> clone;
        const int id = toResource->CloneRes<T>(source, &clone);
        if (id < 0 || !clone) continue;
        to.Push_Back(id);
        clone->mParentUID = uid;
    }
}

template <class T>
void ChildLangIDs(const Ptr<DialogResource>& resource, const DArray<int>& list, DArray<int>& ids,
                  bool linesOnly) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<T> child = LdResolve<T>(resource, list[i])) child->GetLangIDs(ids, linesOnly, true);
}

template <class T>
void ChildLangIDCounts(const Ptr<DialogResource>& resource, const DArray<int>& list,
                       DialogBase::LangIDCounts& counts, bool linesOnly) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<T> child = LdResolve<T>(resource, list[i])) child->GetLangIDCounts(counts, linesOnly, true);
}

template <class T>
bool ChildrenUnique(const Ptr<DialogResource>& resource, const DArray<int>& list) {
    bool all = true;
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<T> child = LdResolve<T>(resource, list[i])) all = child->EnsureHasUniqueIDs() && all;
    return all;
}

template <class T>
void SetupChildList(const Ptr<DialogResource>& resource, const DArray<int>& list, uint32_t uid) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (Ptr<T> child = LdResolve<T>(resource, list[i])) {
            child->mParentUID = uid;
            child->SetupChildren();
        }
    }
}

template <class T>
void CollectChildren(const Ptr<DialogResource>& resource, const DArray<int>& list, void* info) {
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<T> child = LdResolve<T>(resource, list[i]))
            PerformMetaOperation(child.get(), type, nullptr, eMetaOpCollectTyped,
                                 &Meta::MetaOperation_CollectTyped, info);
}

bool CollectsChildren(void* info) {
    return info != nullptr && (static_cast<Meta::CollectTypedInfo*>(info)->mFlags & 1) != 0;
}

MetaOpResult LdAddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

template <class T>
int LdKeyOf(const Ptr<DialogResource>& resource, const T* element) {
    if (!resource) return 0;
    for (const auto& [id, held] : resource->GetResMap<T>())
        if (held.get() == element) return id;
    return 0;
}

}  // namespace

// ---- Dialogs

DialogDialog::DialogDialog(Ptr<DialogResource> resource) : DialogBase(resource) {
    mDialogElemType = ElemType();
    if (Ptr<DialogBranch> start = AddBranch()) start->mName = "START";
    Initialize();
}

DialogDialog::DialogDialog(Ptr<DialogResource> resource, const String& name) : DialogBase(resource) {
    mName = name;
    mDialogElemType = ElemType();
    if (Ptr<DialogBranch> start = AddBranch()) start->mName = "START";
    Initialize();
}

void DialogDialog::CopyOtherDialog(const DialogDialog& other) {
    if (&other == this) return;
    RemoveAll();
    CopyOtherElem(other);
    mName = other.mName;
    CloneChildren<DialogBranch>(other.mpResource, other.mBranches, mpResource, mBranches, mUID);
}

Ptr<DialogBranch> DialogDialog::AddBranch() {
    if (!mpResource) return Ptr<DialogBranch>();
    DCArray<Ptr<DialogBranch>> children;
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (Ptr<DialogBranch> b = LdResolve<DialogBranch>(mpResource, mBranches[i])) children.Push_Back(b);
    String name;
    DialogUtils::FindUnusedName(children, String("branch "), name);
    Ptr<DialogBranch> branch;
    const int id = mpResource->AddRes<DialogBranch>(&branch);
    branch->mName = name;
    branch->mParentUID = mUID;
    mBranches.Push_Back(id);
    return branch;
}

Ptr<DialogBranch> DialogDialog::CopyAndAddBranch(Ptr<DialogBranch> source, const String&) {
    if (!source || !mpResource) return Ptr<DialogBranch>();
    String name = source->mName;
    for (int n = 1; GetBranch(name); ++n) name = source->mName + String(n);
    Ptr<DialogBranch> branch = AddBranch();
    branch->CopyOtherBranch(*source);
    branch->mName = name;
    return branch;
}

Ptr<DialogBranch> DialogDialog::GetBranch(const String& name) {
    for (int i = 0; i < mBranches.GetSize(); ++i) {
        Ptr<DialogBranch> branch = LdResolve<DialogBranch>(mpResource, mBranches[i]);
        if (branch && LdSameName(branch->mName, name)) return branch;
    }
    return Ptr<DialogBranch>();
}

Ptr<DialogBranch> DialogDialog::GetBranchAt(int position) {
    return LdInRange(mBranches, position) ? LdResolve<DialogBranch>(mpResource, mBranches[position])
                                          : Ptr<DialogBranch>();
}

int DialogDialog::GetBranchIndex(Ptr<DialogBranch> branch) {
    return PositionOf(mpResource, mBranches, branch.get());
}

bool DialogDialog::HasElemWithID(int id) const {
    return LdIndexOf(mBranches, id) >= 0;
}

bool DialogDialog::ShiftBranch(Ptr<DialogBranch> branch, ShiftDir dir) {
    return SwapNeighbour(mBranches, GetBranchIndex(branch), dir);
}

void DialogDialog::RemoveBranch(int position) {
    RemoveChildAt<DialogBranch>(mpResource, mBranches, position);
}

bool DialogDialog::RemoveBranch(Ptr<DialogBranch> branch) {
    const int i = GetBranchIndex(branch);
    if (i < 0) return false;
    RemoveBranch(i);
    return true;
}

bool DialogDialog::RemoveLastBranch() {
    if (mBranches.GetSize() == 0) return false;
    RemoveBranch(mBranches.GetSize() - 1);
    return true;
}

void DialogDialog::RemoveAll() {
    RemoveEveryChild<DialogBranch>(mpResource, mBranches);
}

void DialogDialog::GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
    if (recurse) ChildLangIDs<DialogBranch>(mpResource, mBranches, ids, linesOnly);
}

void DialogDialog::GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) {
    if (recurse) ChildLangIDCounts<DialogBranch>(mpResource, mBranches, counts, linesOnly);
}

bool DialogDialog::EnsureHasUniqueIDs() {
    const bool own = DialogBase::EnsureHasUniqueIDs();
    return ChildrenUnique<DialogBranch>(mpResource, mBranches) && own;
}

bool DialogDialog::ShiftSubElem(int id, ShiftDir dir) {
    if (!HasElemWithID(id) || !mpResource) return false;
    (void)ShiftBranch(LdResolve<DialogBranch>(mpResource, id), dir);
    return true;
}

int DialogDialog::ToResourceID() {
    return LdKeyOf<DialogDialog>(mpResource, this);
}

void DialogDialog::SetupChildren() const {
    SetupChildList<DialogBranch>(mpResource, mBranches, mUID);
}

MetaOpResult DialogDialog::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    (void)Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    auto* dialog = static_cast<DialogDialog*>(obj);
    if (dialog != nullptr && CollectsChildren(userData))
        CollectChildren<DialogBranch>(dialog->mpResource, dialog->mBranches, userData);
    return eMetaOpResultSuccess;
}

MetaClassDescription* DialogDialog::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogDialog>::GetMetaClassDescription();
}

void DialogDialog::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogDialog>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogDialog>::GetVirtualVTable()},
        META_BASE_CLASS(DialogDialog, DialogBase),
        META_MEMBER(DialogDialog, mName, 0),
        META_MEMBER(DialogDialog, mBranches, 0),
        MetaOp{eMetaOpAddToPanel, &LdAddToPanel},
        MetaOp{eMetaOpCollectTyped, &DialogDialog::MetaOperation_CollectTyped});
    // clang-format on
}

// ---- Branches

namespace {

bool PersistPreference() {
    bool persist = true;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        bool value = true;
        if (prefs->GetKeyValue<bool>(Symbol(DialogResource::msBranchBGChorePersistDefKey), value,
                                     PropertySet::eSearchParents))
            persist = value;
    }
    return persist;
}

}  // namespace

DialogBranch::DialogBranch(Ptr<DialogResource> resource) : DialogBase(resource) {
    mPersistBGChore = PersistPreference();
    mDialogElemType = ElemType();
    Initialize();
}

DialogBranch::DialogBranch(Ptr<DialogResource> resource, const String& name) : DialogBranch(resource) {
    mName = name;
}

void DialogBranch::CopyOtherBranch(const DialogBranch& other) {
    if (&other == this) return;
    RemoveAll();
    CopyOtherElem(other);
    mName = other.mName;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mPersistBGChore = other.mPersistBGChore;
    CloneChildren<DialogItem>(other.mpResource, other.mEnterItems, mpResource, mEnterItems, mUID);
    CloneChildren<DialogItem>(other.mpResource, other.mExitItems, mpResource, mExitItems, mUID);
    CloneChildren<DialogItem>(other.mpResource, other.mItems, mpResource, mItems, mUID);
}

Ptr<DialogItem> DialogBranch::AddNewGeneralItem(DArray<int>& list, const String& base) {
    if (!mpResource) return Ptr<DialogItem>();
    DCArray<Ptr<DialogItem>> children;
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<DialogItem> item = LdResolve<DialogItem>(mpResource, list[i])) children.Push_Back(item);
    String name;
    DialogUtils::FindUnusedName(children, base, name);
    Ptr<DialogItem> item;
    const int id = mpResource->AddRes<DialogItem>(&item);
    item->mName = name;
    item->mParentUID = mUID;
    list.Push_Back(id);
    return item;
}

Ptr<DialogItem> DialogBranch::GetGeneralItemAt(DArray<int>& list, int position) {
    return LdInRange(list, position) ? LdResolve<DialogItem>(mpResource, list[position]) : Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranch::GetGeneralItem(DArray<int>& list, const String& name) {
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<DialogItem> item = LdResolve<DialogItem>(mpResource, list[i]);
        if (item && LdSameName(item->mName, name)) return item;
    }
    return Ptr<DialogItem>();
}

int DialogBranch::GetGeneralItemIndex(DArray<int>& list, DialogItem* item) {
    return PositionOf(mpResource, list, item);
}

void DialogBranch::RemoveGeneralItem(DArray<int>& list, int position) {
    RemoveChildAt<DialogItem>(mpResource, list, position);
}

bool DialogBranch::RemoveGeneralItem(DArray<int>& list, DialogItem* item) {
    const int i = GetGeneralItemIndex(list, item);
    if (i < 0) return false;
    RemoveGeneralItem(list, i);
    return true;
}

bool DialogBranch::RemoveLastGeneralItem(DArray<int>& list) {
    if (list.GetSize() == 0) return false;
    RemoveGeneralItem(list, list.GetSize() - 1);
    return true;
}

DialogBranch::ItemStyle DialogBranch::GetItemStyle(DialogItem* item) {
    if (GetEnterItemIndex(item) >= 0) return eItemStyleEnter;
    if (GetExitItemIndex(item) >= 0) return eItemStyleExit;
    return eItemStyleInteractive;
}

Ptr<DialogItem> DialogBranch::CopyAndAddItem(Ptr<DialogItem> source, ItemStyle style, const String&) {
    if (!source || !mpResource) return Ptr<DialogItem>();
    if (style != eItemStyleEnter && style != eItemStyleExit && style != eItemStyleInteractive)
        return Ptr<DialogItem>();
    String name = source->mName;
    for (int n = 1; GetItem(name) || GetEnterItem(name) || GetExitItem(name); ++n)
        name = source->mName + String(n);
    Ptr<DialogItem> item = style == eItemStyleEnter  ? AddEnterItem()
                           : style == eItemStyleExit ? AddExitItem()
                                                     : AddNewItem();
    item->CopyOtherItem(*source);
    item->mName = name;
    return item;
}

bool DialogBranch::ShiftItem(DialogItem* item, ShiftDir dir) {
    for (DArray<int>* list : {&mItems, &mEnterItems, &mExitItems})
        if (SwapNeighbour(*list, GetGeneralItemIndex(*list, item), dir)) return true;
    return false;
}

bool DialogBranch::HasElemWithID(int id) const {
    return LdIndexOf(mItems, id) >= 0 || LdIndexOf(mEnterItems, id) >= 0 || LdIndexOf(mExitItems, id) >= 0;
}

void DialogBranch::RemoveAll() {
    RemoveEveryChild<DialogItem>(mpResource, mItems);
    RemoveEveryChild<DialogItem>(mpResource, mEnterItems);
    RemoveEveryChild<DialogItem>(mpResource, mExitItems);
}

void DialogBranch::GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
    if (!recurse) return;
    ChildLangIDs<DialogItem>(mpResource, mEnterItems, ids, linesOnly);
    ChildLangIDs<DialogItem>(mpResource, mExitItems, ids, linesOnly);
    ChildLangIDs<DialogItem>(mpResource, mItems, ids, linesOnly);
}

void DialogBranch::GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) {
    if (!recurse) return;
    ChildLangIDCounts<DialogItem>(mpResource, mEnterItems, counts, linesOnly);
    ChildLangIDCounts<DialogItem>(mpResource, mExitItems, counts, linesOnly);
    ChildLangIDCounts<DialogItem>(mpResource, mItems, counts, linesOnly);
}

bool DialogBranch::EnsureHasUniqueIDs() {
    bool all = DialogBase::EnsureHasUniqueIDs();
    all = ChildrenUnique<DialogItem>(mpResource, mEnterItems) && all;
    all = ChildrenUnique<DialogItem>(mpResource, mExitItems) && all;
    return ChildrenUnique<DialogItem>(mpResource, mItems) && all;
}

bool DialogBranch::ShiftSubElem(int id, ShiftDir dir) {
    if (!HasElemWithID(id) || !mpResource) return false;
    (void)ShiftItem(LdResolve<DialogItem>(mpResource, id).get(), dir);
    return true;
}

int DialogBranch::ToResourceID() {
    return LdKeyOf<DialogBranch>(mpResource, this);
}

void DialogBranch::SetupChildren() const {
    SetupChildList<DialogItem>(mpResource, mItems, mUID);
    SetupChildList<DialogItem>(mpResource, mEnterItems, mUID);
    SetupChildList<DialogItem>(mpResource, mExitItems, mUID);
}

namespace {

// An old single item id joins the end of its list unless the list already holds it; true when there was one.
bool MigrateSingleItem(int32_t& single, DArray<int>& list) {
    if (single == 0) return false;
    if (LdIndexOf(list, single) < 0) list.Push_Back(single);
    single = 0;
    return true;
}

}  // namespace

MetaOpResult DialogBranch::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    auto* branch = static_cast<DialogBranch*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (branch == nullptr || stream == nullptr || !stream->IsRead()) return eMetaOpResultSuccess;
    if (MigrateSingleItem(branch->mEnterItemID, branch->mEnterItems)) stream->mRuntimeFlags |= 1;
    if (MigrateSingleItem(branch->mExitItemID, branch->mExitItems)) stream->mRuntimeFlags |= 1;
    return eMetaOpResultSuccess;
}

MetaOpResult DialogBranch::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    (void)Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    auto* branch = static_cast<DialogBranch*>(obj);
    if (branch != nullptr && CollectsChildren(userData)) {
        CollectChildren<DialogItem>(branch->mpResource, branch->mItems, userData);
        CollectChildren<DialogItem>(branch->mpResource, branch->mEnterItems, userData);
        CollectChildren<DialogItem>(branch->mpResource, branch->mExitItems, userData);
    }
    return eMetaOpResultSuccess;
}

MetaClassDescription* DialogBranch::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogBranch>::GetMetaClassDescription();
}

void DialogBranch::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogBranch>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogBranch>::GetVirtualVTable()},
        META_BASE_CLASS(DialogBranch, DialogBase),
        META_MEMBER(DialogBranch, mName, 0),
        META_MEMBER(DialogBranch, mItems, 0),
        META_MEMBER(DialogBranch, mEnterItemID, 0),
        META_MEMBER(DialogBranch, mExitItemID, 0),
        META_MEMBER(DialogBranch, mEnterItems, 0),
        META_MEMBER(DialogBranch, mExitItems, 0),
        META_MEMBER(DialogBranch, mEnterScript, 0),
        META_MEMBER(DialogBranch, mExitScript, 0),
        META_MEMBER(DialogBranch, mPersistBGChore, 0),
        MetaOp{eMetaOpAddToPanel, &LdAddToPanel},
        MetaOp{eMetaOpSerializeAsync, &DialogBranch::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpCollectTyped, &DialogBranch::MetaOperation_CollectTyped});
    // clang-format on
}

// ---- Items

const Symbol& DialogItem::VisibleSymbol() {
    static const Symbol key(VisibleKey);
    return key;
}
const Symbol& DialogItem::CurrentExchangeSymbol() {
    static const Symbol key(CurrentExchangeKey);
    return key;
}
const Symbol& DialogItem::VisitedSymbol() {
    static const Symbol key(VisitedKey);
    return key;
}
const Symbol& DialogItem::UsedExchangeIDsSymbol() {
    static const Symbol key(UsedExchangeIDsKey);
    return key;
}

DialogItem::DialogItem(Ptr<DialogResource> resource) : DialogBase(resource) {
    mDialogElemType = ElemType();
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        EnumPlaybackMode mode;
        if (prefs->GetKeyValue<EnumPlaybackMode>(Symbol(DialogResource::msItemPBModeDefKey), mode,
                                                 PropertySet::eSearchParents))
            mPlaybackMode.mVal = mode.mVal;
    }
    Initialize();
}

DialogItem::~DialogItem() = default;

void DialogItem::CopyOtherItem(const DialogItem& other) {
    if (&other == this) return;
    RemoveAll();
    CopyOtherElem(other);
    mName = other.mName;
    mPlaybackMode.mVal = other.mPlaybackMode.mVal;
    mExitTrigger = other.mExitTrigger;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mBranchLink = other.mBranchLink;
    mbSpoken = other.mbSpoken;
    mbAllowAutoActing = other.mbAllowAutoActing;
    mbCutscene = other.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = other.mbResetCurExchangeOnBranchReEntry;
    mhTexture = other.mhTexture;
    mbFallbackModeOn = other.mbFallbackModeOn;
    mFallbackInput = other.mFallbackInput;
    mDispTextProxy = other.mDispTextProxy;
    CloneChildren<DialogExchange>(other.mpResource, other.mExchanges, mpResource, mExchanges, mUID);
}

Ptr<DialogExchange> DialogItem::AddNewExchange() {
    if (!mpResource) return Ptr<DialogExchange>();
    Ptr<DialogExchange> exchange;
    const int id = mpResource->AddRes<DialogExchange>(&exchange);
    mExchanges.Push_Back(id);
    exchange->mParentUID = mUID;
    return exchange;
}

Ptr<DialogExchange> DialogItem::CopyAndAddExchange(Ptr<DialogExchange> source, const String&) {
    if (!source) return Ptr<DialogExchange>();
    Ptr<DialogExchange> exchange = AddNewExchange();
    if (exchange) exchange->CopyOtherExchange(*source);
    return exchange;
}

void DialogItem::RemoveExchange(int index) {
    RemoveChildAt<DialogExchange>(mpResource, mExchanges, index);
}

bool DialogItem::RemoveExchange(Ptr<DialogExchange>& exchange) {
    const int i = GetExchangeIndex(exchange);
    if (i < 0) return false;
    exchange = Ptr<DialogExchange>();
    RemoveExchange(i);
    return true;
}

bool DialogItem::RemoveLastExchange() {
    if (mExchanges.GetSize() == 0) return false;
    RemoveExchange(mExchanges.GetSize() - 1);
    return true;
}

void DialogItem::RemoveAllExchanges() {
    RemoveEveryChild<DialogExchange>(mpResource, mExchanges);
}

Ptr<DialogExchange> DialogItem::GetExchangeAt(int index) const {
    return LdInRange(mExchanges, index) ? LdResolve<DialogExchange>(mpResource, mExchanges[index])
                                        : Ptr<DialogExchange>();
}

int DialogItem::GetExchangeIndex(Ptr<DialogExchange> exchange) const {
    return PositionOf(mpResource, mExchanges, exchange.get());
}

bool DialogItem::ShiftExchange(Ptr<DialogExchange> exchange, ShiftDir dir) {
    return SwapNeighbour(mExchanges, GetExchangeIndex(exchange), dir);
}

bool DialogItem::HasElemWithID(int id) const {
    return LdIndexOf(mExchanges, id) >= 0;
}

bool DialogItem::IsGeneratedName(const String& name) {
    const std::string_view text(name.data(), name.size());
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < 4 && match; ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == "item"[k];
        }
        if (!match) continue;
        // Only the first occurrence counts.
        return i + 4 < text.size() && text[i + 4] >= '1' && text[i + 4] <= '9';
    }
    return false;
}

const String& DialogItem::GetEditorName(bool refresh) {
    Ptr<DialogExchange> first = mExchanges.GetSize() > 0 ? GetExchangeAt(0) : Ptr<DialogExchange>();
    if (!mName.empty() && !IsGeneratedName(mName)) return mName;
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty()) return own;
    if (!first) return mName;
    const String& exchangeText = first->mDispTextProxy.GetText(refresh);
    if (!exchangeText.empty()) return exchangeText;
    if (first->GetNumLines() > 0)
        if (Ptr<DialogLine> line = first->GetLineAt(0)) return line->mLangResProxy.GetText(refresh);
    return mName;
}

bool DialogItem::IsInstanceVisible() {
    if (spInstanceVisible != nullptr) return spInstanceVisible(*this);
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        const char* verbose = std::getenv("VORNHOLM_VERBOSE");
        if (verbose != nullptr && std::strcmp(verbose, "1") == 0 && ConsoleBase::pgCon != nullptr)
            Console_Printf("legacy dialog: no item instance runtime; no item is visible\n");
    }
    return false;
}

void DialogItem::GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
    if (!linesOnly && mDispTextProxy.HasValidLangRes()) ids.Push_Back(mDispTextProxy.mLangID);
    if (recurse) ChildLangIDs<DialogExchange>(mpResource, mExchanges, ids, linesOnly);
}

void DialogItem::GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) {
    if (!linesOnly && mDispTextProxy.HasValidLangRes()) ++counts[mDispTextProxy.mLangID];
    if (recurse) ChildLangIDCounts<DialogExchange>(mpResource, mExchanges, counts, linesOnly);
}

bool DialogItem::EnsureHasUniqueIDs() {
    const bool own = DialogBase::EnsureHasUniqueIDs();
    return ChildrenUnique<DialogExchange>(mpResource, mExchanges) && own;
}

bool DialogItem::ShiftSubElem(int id, ShiftDir dir) {
    if (!HasElemWithID(id) || !mpResource) return false;
    (void)ShiftExchange(LdResolve<DialogExchange>(mpResource, id), dir);
    return true;
}

int DialogItem::ToResourceID() {
    return LdKeyOf<DialogItem>(mpResource, this);
}

void DialogItem::SetupChildren() const {
    SetupChildList<DialogExchange>(mpResource, mExchanges, mUID);
}

void DialogItem::CreateDefaultProps() {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (cache == nullptr) return;
    const ResourceAddress address(Symbol(DefaultPropsName), ResourceAddress::kCache);
    // An absent name answers the not-found handle, which is not empty.
    const HandleBase existing = cache->FindCachedObject(address);
    if (!existing.IsEmpty() && !existing.IsNotFound()) return;
    // The cache destroys what it holds through the type, so the set is made through it too.
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    auto* set = static_cast<PropertySet*>(type->New());
    set->SetKeyValue(VisibleSymbol(), true);
    set->SetKeyValue(CurrentExchangeSymbol(), int32_t{0});
    set->SetKeyValue(VisitedSymbol(), false);
    set->SetKeyValue(UsedExchangeIDsSymbol(), DCArray<unsigned int>());
    HandleBase handle = cache->AddCachedObject(address, set, type);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->LockAsNotUnloadable(true);
}

MetaOpResult DialogItem::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    (void)Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    auto* item = static_cast<DialogItem*>(obj);
    if (item != nullptr && CollectsChildren(userData))
        CollectChildren<DialogExchange>(item->mpResource, item->mExchanges, userData);
    return eMetaOpResultSuccess;
}

MetaClassDescription* DialogItem::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogItem>::GetMetaClassDescription();
}

void DialogItem::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogItem>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogItem>::GetVirtualVTable()},
        META_BASE_CLASS(DialogItem, DialogBase),
        META_MEMBER(DialogItem, mExchanges, 0),
        META_MEMBER(DialogItem, mName, 0),
        META_MEMBER(DialogItem, mDispTextProxy, 0),
        META_MEMBER(DialogItem, mPlaybackMode, 0),
        META_MEMBER(DialogItem, mEnterScript, 0),
        META_MEMBER(DialogItem, mExitScript, 0),
        META_MEMBER(DialogItem, mExitTrigger, 0),
        META_MEMBER(DialogItem, mBranchLink, 0),
        META_MEMBER(DialogItem, mbSpoken, 0),
        META_MEMBER(DialogItem, mbFallbackModeOn, 0),
        META_MEMBER(DialogItem, mFallbackInput, 0),
        META_MEMBER(DialogItem, mbResetCurExchangeOnBranchReEntry, 0),
        META_MEMBER(DialogItem, mbAllowAutoActing, 0),
        META_MEMBER(DialogItem, mbCutscene, 0),
        META_MEMBER(DialogItem, mhTexture, 0),
        META_MEMBER(DialogItem, mUserData, 0),
        MetaOp{eMetaOpAddToPanel, &LdAddToPanel},
        MetaOp{eMetaOpCollectTyped, &DialogItem::MetaOperation_CollectTyped});
    // clang-format on
}

// ---- Exchanges

DialogExchange::~DialogExchange() {
    mhChore.Clear();
}

DArray<int> DialogExchange::LineIDs() const {
    DArray<int> ids;
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == eExchangeLine) ids.Push_Back(mElems[i].mID);
    return ids;
}

void DialogExchange::RemoveAll() {
    for (;;) {
        int last = -1;
        for (int i = mElems.GetSize() - 1; i >= 0 && last < 0; --i)
            if (mElems[i].mType == eExchangeLine) last = i;
        if (last < 0) break;
        const int id = mElems[last].mID;
        LdEraseAt(mElems, last);
        if (mpResource) mpResource->RemoveResLine(id);
    }
    mElems.Clear();
    mNotes.Clear();
}

void DialogExchange::CopyOtherExchange(const DialogExchange& other) {
    if (&other == this) return;
    RemoveAll();
    CopyOtherElem(other);
    mEditID = ToResourceID();
    mBranchLink = other.mBranchLink;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mDispTextProxy = other.mDispTextProxy;
    mNotes = other.mNotes;
    mExitTrigger = other.mExitTrigger;
    mhChore = other.mhChore;
    const DArray<ExchangeElem> elems = other.mElems;
    for (int i = 0; i < elems.GetSize(); ++i) {
        if (elems[i].mType == eExchangeNote) {
            mElems.Push_Back(elems[i]);
        } else if (elems[i].mType == eExchangeLine) {
            Ptr<DialogLine> source = LdResolve<DialogLine>(other.mpResource, elems[i].mID);
            if (!source || !mpResource) continue;
            Ptr<DialogLine> clone;
            const int id = mpResource->CloneResLine(source, &clone);
            if (id < 0 || !clone) continue;
            mElems.Push_Back(ExchangeElem{id, eExchangeLine});
            clone->mParentUID = mUID;
        }
    }
}

void DialogExchange::StealContentsFrom(DialogExchange& other) {
    if (&other == this) return;
    RemoveAll();
    for (int i = 0; i < other.mElems.GetSize(); ++i) {
        const ExchangeElem elem = other.mElems[i];
        if (elem.mType == eExchangeNote) {
            mElems.Push_Back(elem);
        } else if (elem.mType == eExchangeLine) {
            Ptr<DialogLine> source = LdResolve<DialogLine>(other.mpResource, elem.mID);
            if (!source) continue;
            if (Ptr<DialogLine> line = AddNewLine()) *line = *source;
        }
    }
    mNotes = other.mNotes;
    other.RemoveAll();
}

Ptr<DialogLine> DialogExchange::AddNewLine() {
    if (!mpResource) return Ptr<DialogLine>();
    Ptr<DialogLine> line;
    const int id = mpResource->AddRes<DialogLine>(&line);
    mElems.Push_Back(ExchangeElem{id, eExchangeLine});
    line->mParentUID = mUID;
    return line;
}

void DialogExchange::CopyAndAddLine(Ptr<DialogLine> source, const String&) {
    if (!source) return;
    if (Ptr<DialogLine> line = AddNewLine()) line->CopyOtherLine(*source);
}

void DialogExchange::RemoveLine(int index) {
    if (index < 0) return;
    int seen = 0;
    for (int i = 0; i < mElems.GetSize(); ++i) {
        if (mElems[i].mType != eExchangeLine) continue;
        if (seen++ != index) continue;
        const int id = mElems[i].mID;
        LdEraseAt(mElems, i);
        if (mpResource) mpResource->RemoveResLine(id);
        return;
    }
}

bool DialogExchange::RemoveLastLine() {
    const int count = GetNumLines();
    if (count == 0) return false;
    RemoveLine(count - 1);
    return true;
}

int DialogExchange::GetNumLines() const {
    return LineIDs().GetSize();
}

Ptr<DialogLine> DialogExchange::GetLineAt(int index) const {
    const DArray<int> ids = LineIDs();
    return LdInRange(ids, index) ? LdResolve<DialogLine>(mpResource, ids[index]) : Ptr<DialogLine>();
}

Ptr<Note> DialogExchange::AddNewNote() {
    Ptr<Note> note;
    const int id = mNotes.AddNote(&note);
    if (id == 0 || !note) return Ptr<Note>();
    if (mpResource) note->mDialogResourceName = mpResource->mObjectName;
    mElems.Push_Back(ExchangeElem{id, eExchangeNote});
    return note;
}

bool DialogExchange::RemoveLastNote() {
    for (int i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType != eExchangeNote) continue;
        const int id = mElems[i].mID;
        LdEraseAt(mElems, i);
        mNotes.RemoveNote(id);
        return true;
    }
    return false;
}

void DialogExchange::FilterElems(ExchangeElemType type, DArray<int>& ids) const {
    ids.Clear();
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == type) ids.Push_Back(mElems[i].mID);
}

bool DialogExchange::HasElemWithID(int id) const {
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == eExchangeLine && mElems[i].mID == id) return true;
    return false;
}

void DialogExchange::GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
    if (!linesOnly && mDispTextProxy.HasValidLangRes()) ids.Push_Back(mDispTextProxy.mLangID);
    if (recurse) ChildLangIDs<DialogLine>(mpResource, LineIDs(), ids, linesOnly);
}

void DialogExchange::GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) {
    if (!linesOnly && mDispTextProxy.HasValidLangRes()) ++counts[mDispTextProxy.mLangID];
    if (recurse) ChildLangIDCounts<DialogLine>(mpResource, LineIDs(), counts, linesOnly);
}

const String& DialogExchange::GetEditorName(bool refresh) {
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty()) return own;
    if (Ptr<DialogLine> line = GetLineAt(0)) return line->mLangResProxy.GetText(refresh);
    static const String kNone;
    return kNone;
}

bool DialogExchange::IsInstanceVisible() {
    if ((mFlags.mFlags & kHasRuleFlag) != 0) return GetRule()->TestConditions();
    return true;
}

bool DialogExchange::EnsureHasUniqueIDs() {
    const bool own = DialogBase::EnsureHasUniqueIDs();
    return ChildrenUnique<DialogLine>(mpResource, LineIDs()) && own;
}

int DialogExchange::ToResourceID() {
    return LdKeyOf<DialogExchange>(mpResource, this);
}

void DialogExchange::SetupChildren() const {
    const DArray<int> ids = LineIDs();
    for (int i = 0; i < ids.GetSize(); ++i)
        if (Ptr<DialogLine> line = LdResolve<DialogLine>(mpResource, ids[i])) line->mParentUID = mUID;
}

MetaOpResult DialogExchange::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    (void)Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    auto* exchange = static_cast<DialogExchange*>(obj);
    if (exchange != nullptr && CollectsChildren(userData))
        CollectChildren<DialogLine>(exchange->mpResource, exchange->LineIDs(), userData);
    return eMetaOpResultSuccess;
}

MetaClassDescription* DialogExchange::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogExchange>::GetMetaClassDescription();
}

void DialogExchange::ExchangeElem::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ExchangeElem>(d, {}, META_MEMBER(ExchangeElem, mID, 0),
                               META_MEMBER(ExchangeElem, mType, 0x40));
}

void DialogExchange::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogExchange>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogExchange>::GetVirtualVTable()},
        META_BASE_CLASS(DialogExchange, DialogBase),
        META_MEMBER(DialogExchange, mElems, 0),
        META_MEMBER(DialogExchange, mBranchLink, 0),
        META_MEMBER(DialogExchange, mEnterScript, 0),
        META_MEMBER(DialogExchange, mExitScript, 0),
        META_MEMBER(DialogExchange, mDispTextProxy, 0),
        META_MEMBER(DialogExchange, mExitTrigger, 0),
        META_MEMBER(DialogExchange, mhChore, 0),
        META_MEMBER(DialogExchange, mhTexture, 0),
        META_MEMBER(DialogExchange, mNotes, 0),
        MetaOp{eMetaOpAddToPanel, &LdAddToPanel},
        MetaOp{eMetaOpCollectTyped, &DialogExchange::MetaOperation_CollectTyped});
    // clang-format on
}
