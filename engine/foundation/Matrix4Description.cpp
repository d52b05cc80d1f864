#include "foundation/Matrix4.h"
#include "reflection/MetaClassDescription.h"

void Matrix4::InternalGetMetaClassDescription(MetaClassDescription* d) {
    d->mClassFlags.fetch_or(eClassFlagNoBlock);
}
