#include "legacydialog/DialogResource.h"
#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void DialogResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogResource>(d, {.mpExtension = "dlg"});
}

VH_DEFINE_HANDLE_REGISTRATION(DialogResource)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(DialogResource)
