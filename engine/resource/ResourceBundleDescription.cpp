#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/ResourceBundle.h"

void ResourceBundle::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceBundle>(
        d, {.mpExtension = "bundle"}, META_MEMBER(ResourceBundle, mVersion, 0),
        META_MEMBER(ResourceBundle, mName, eMemberFlagNotSerialized),
        META_MEMBER(ResourceBundle, mResourceInfo, eMemberFlagNotSerialized),
        MetaOp{eMetaOpSave, &ResourceBundle::MetaOperation_Save},
        MetaOp{eMetaOpCopy, &ResourceBundle::MetaOperation_Copy},
        MetaOp{eMetaOpDelete, &ResourceBundle::MetaOperation_Delete},
        MetaOp{eMetaOpAddToCache, &ResourceBundle::MetaOperation_AddToCache},
        MetaOp{eMetaOpSerializeAsync, &ResourceBundle::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSetObjectName, &ResourceBundle::MetaOperation_SetObjectName},
        MetaOp{eMetaOpPreloadDependantResources, &ResourceBundle::MetaOperation_PreloadDependantResources});
}

void ResourceBundle::ResourceInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceBundle::ResourceInfo>(d, {},
                                               META_MEMBER(ResourceBundle::ResourceInfo, mResNameSymbol, 0),
                                               META_MEMBER(ResourceBundle::ResourceInfo, mStreamOffset, 0),
                                               META_MEMBER(ResourceBundle::ResourceInfo, mStreamSize, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(ResourceBundle)
