#include "foundation/UID.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaClassDescription* UID::Owner::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Owner>::GetMetaClassDescription();
}

void UID::Owner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Owner>(d,
                        {.mpTypedOps = MetaClassDescription_Typed<Owner>::GetVirtualVTable()},
                        META_MEMBER(Owner, miUniqueID, 0));
    // clang-format on
}

void UID::Generator::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Generator>(d, {}, META_MEMBER(Generator, miNextUniqueID, 0));
}
