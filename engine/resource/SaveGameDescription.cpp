#include "resource/SaveGame.h"
#include "reflection/MetaDescribe.h"

void SaveGame::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SaveGame>(d, {.mpExtension = "save"});
}
