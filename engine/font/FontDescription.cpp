#include "font/Font.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/MetaInitialize.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

void Font::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Font>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "font"});
}

VH_DEFINE_HANDLE_REGISTRATION(Font)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(Font)

// The value tracks of font handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<Font>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<Font>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<Font>>)
