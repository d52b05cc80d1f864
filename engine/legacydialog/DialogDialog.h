#pragma once

#include "legacydialog/DialogBase.h"

class DialogBranch;

// A dialog of a legacy dialog resource (kind 4): a named, ordered list of branches, ids of the resource's
// branch map. A dialog made with a resource starts with its branch "START", the one a dialog begins at.
// Walks resolve ids one by one and skip ids the resource does not hold; positions outside the list give
// null or do nothing.
class DialogDialog : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogDialog";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Dialog.prop";

    DArray<int> mBranches;
    String mName;

    // For reading: no branch.
    DialogDialog() { mDialogElemType = ElemType(); }
    explicit DialogDialog(Ptr<DialogResource> resource);
    DialogDialog(Ptr<DialogResource> resource, const String& name);
    DialogDialog(const DialogDialog& other) : DialogBase(other.mpResource) { CopyOtherDialog(other); }
    DialogDialog& operator=(const DialogDialog& other) {
        CopyOtherDialog(other);
        return *this;
    }
    ~DialogDialog() override = default;

    // A deep copy of other (which may belong to another resource) in this dialog's resource: this dialog's
    // branches leave first, the copies get new ids. A copy onto itself changes nothing.
    void CopyOtherDialog(const DialogDialog& other);

    // A new branch named "branch N" (the smallest N from 1 no branch bears, any case), appended.
    Ptr<DialogBranch> AddBranch();
    // A deep copy of source appended under its name made unique ("START" gives "START1"...); null for null.
    Ptr<DialogBranch> CopyAndAddBranch(Ptr<DialogBranch> source, const String& unused = String());
    Ptr<DialogBranch> GetBranch(const String& name);
    Ptr<DialogBranch> GetStartBranch() { return GetBranch(String("start")); }
    Ptr<DialogBranch> GetBranchAt(int position);
    int GetBranchIndex(Ptr<DialogBranch> branch);
    bool HasElemWithID(int id) const;
    bool ShiftBranch(Ptr<DialogBranch> branch, ShiftDir dir);
    void RemoveBranch(int position);
    bool RemoveBranch(Ptr<DialogBranch> branch);
    bool RemoveLastBranch();

    static int ElemType() { return 4; }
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

    // 28: the default collection, then (collector flag 1) each branch's.
    META_DECLARE_OPERATION(CollectTyped);
    // Baseclass_DialogBase, mName, mBranches; AddToPanel, CollectTyped.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogDialog*, int) {}
