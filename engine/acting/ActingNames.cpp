#include "acting/ActingNames.h"

#include "localization/LanguageRegister.h"

bool ActingNames::IsBareName(const String& name) {
    return IsBareResourceName(name) && name != "." && name != "..";
}
