#include "localization/DialogInstanceID.h"
#include "reflection/MetaDescribe.h"

namespace {
void* NewNoInstanceID() {
    return nullptr;
}
void DeleteInstanceID(void* obj) {
    delete static_cast<DialogInstanceID*>(obj);
}
void ConstructInstanceIDNothing(void*) {}
void CopyConstructInstanceIDNothing(void*, void*) {}
void DestroyInstanceIDNothing(void*) {}
constexpr MetaTypedFunctionTable kInstanceIDTable{&NewNoInstanceID,
                                                  &DeleteInstanceID,
                                                  &ConstructInstanceIDNothing,
                                                  &CopyConstructInstanceIDNothing,
                                                  &DestroyInstanceIDNothing,
                                                  nullptr};
}  // namespace

void DialogInstanceID::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogInstanceID>(d, {.mpTypedOps = &kInstanceIDTable},
                                   META_MEMBER(DialogInstanceID, mID, 0));
}
