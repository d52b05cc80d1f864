#include "chore/Chore.h"

#include "reflection/EnumWrapper.h"

void Chore::EnumExtentsMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
    RegisterEnumWrapper<EnumExtentsMode>(d, kValues);
}
