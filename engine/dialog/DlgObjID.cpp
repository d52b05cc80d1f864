#include "dialog/DlgObjID.h"

#include "foundation/UID.h"
#include "reflection/MetaDescribe.h"

constinit const DlgObjID DlgObjID::msNULL;

void DlgObjID::Generate() {
    mID = Symbol(GetSystemGUIDString());
}

void DlgObjID::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjID>(d, {}, META_MEMBER(DlgObjID, mID, 0));
}
