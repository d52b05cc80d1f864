#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/Scene.h"

namespace {

// Operation 22 of both package types: keep the name the resource system gives the object.
template <class Package>
MetaOpResult PackageSetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) {
    if (userData != nullptr) static_cast<Package*>(obj)->mName = *static_cast<const String*>(userData);
    return eMetaOpResultSuccess;
}

}  // namespace

MetaClassDescription* PreloadPackage::ResourceSeenTimes::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ResourceSeenTimes>::GetMetaClassDescription();
}

void PreloadPackage::ResourceKey::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceKey>(d, {}, META_MEMBER(ResourceKey, mResourceName, 0),
                              META_MEMBER(ResourceKey, mMetaClassDescriptionCrc, 0));
}

void PreloadPackage::ResourceSeenTimes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceSeenTimes>(
        d, {.mpTypedOps = MetaClassDescription_Typed<ResourceSeenTimes>::GetVirtualVTable()},
        META_MEMBER(ResourceSeenTimes, mfEarliest, 0), META_MEMBER(ResourceSeenTimes, mfLatest, 0),
        META_MEMBER(ResourceSeenTimes, mAdditionalScenes, 0));
}

void PreloadPackage::StartNodeOffset::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StartNodeOffset>(d, {}, META_MEMBER(StartNodeOffset, mStartNodeChain, 0),
                                  META_MEMBER(StartNodeOffset, fStartTimeSeconds, 0),
                                  META_MEMBER(StartNodeOffset, mfMinDurationToPreload, 0));
}

void PreloadPackage::RuntimeDataDialog::DialogResourceInfo::InternalGetMetaClassDescription(
    MetaClassDescription* d) {
    MetaDescribe<DialogResourceInfo>(d, {}, META_MEMBER(DialogResourceInfo, mResourceKey, 0),
                                     META_MEMBER(DialogResourceInfo, mResourceSeenTimes, 0));
}

void PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector::InternalGetMetaClassDescription(
    MetaClassDescription* d) {
    MetaDescribe<DlgObjIdAndResourceVector>(d, {}, META_MEMBER(DlgObjIdAndResourceVector, mID, 0),
                                            META_MEMBER(DlgObjIdAndResourceVector, mVector, 0));
}

void PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset::InternalGetMetaClassDescription(
    MetaClassDescription* d) {
    MetaDescribe<DlgObjIdAndStartNodeOffset>(d, {}, META_MEMBER(DlgObjIdAndStartNodeOffset, mID, 0),
                                             META_MEMBER(DlgObjIdAndStartNodeOffset, mOffset, 0));
}

void PreloadPackage::RuntimeDataDialog::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RuntimeDataDialog>(d, {.mpExtension = "preloadpackagertd"},
                                    META_MEMBER(RuntimeDataDialog, mDialogResourceVectors, 0),
                                    META_MEMBER(RuntimeDataDialog, mStartNodeOffsets, 0),
                                    MetaOp{eMetaOpSetObjectName, &PackageSetObjectName<RuntimeDataDialog>});
}

void PreloadPackage::RuntimeDataScene::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RuntimeDataScene>(d, {.mpExtension = "preloadpackagerts"},
                                   META_MEMBER(RuntimeDataScene, mResources, 0),
                                   MetaOp{eMetaOpSetObjectName, &PackageSetObjectName<RuntimeDataScene>});
}

VH_DEFINE_HANDLE_REGISTRATION(PreloadPackage::RuntimeDataDialog)

VH_DEFINE_HANDLE_REGISTRATION(PreloadPackage::RuntimeDataScene)

namespace {
// A scene opens and adds with its runtime data scene's preload, and an open empties the cache of
// preloaded dialog start nodes.
[[maybe_unused]] const bool sScenePreloadHooksInstalled = (Scene::sPreloadHooks = Scene::PreloadHooks{
    [](void* rds, float delay, int batchOffset, bool effects, bool wait, bool skipRenderResources) {
        static_cast<const PreloadPackage::RuntimeDataScene*>(rds)->PreloadScene(delay, batchOffset, effects, wait,
                                                                               skipRenderResources);
    },
    [] { PreloadPackage::RuntimeDataDialog::sPreloadedStartNodeCache.clear(); }}, true);
}  // namespace
