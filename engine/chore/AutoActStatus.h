#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

// The automatic-acting status of a chore resource. m_Status is an enumerated member whose values have
// no names.
struct AutoActStatus {
    static constexpr auto kMetaTypeName = MetaName{"AutoActStatus"};
    int32_t m_Status = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // ConvertFrom (6): from int32 takes the value (a null source changes nothing) and succeeds; any other
    // source goes to the default conversion.
    META_DECLARE_OPERATION(ConvertFrom);
};
