#pragma once

#include "legacydialog/DialogBase.h"

// A dialog of a legacy dialog resource (kind 4): a named list of branches. So far the element the store
// keeps, with its name; its branches, copies and stored form come with the dialog runtime.
class DialogDialog : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogDialog";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Dialog.prop";

    String mName;

    DialogDialog() { mDialogElemType = ElemType(); }
    explicit DialogDialog(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogDialog(Ptr<DialogResource> resource, const String& name) : DialogDialog(resource) { mName = name; }
    DialogDialog(const DialogDialog& other) : DialogBase(other.mpResource) { *this = other; }
    DialogDialog& operator=(const DialogDialog& other);
    ~DialogDialog() override = default;

    static int ElemType() { return 4; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    const String& GetEditorName(bool) override { return mName; }
    int ToResourceID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Baseclass_DialogBase, mName.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogDialog*, int) {}
