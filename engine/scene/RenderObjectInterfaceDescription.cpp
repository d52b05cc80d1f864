#include "reflection/MetaDescribe.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/RenderObjectInterface.h"

MetaClassDescription* RenderObjectInterface::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<RenderObjectInterface>::GetMetaClassDescription();
}

// The feature votes are not reflected.
void RenderObjectInterface::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RenderObjectInterface>(
        d, {},
        MetaMemberSpec{"mpScene", META_MEMBER_OFFSET(RenderObjectInterface, mpScene), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(RenderObjectInterface, mName, 0), META_MEMBER(RenderObjectInterface, mRenderLayer, 0),
        META_MEMBER(RenderObjectInterface, mRenderDirty, 0), META_MEMBER(RenderObjectInterface, mRenderCategory, 0));
}
