#include "animation/PlaybackController.h"
#include "reflection/MetaDescribe.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleLockDescription.h"
#include "subtitle/Subtitle.h"

void Subtitle::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Subtitle>(d, {},
        MetaMemberSpec{"mpController", META_MEMBER_OFFSET(Subtitle, mpController), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(Subtitle, mhLanguageResource, 0),
        META_MEMBER(Subtitle, mhLanguageRes, 0));
    // clang-format on
}
