#include "legacydialog/NoteCategory.h"

#include "reflection/MetaDescribe.h"

MetaClassDescription* NoteCategory::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<NoteCategory>::GetMetaClassDescription();
}

void NoteCategory::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<NoteCategory>(d, {}, META_BASE_CLASS(NoteCategory, UID::Owner),
                               META_MEMBER(NoteCategory, mName, 0), META_MEMBER(NoteCategory, mColor, 0));
}
