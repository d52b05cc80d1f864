// What the dialog, branch and item instances share: the element's runtime state, its background chore and
// its scripts.
#include "legacydialog/DialogBaseInstance.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <set>

#include "chore/Chore.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"

namespace {

// The loaded background chore of the element itself (not its parent's), or an empty handle.
template <class T>
Handle<Chore> OwnBackgroundChore(const Ptr<T>& element) {
    if (!element) return Handle<Chore>();
    Handle<Chore> chore = element->mhBackgroundChore;
    HandleObjectInfo* info = chore.GetHandleObjectInfo();
    if (info == nullptr) return Handle<Chore>();
    info->EnsureIsLoaded();
    return chore.GetObject() != nullptr ? chore : Handle<Chore>();
}

}  // namespace

template <class T>
DialogBaseInstance<T>::DialogBaseInstance(Ptr<T> element, const String& name, int dialogInstanceID,
                                          int bgPriority)
    : mpElement(element), mDialogInstanceID(dialogInstanceID), mBGChorePriority(bgPriority) {
    if (name.empty() && mpElement) {
        mName = mpElement->GetStateName();
        mStateKey = mpElement->GetStateKey();
        return;
    }
    mName = name;
    mStateKey = Symbol(mName);
}

template <class T>
DialogBaseInstance<T>::~DialogBaseInstance() {
    CleanProps();
}

template <class T>
MetaClassDescription* DialogBaseInstance<T>::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogBaseInstance<T>>::GetMetaClassDescription();
}

template <class T>
void DialogBaseInstance<T>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogBaseInstance<T>>(d, {});
}

template <class T>
Handle<PropertySet> DialogBaseInstance<T>::DefaultProps() const {
    return mpElement ? mpElement->GetDefaultProperties() : Handle<PropertySet>();
}

template <class T>
bool DialogBaseInstance<T>::PropsExist() const {
    Handle<PropertySet> state;
    PropertySet* set = DialogManager::msDialogManager.GetDlgStateSet(state);
    return set != nullptr && set->ExistKey(mStateKey, false);
}

template <class T>
PropertySet* DialogBaseInstance<T>::ExistingProps() const {
    Handle<PropertySet> state;
    PropertySet* set = DialogManager::msDialogManager.GetDlgStateSet(state);
    return set != nullptr ? set->GetKeyValuePtr<PropertySet>(mStateKey, PropertySet::eSearchOwn) : nullptr;
}

template <class T>
PropertySet* DialogBaseInstance<T>::GetProps() {
    mbPropsWritten = true;
    Handle<PropertySet> state;
    PropertySet* set = DialogManager::msDialogManager.GetDlgStateSet(state);
    if (set == nullptr) return nullptr;
    const Symbol& key = mStateKey;
    PropertySet* props = set->GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn);
    if (props != nullptr) return props;
    set->CreateKey(key, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    props = set->GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn);
    if (props != nullptr) props->AddParent(DefaultProps(), false, true, false, false);
    return props;
}

template <class T>
void DialogBaseInstance<T>::CleanProps() {
    if (!mbPropsWritten || mName.empty() || !PropsExist()) return;
    Handle<PropertySet> state;
    PropertySet* set = DialogManager::msDialogManager.GetDlgStateSet(state);
    const Symbol& key = mStateKey;
    PropertySet* props =
        set != nullptr ? set->GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn) : nullptr;
    if (props == nullptr) return;
    if (props->GetNumKeys(false) == 0) {
        set->RemoveKey(key);
        return;
    }
    props->RemoveRedundantKeys();
    DialogManager::msDialogManager.mPropKeysToPrune.Push_Back(mName);
}

template <class T>
bool DialogBaseInstance<T>::RunBackgroundChore() {
    if (mbBGChoreRan) return false;
    Handle<Chore> chore = OwnBackgroundChore(mpElement);
    if (chore.GetHandleObjectInfo() == nullptr) return false;
    DialogManager& manager = DialogManager::msDialogManager;
    if (DialogInstance* instance = manager.GetDialogInstance(mDialogInstanceID)) {
        const Symbol name = chore.GetObjectName();
        if ((manager.mBehaviorFlags & DialogManager::eBGChoreBehaviorVersion2) != 0 ||
            !instance->IsBGChorePlaying(name)) {
            instance->AddPlayingBGChore(name, mBGChorePriority);
            mbBGChoreRegistered = true;
        }
    }
    mbBGChoreRan = true;
    return true;
}

template <class T>
void DialogBaseInstance<T>::StopBackgroundChore() {
    if (!mbBGChoreRegistered) return;
    mbBGChoreRegistered = false;
    Handle<Chore> chore = mpElement ? mpElement->mhBackgroundChore : Handle<Chore>();
    if (DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID))
        instance->RemovePlayingBGChore(chore.GetObjectName());
}

template <class T>
bool DialogBaseInstance<T>::StopBackgroundChoreStage1(Handle<Chore>& chore, DialogInstance*& instance) {
    if (!mbBGChoreRegistered) return false;
    chore = mpElement ? mpElement->mhBackgroundChore : Handle<Chore>();
    instance = DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID);
    mbBGChoreRegistered = false;
    return instance != nullptr;
}

template <class T>
void DialogBaseInstance<T>::RunScript(const String& script) {
    if (script.empty()) return;
    // Only a resource from the shipped game data may run code with the full script libraries.
    DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID);
    HandleObjectInfo* info = instance != nullptr ? instance->mhResource.GetHandleObjectInfo() : nullptr;
    Ptr<ResourceConcreteLocation> location =
        info != nullptr ? info->GetLocation() : Ptr<ResourceConcreteLocation>();
    if (!location || !ResourceShippedLocations::IsShipped(location->GetName())) {
        static std::set<uint64_t> named;
        const uint64_t key = info != nullptr ? info->mObjectName.mCrc64 : 0;
        if (named.insert(key).second)
            LegacyDialogRuntime::Report(
                "a dialog resource's scripts are skipped (not from the shipped game data)");
        return;
    }
    (void)ScriptManager::Execute(script);
}

template class DialogBaseInstance<DialogDialog>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogItem>;
