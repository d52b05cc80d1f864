// The element kinds the store keeps whose own contents come with the dialog runtime: dialogs, branches,
// items (beside their playback mode, DialogItem.cpp) and exchanges.
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDescribe.h"

DialogDialog& DialogDialog::operator=(const DialogDialog& other) {
    if (&other == this) return *this;
    CopyOtherElem(other);
    mName = other.mName;
    return *this;
}

int DialogDialog::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResDialogs)
        if (held.get() == this) return id;
    return 0;
}

MetaClassDescription* DialogDialog::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogDialog>::GetMetaClassDescription();
}

void DialogDialog::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogDialog>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogDialog>::GetVirtualVTable()}, META_BASE_CLASS(DialogDialog, DialogBase), META_MEMBER(DialogDialog, mName, 0));
}

DialogBranch& DialogBranch::operator=(const DialogBranch& other) {
    if (&other == this) return *this;
    CopyOtherElem(other);
    mName = other.mName;
    return *this;
}

int DialogBranch::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResBranches)
        if (held.get() == this) return id;
    return 0;
}

MetaClassDescription* DialogBranch::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogBranch>::GetMetaClassDescription();
}

void DialogBranch::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogBranch>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogBranch>::GetVirtualVTable()}, META_BASE_CLASS(DialogBranch, DialogBase), META_MEMBER(DialogBranch, mName, 0));
}

DialogItem& DialogItem::operator=(const DialogItem& other) {
    if (&other == this) return *this;
    CopyOtherElem(other);
    mName = other.mName;
    mbFallbackModeOn = other.mbFallbackModeOn;
    return *this;
}

int DialogItem::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResItems)
        if (held.get() == this) return id;
    return 0;
}

MetaClassDescription* DialogItem::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogItem>::GetMetaClassDescription();
}

void DialogItem::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogItem>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogItem>::GetVirtualVTable()}, META_BASE_CLASS(DialogItem, DialogBase), META_MEMBER(DialogItem, mName, 0),
                             META_MEMBER(DialogItem, mbFallbackModeOn, 0));
}

int DialogExchange::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResExchanges)
        if (held.get() == this) return id;
    return 0;
}

MetaClassDescription* DialogExchange::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogExchange>::GetMetaClassDescription();
}

void DialogExchange::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogExchange>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogExchange>::GetVirtualVTable()}, META_BASE_CLASS(DialogExchange, DialogBase));
}
