#include "reflection/MetaDescribe.h"
#include "resource/PreloadPackage.h"

void PreloadPackage::RuntimeDataDialog::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RuntimeDataDialog>(d, {.mpExtension = "preloadpackagertd"});
}

void PreloadPackage::RuntimeDataScene::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RuntimeDataScene>(d, {.mpExtension = "preloadpackagerts"});
}
