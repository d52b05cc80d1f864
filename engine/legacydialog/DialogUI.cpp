// The dialog user interface glue: the script callback lists, the test callback, the timed texts it owns and
// the two agent modules' defaults files.
#include "legacydialog/DialogUI.h"

#include "font/Font.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/StaticOrder.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogResource.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/AgentModules.h"
#include "script/ScriptManager.h"

VH_STATIC_GROUP(19) DialogUI DialogUI::msDialogUI;

DialogUI::~DialogUI() {
    if (miDlgTestCallbackRef != 0) ScriptManager::UnReferenceFunction(miDlgTestCallbackRef);
    miDlgTestCallbackRef = 0;
    // The timed texts were deleted by the shutdown; what is left is not ours to delete at process exit.
    mTimedTexts.clear();
    mDeferredTexts.clear();
}

int DialogUI::Fire(CallbacksBase& list, int instanceID) {
    int32_t id = instanceID;
    return list.Call(&id, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
}

CallbacksBase& DialogUI::GetCallbacks(CallbackList list) {
    CallbacksBase* lists[kNumCallbackLists] = {
        &mNewChoiceCallbacks,   &mDlgBeginCallbacks,      &mDlgEndCallbacks,
        &mBranchBeginCallbacks, &mBranchEndCallbacks,     &mItemBeginCallbacks,
        &mItemEndCallbacks,     &mExchangeBeginCallbacks, &mExchangeEndCallbacks};
    return *lists[list >= 0 && list < kNumCallbackLists ? list : 0];
}

bool DialogUI::SetCallback(CallbackList list, const String& functionName) {
    CallbacksBase& callbacks = GetCallbacks(list);
    if (list == eNewChoice || list == eDlgBegin || list == eDlgEnd) callbacks.Clear();
    return callbacks.AddLuaCallback(functionName);
}

void DialogUI::SetDialogTestCallback(const String& functionName) {
    SetLuaCallback(functionName, miDlgTestCallbackRef, String("DialogUI::SetDialogTestCallback"));
}

bool DialogUI::DoDlgTestCallback(const String& a, const String& b) {
    if (miDlgTestCallbackRef == 0) return false;
    ScriptManager::CallFunction(miDlgTestCallbackRef, a, b);
    return true;
}

void DialogUI::ClearScriptCallbacks() {
    miDlgTestCallbackRef = 0;
    for (int i = 0; i < kNumCallbackLists; ++i) GetCallbacks(static_cast<CallbackList>(i)).Clear();
}

void DialogUI::DispTempSpokenText(int instanceID, Ptr<DialogExchange> exchange) {
    AddTimedText(new TimedText(instanceID, exchange));
}

void DialogUI::EndUI(int instanceID) {
    for (int i = 0; i < static_cast<int>(mTimedTexts.size()); ++i)
        if (mTimedTexts[i] != nullptr && mTimedTexts[i]->miInstanceID == instanceID)
            mTimedTexts[i]->EarlyTerminate();
}

Ptr<TimedText> DialogUI::FindTimedText(int instanceID) const {
    for (int i = 0; i < static_cast<int>(mTimedTexts.size()); ++i)
        if (mTimedTexts[i] != nullptr && mTimedTexts[i]->miInstanceID == instanceID)
            return Ptr<TimedText>(mTimedTexts[i]);
    return Ptr<TimedText>();
}

void DialogUI::DeleteDeferred() {
    int i = 0;
    while (i < static_cast<int>(mDeferredTexts.size())) {
        TimedText* text = mDeferredTexts[i];
        if (text == mpCompletingText) {
            ++i;
            continue;
        }
        mDeferredTexts.erase(mDeferredTexts.begin() + i);
        delete text;
    }
}

void DialogUI::PeriodicCall() {
    DeleteDeferred();
    int i = 0;
    while (i < static_cast<int>(mTimedTexts.size())) {
        TimedText* text = mTimedTexts[i];
        if (text != nullptr && !text->mbFinished) {
            ++i;
            continue;
        }
        mTimedTexts.erase(mTimedTexts.begin() + i);
        if (text == mpCompletingText) {
            mDeferredTexts.push_back(text);
        } else {
            delete text;
        }
    }
}

void DialogUI::DeleteAll() {
    while (static_cast<int>(mTimedTexts.size()) > 0) {
        TimedText* text = mTimedTexts.front();
        mTimedTexts.erase(mTimedTexts.begin());
        if (text == mpCompletingText) {
            mDeferredTexts.push_back(text);
        } else {
            delete text;
        }
    }
    DeleteDeferred();
}

void DialogUI::FillModuleDefaults(PropertySet& defaults) {
    Handle<PropertySet> selectable;
    selectable = ResourceAddress(kSelectablePropName);
    defaults.AddParent(selectable, false, true, false, false);
    Handle<PropertySet> text;
    text = ResourceAddress(kTextPropName);
    defaults.AddParent(text, false, true, false, false);
    defaults.SetKeyValue<bool>(Symbol("Game Selectable"), true);
    // The text module's own default: no font (the one a stored file might name does not ship).
    defaults.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>());
    defaults.SetKeyValue<String>(Symbol("Text String"), String("Dialog Choice"));
}

void DialogUI::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, String("module_dialog_choice.prop"), defaults);
}

void SetLuaCallback(const String& functionName, int& reference, const String&) {
    if (reference != 0) ScriptManager::UnReferenceFunction(reference);
    reference = ScriptManager::ReferenceFunction(functionName);
}

bool DoDlgCallback(int reference, int value) {
    if (reference == 0) return false;
    ScriptManager::CallFunction(reference, String(value));
    return true;
}

namespace Dialog {

void FillModuleDefaults(PropertySet& defaults) {
    defaults.SetKeyValue<Handle<DialogResource>>(Symbol("Dialog Resource"), Handle<DialogResource>());
    defaults.SetKeyValue<String>(Symbol("Dialog Name"), String("default"));
    defaults.SetKeyValue<String>(Symbol("Dialog Branch"), String());
}

void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kDialogPropName, defaults);
}

void OnSetupAgent(Ptr<Agent>&, Handle<PropertySet>&) {}

}  // namespace Dialog
