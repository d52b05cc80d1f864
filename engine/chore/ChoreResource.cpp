#include "chore/ChoreResource.h"

const char* const ChoreResource::kDeprecatedClipFilterAll = nullptr;
