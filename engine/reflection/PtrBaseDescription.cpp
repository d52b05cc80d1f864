#include "reflection/PtrBaseDescription.h"

#include "reflection/MetaClassDescription_Typed.h"

namespace {

constinit MetaClassDescription gPtrBaseDescription{};

void RegisterPtrBase(MetaClassDescription* d) {
    d->mClassFlags |= eClassFlagNotSerialized;
}

}  // namespace

MetaClassDescription* PtrBase_GetMetaClassDescription() {
    if (gPtrBaseDescription.IsInitialized()) return &gPtrBaseDescription;
    return MetaRegistration::RegisterLazily(&gPtrBaseDescription, "Ptr<PtrBase>", sizeof(void*), nullptr,
                                            &RegisterPtrBase);
}
