#pragma once

#include "legacydialog/DialogBase.h"

class DialogItem;

// A branch of a legacy dialog (kind 3): one state of a conversation. It offers its interactive items, plays
// its enter items when entered and its exit items when left, and runs its enter and exit scripts. The three
// lists hold ids of the resource's item map and share one name space for copies.
class DialogBranch : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogBranch";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Branch.prop";
    static constexpr char msEnterItemText[] = "Enter";
    static constexpr char msExitItemText[] = "Exit";

    enum ItemStyle : int { eItemStyleEnter = 0, eItemStyleExit = 1, eItemStyleInteractive = 2 };

    String mName;
    // Ids of the interactive items (keys of the resource's item map), in order.
    DArray<int> mItems;
    DArray<int> mEnterItems;
    DArray<int> mExitItems;
    // The older single enter and exit item ids; a read moves them into the lists and leaves 0.
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    String mEnterScript;
    String mExitScript;
    // The background chore keeps playing across a jump to another branch.
    bool mPersistBGChore = true;

    DialogBranch() { mDialogElemType = ElemType(); }
    explicit DialogBranch(Ptr<DialogResource> resource);
    DialogBranch(Ptr<DialogResource> resource, const String& name);
    DialogBranch(const DialogBranch& other) : DialogBase(other.mpResource) { CopyOtherBranch(other); }
    DialogBranch& operator=(const DialogBranch& other) {
        CopyOtherBranch(other);
        return *this;
    }
    ~DialogBranch() override = default;

    // A deep copy of other in this branch's resource (enter, exit, then interactive items cloned). The old
    // single-item ids are not copied. A copy onto itself changes nothing.
    void CopyOtherBranch(const DialogBranch& other);

    Ptr<DialogItem> AddNewGeneralItem(DArray<int>& list, const String& base);
    Ptr<DialogItem> GetGeneralItemAt(DArray<int>& list, int position);
    Ptr<DialogItem> GetGeneralItem(DArray<int>& list, const String& name);
    int GetGeneralItemIndex(DArray<int>& list, DialogItem* item);
    void RemoveGeneralItem(DArray<int>& list, int position);
    bool RemoveGeneralItem(DArray<int>& list, DialogItem* item);
    bool RemoveLastGeneralItem(DArray<int>& list);

    Ptr<DialogItem> AddNewItem() { return AddNewGeneralItem(mItems, String("item ")); }
    Ptr<DialogItem> AddEnterItem() { return AddNewGeneralItem(mEnterItems, String("Enter ")); }
    Ptr<DialogItem> AddExitItem() { return AddNewGeneralItem(mExitItems, String("Exit ")); }
    Ptr<DialogItem> GetItemAt(int i) { return GetGeneralItemAt(mItems, i); }
    Ptr<DialogItem> GetEnterItemAt(int i) { return GetGeneralItemAt(mEnterItems, i); }
    Ptr<DialogItem> GetExitItemAt(int i) { return GetGeneralItemAt(mExitItems, i); }
    Ptr<DialogItem> GetItem(const String& n) { return GetGeneralItem(mItems, n); }
    Ptr<DialogItem> GetEnterItem(const String& n) { return GetGeneralItem(mEnterItems, n); }
    Ptr<DialogItem> GetExitItem(const String& n) { return GetGeneralItem(mExitItems, n); }
    int GetInteractiveItemIndex(DialogItem* item) { return GetGeneralItemIndex(mItems, item); }
    int GetEnterItemIndex(DialogItem* item) { return GetGeneralItemIndex(mEnterItems, item); }
    int GetExitItemIndex(DialogItem* item) { return GetGeneralItemIndex(mExitItems, item); }
    bool RemoveItem(DialogItem* item) { return RemoveGeneralItem(mItems, item); }
    bool RemoveEnterItem(DialogItem* item) { return RemoveGeneralItem(mEnterItems, item); }
    bool RemoveExitItem(DialogItem* item) { return RemoveGeneralItem(mExitItems, item); }
    void RemoveItem(int i) { RemoveGeneralItem(mItems, i); }
    void RemoveEnterItem(int i) { RemoveGeneralItem(mEnterItems, i); }
    void RemoveExitItem(int i) { RemoveGeneralItem(mExitItems, i); }
    bool RemoveLastItem() { return RemoveLastGeneralItem(mItems); }
    bool RemoveLastEnterItem() { return RemoveLastGeneralItem(mEnterItems); }
    bool RemoveLastExitItem() { return RemoveLastGeneralItem(mExitItems); }
    bool RemoveItemAnyType(DialogItem* item) {
        return RemoveItem(item) || RemoveEnterItem(item) || RemoveExitItem(item);
    }
    // Enter, else exit, else interactive (also for an item the branch does not hold).
    ItemStyle GetItemStyle(DialogItem* item);
    // A deep copy of source appended to the list of style, its name unique across the three lists; null
    // for a null source or a style outside 0..2.
    Ptr<DialogItem> CopyAndAddItem(Ptr<DialogItem> source, ItemStyle style, const String& unused = String());
    bool ShiftItem(DialogItem* item, ShiftDir dir);
    bool HasElemWithID(int id) const;

    static int ElemType() { return 3; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    void RemoveAll() override;
    void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) override;
    void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) override;
    const String& GetEditorName(bool) override { return mName; }
    bool EnsureHasUniqueIDs() override;
    bool ShiftSubElem(int id, ShiftDir dir) override;
    int ToResourceID() override;
    void SetupChildren() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // 74: the default, then on reading the old single enter and exit ids join their lists (stream flag
    // bit 0 set when one was there).
    META_DECLARE_OPERATION(SerializeAsync);
    // 28: the default collection, then (collector flag 1) each item's.
    META_DECLARE_OPERATION(CollectTyped);
    // Baseclass_DialogBase, mName, mItems, mEnterItemID, mExitItemID, mEnterItems, mExitItems, mEnterScript,
    // mExitScript, mPersistBGChore.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogBranch*, int) {}
