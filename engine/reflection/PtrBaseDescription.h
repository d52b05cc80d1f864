#pragma once

#include "reflection/MetaClassDescription.h"

// The one description shared by every Ptr type ("Ptr<PtrBase>"): the size of one pointer, not
// serialized, no members and no operations. Registered on first use.
MetaClassDescription* PtrBase_GetMetaClassDescription();
