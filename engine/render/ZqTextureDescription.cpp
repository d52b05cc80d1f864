#include "render/ZqTexture.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

void ZqTexture::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqTexture>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "d3dtx"});
}

VH_DEFINE_HANDLE_REGISTRATION(ZqTexture)

// The value tracks and containers of texture handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(List<Handle<ZqTexture>>)
