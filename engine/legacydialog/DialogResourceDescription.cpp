#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void DialogResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogResource>(d, {.mpExtension = "dlg"},
        META_MEMBER(DialogResource, miNextDialogID, 0),
        META_MEMBER(DialogResource, miNextBranchID, 0),
        META_MEMBER(DialogResource, miNextItemID, 0),
        META_MEMBER(DialogResource, miNextExchangeID, 0),
        META_MEMBER(DialogResource, miNextLineID, 0),
        META_MEMBER(DialogResource, miNextTextID, 0),
        META_MEMBER(DialogResource, miNextChoreID, 0),
        META_MEMBER(DialogResource, mDialogs, 0),
        META_MEMBER(DialogResource, mSoloItems, 0),
        META_MEMBER(DialogResource, mTexts, 0),
        META_MEMBER(DialogResource, mProjectID, 0),
        META_MEMBER(DialogResource, mResourcePath, 0),
        META_MEMBER(DialogResource, mTaskID, 0),
        MetaOp{eMetaOpOpenEditor, &DialogResource::MetaOperation_OpenEditor},
        MetaOp{eMetaOpSerializeAsync, &DialogResource::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &DialogResource::MetaOperation_SerializeMain},
        MetaOp{eMetaOpSetObjectName, &DialogResource::MetaOperation_SetObjectName});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(DialogResource)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(DialogResource)
