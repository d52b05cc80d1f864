#pragma once

#include "legacydialog/DialogBase.h"

// An exchange of a legacy dialog item (kind 1): lines, notes and the chore that speaks them. So far the
// element the store keeps; its contents come with the dialog runtime.
class DialogExchange : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogExchange";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Exchange.prop";

    DialogExchange() { mDialogElemType = ElemType(); }
    explicit DialogExchange(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogExchange(const DialogExchange& other) : DialogBase(other.mpResource) { *this = other; }
    DialogExchange& operator=(const DialogExchange& other) {
        CopyOtherElem(other);
        return *this;
    }
    ~DialogExchange() override = default;

    static int ElemType() { return 1; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    int ToResourceID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Baseclass_DialogBase.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogExchange*, int) {}
