#include "eventlog/EventStorage.h"
#include "reflection/MetaDescribe.h"

void EventStorage::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<EventStorage>(d, {.mpExtension = "estore"});
}
