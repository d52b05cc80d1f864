#include "foundation/UID.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

int32_t UID::Generator::GetNextUniqueID(bool consume) {
    if (miNextUniqueID >= 2147483647) miNextUniqueID = 1;
    const int32_t id = miNextUniqueID;
    if (consume) ++miNextUniqueID;
    return id;
}

String GetSystemGUIDString() {
    return String();
}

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
