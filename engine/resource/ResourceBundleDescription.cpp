#include "resource/ResourceBundle.h"
#include "reflection/MetaDescribe.h"

void ResourceBundle::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceBundle>(d, {.mpExtension = "bundle"});
}
