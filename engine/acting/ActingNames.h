#pragma once

#include "foundation/text/String.h"

// Names of resources that acting reads from data (preferences, stored records).
namespace ActingNames {

// Whether a name read from data may name a resource: a bare resource name (IsBareResourceName: no folder or
// location separators, no control characters) that is neither "." nor "..". Nothing else is ever resolved.
bool IsBareName(const String& name);

}  // namespace ActingNames
