#include "dialog/DlgLine.h"

#include "reflection/MetaDescribe.h"

DlgLine& DlgLine::operator=(const DlgLine& other) {
    if (this == &other) return *this;
    mLangResProxy = other.mLangResProxy;
    miUniqueID = other.miUniqueID;
    mDlgObjID = other.mDlgObjID;
    return *this;
}

MetaClassDescription* DlgLine::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgLine>::GetMetaClassDescription();
}

DlgLine* DlgLineCollection::GetLine(int32_t id) {
    const auto it = mLines.find(id);
    return it != mLines.end() ? &it->second : nullptr;
}

const DlgLine* DlgLineCollection::GetLine(int32_t id) const {
    const auto it = mLines.find(id);
    return it != mLines.end() ? &it->second : nullptr;
}

void DlgLineCollection::Clear() {
    mLines.clear();
    Reset();
}

void DlgLine::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgLine>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgLine>::GetVirtualVTable()},
                          META_BASE_CLASS(DlgLine, UID::Owner), META_BASE_CLASS(DlgLine, DlgObjIDOwner),
                          META_MEMBER(DlgLine, mLangResProxy, 0));
}

void DlgLineCollection::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgLineCollection>(d, {}, META_BASE_CLASS(DlgLineCollection, UID::Generator),
                                    META_MEMBER(DlgLineCollection, mLines, 0));
}
