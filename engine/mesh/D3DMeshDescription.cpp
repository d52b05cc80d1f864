#include "mesh/D3DMesh.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "core/MetaInitialize.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

void D3DMesh::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The mesh data and the embedded resources are stored by the mesh's own SerializeAsync.
    MetaDescribe<D3DMesh>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "d3dmesh"},
                          META_MEMBER(D3DMesh, mName, 0), META_MEMBER(D3DMesh, mVersion, 0),
                          META_MEMBER(D3DMesh, mMeshData, eMemberFlagNotSerialized),
                          META_MEMBER(D3DMesh, mInternalResources, eMemberFlagNotSerialized),
                          META_MEMBER(D3DMesh, mToolProps, 0x20),
                          MetaOp{eMetaOpAddToCache, &D3DMesh::MetaOperation_AddToCache},
                          MetaOp{eMetaOpSerializeAsync, &D3DMesh::MetaOperation_SerializeAsync},
                          MetaOp{eMetaOpSerializeMain, &D3DMesh::MetaOperation_SerializeMain},
                          MetaOp{eMetaOpPreloadDependantResources, &D3DMesh::MetaOperation_PreloadDependantResources},
                          MetaOp{eMetaOpGetEstimatedVramUsage, &D3DMesh::MetaOperation_GetEstimatedVramUsage});
}

VH_DEFINE_HANDLE_REGISTRATION(D3DMesh)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(D3DMesh)

// The value tracks and containers of mesh handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<D3DMesh>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<D3DMesh>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<D3DMesh>>)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<Handle<D3DMesh>>)
VH_DEFINE_STARTUP_REGISTRATION(List<Handle<D3DMesh>>)
