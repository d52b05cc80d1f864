#include "core/input/InputMapper.h"
#include "reflection/MetaDescribe.h"

void InputMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InputMapper>(d, {.mpExtension = "imap"});
}
