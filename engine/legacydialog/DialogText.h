#pragma once

#include "legacydialog/DialogBase.h"
#include "localization/LanguageResourceProxy.h"

// A free, named text of a dialog resource (kind 5): a record of the legacy language database that scripts
// find by name. No children, no runtime, no default property set.
class DialogText : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogText";

    String mName;
    LanguageResourceProxy mLangResProxy;

    DialogText() { mDialogElemType = ElemType(); }
    explicit DialogText(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogText(Ptr<DialogResource> resource, const String& name) : DialogText(resource) { mName = name; }
    DialogText(const DialogText& other) : DialogBase(other.mpResource) { CopyOtherText(other); }
    DialogText& operator=(const DialogText& other) {
        CopyOtherText(other);
        return *this;
    }
    ~DialogText() override = default;

    // The common part, the name and the proxy.
    void CopyOtherText(const DialogText& other);

    static int ElemType() { return 5; }
    static void CreateDefaultProps() {}
    Handle<PropertySet> GetDefaultProperties() override { return Handle<PropertySet>(); }
    // Nothing with linesOnly; otherwise the proxy's id when it names a record of the game database.
    void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) override;
    void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) override;
    const String& GetEditorName(bool) override { return mName; }
    int ToResourceID() override;
    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Baseclass_DialogBase, mName, mLangResProxy; AddToPanel does nothing. The description makes no texts.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogText*, int) {}
