#include "dialog/DlgStructs.h"

#include "dialog/Dlg.h"
#include "reflection/MetaDescribe.h"

void DlgStructs::DlgObjIDAndDlg::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjIDAndDlg>(d, {}, META_MEMBER(DlgObjIDAndDlg, mID, 0), META_MEMBER(DlgObjIDAndDlg, mDlg, 0));
}
