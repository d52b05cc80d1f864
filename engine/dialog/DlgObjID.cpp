#include "dialog/DlgObjID.h"

#include "reflection/MetaDescribe.h"

const DlgObjID DlgObjID::msNULL;

void DlgObjID::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjID>(d, {}, META_MEMBER(DlgObjID, mID, 0));
}
