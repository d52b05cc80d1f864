#include "legacydialog/DialogText.h"

#include "legacydialog/DialogResource.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void DialogText::CopyOtherText(const DialogText& other) {
    if (&other == this) return;
    CopyOtherElem(other);
    mName = other.mName;
    mLangResProxy = other.mLangResProxy;
}

void DialogText::GetLangIDs(DArray<int>& ids, bool linesOnly, bool) {
    if (!linesOnly && mLangResProxy.HasValidLangRes()) ids.Push_Back(mLangResProxy.mLangID);
}

void DialogText::GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool) {
    if (!linesOnly && mLangResProxy.HasValidLangRes()) ++counts[mLangResProxy.mLangID];
}

int DialogText::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResTexts)
        if (held.get() == this) return id;
    return 0;
}

MetaClassDescription* DialogText::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogText>::GetMetaClassDescription();
}

namespace {

MetaOpResult TextAddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

// The description makes no texts (the resource does): no New, Construct or CopyConstruct.
void* NoText() { return nullptr; }
void NoTextInPlace(void*) {}
void NoTextCopy(void*, void*) {}

}  // namespace

void DialogText::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaTypedFunctionTable kTable{&NoText,
                                                   &MetaClassDescription_Typed<DialogText>::Delete,
                                                   &NoTextInPlace,
                                                   &NoTextCopy,
                                                   &MetaClassDescription_Typed<DialogText>::Destroy,
                                                   &MetaClassDescription_Typed<DialogText>::CastToConcreteObject};
    MetaDescribe<DialogText>(d, {.mpTypedOps = &kTable}, META_BASE_CLASS(DialogText, DialogBase), META_MEMBER(DialogText, mName, 0),
                             META_MEMBER(DialogText, mLangResProxy, 0), MetaOp{eMetaOpAddToPanel, &TextAddToPanel});
}
