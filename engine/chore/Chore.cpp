#include "chore/Chore.h"

void Chore::EnumExtentsMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
    RegisterEnumWrapper<EnumExtentsMode>(d, kValues);
}
