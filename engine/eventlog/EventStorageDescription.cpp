#include "eventlog/EventStorage.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void EventStorage::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<EventStorage>(d, {.mpExtension = "estore"});
}

VH_DEFINE_HANDLE_REGISTRATION(EventStorage)
