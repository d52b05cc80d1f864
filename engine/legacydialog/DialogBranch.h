#pragma once

#include "legacydialog/DialogBase.h"

// A branch of a legacy dialog (kind 3): named lists of interactive, enter and exit items. So far the element
// the store keeps, with its name and interactive items; the rest comes with the dialog runtime.
class DialogBranch : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogBranch";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Branch.prop";

    String mName;
    // Ids of the interactive items (keys of the resource's item map), in order.
    DArray<int> mItems;

    DialogBranch() { mDialogElemType = ElemType(); }
    explicit DialogBranch(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogBranch(Ptr<DialogResource> resource, const String& name) : DialogBranch(resource) { mName = name; }
    DialogBranch(const DialogBranch& other) : DialogBase(other.mpResource) { *this = other; }
    DialogBranch& operator=(const DialogBranch& other);
    ~DialogBranch() override = default;

    static int ElemType() { return 3; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    const String& GetEditorName(bool) override { return mName; }
    int ToResourceID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Baseclass_DialogBase, mName (the items are cloned and stored with the dialog runtime).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogBranch*, int) {}
