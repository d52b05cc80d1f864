#pragma once

#include <cstdint>

#include "legacydialog/DialogBase.h"
#include "reflection/EnumBase.h"

// An item of a legacy dialog (kind 2): a choice of a branch, its enter or exit item, or a solo item that
// scripts play by name. So far the element the store keeps, with its name and fallback flag, and the value
// types it names in stored data; its exchanges, play state and stored form come with the dialog runtime.
class DialogItem : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogItem";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Item.prop";

    // How an item plays its exchanges one visit after another.
    struct EnumPlaybackMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"DialogItem::EnumPlaybackMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    String mName;
    // The item is offered only while its fallback category is satisfied.
    bool mbFallbackModeOn = false;

    DialogItem() { mDialogElemType = ElemType(); }
    explicit DialogItem(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogItem(Ptr<DialogResource> resource, const String& name) : DialogItem(resource) { mName = name; }
    DialogItem(const DialogItem& other) : DialogBase(other.mpResource) { *this = other; }
    DialogItem& operator=(const DialogItem& other);
    ~DialogItem() override = default;

    static int ElemType() { return 2; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    const String& GetEditorName(bool) override { return mName; }
    int ToResourceID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Baseclass_DialogBase, mName, mbFallbackModeOn.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogItem*, int) {}
