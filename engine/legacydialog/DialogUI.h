#pragma once

#include <vector>

#include "foundation/Periodic.h"
#include "legacydialog/TimedText.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/Callbacks.h"
#include "resource/HandleBase.h"

class Agent;
class DialogExchange;
class PropertySet;
class ResourceConcreteLocation;

// The glue between the legacy dialog runtime and the game's scripts (one static object): nine lists of
// script callbacks fired with a dialog instance id, the dialog test callback, and the live timed texts.
// Scripts fill the lists through the dialog script functions: the new-choice, dialog-begin and dialog-end
// lists keep only the last function set, the other six append. Main thread only.
class DialogUI : public Periodic {
public:
    static constexpr char msDialogObjectDataName[] = "dialog_instance";
    static DialogUI msDialogUI;

    DialogUI() = default;
    ~DialogUI() override;

    // The input callback of every dialog instance: the new-choice list.
    static void DisplayDialogOptions(int instanceID) { msDialogUI.DispDialogOptions(instanceID); }
    int DispDialogOptions(int instanceID) { return Fire(mNewChoiceCallbacks, instanceID); }
    int DoDlgBeginCallback(int instanceID) { return Fire(mDlgBeginCallbacks, instanceID); }
    int DoDlgEndCallback(int instanceID) { return Fire(mDlgEndCallbacks, instanceID); }
    int DoBranchBeginCallback(int instanceID) { return Fire(mBranchBeginCallbacks, instanceID); }
    int DoBranchEndCallback(int instanceID) { return Fire(mBranchEndCallbacks, instanceID); }
    int DoItemBeginCallback(int instanceID) { return Fire(mItemBeginCallbacks, instanceID); }
    int DoItemEndCallback(int instanceID) { return Fire(mItemEndCallbacks, instanceID); }
    int DoExchangeBeginCallback(int instanceID) { return Fire(mExchangeBeginCallbacks, instanceID); }
    int DoExchangeEndCallback(int instanceID) { return Fire(mExchangeEndCallbacks, instanceID); }

    // The nine script setters: the first three replace, the other six append. False when no function object
    // can be had (no script runtime, an empty name).
    enum CallbackList {
        eNewChoice,
        eDlgBegin,
        eDlgEnd,
        eBranchBegin,
        eBranchEnd,
        eItemBegin,
        eItemEnd,
        eExchangeBegin,
        eExchangeEnd,
        kNumCallbackLists
    };
    bool SetCallback(CallbackList list, const String& functionName);
    CallbacksBase& GetCallbacks(CallbackList list);

    void SetDialogTestCallback(const String& functionName);
    bool DoDlgTestCallback(const String& a, const String& b);
    // The script runtime is going: forget the test callback's reference and empty the nine lists, releasing
    // their script functions while the state still lives.
    void ClearScriptCallbacks();

    static void DisplayTempSpokenText(int instanceID, Ptr<DialogExchange> exchange) {
        msDialogUI.DispTempSpokenText(instanceID, exchange);
    }
    void DispTempSpokenText(int instanceID, Ptr<DialogExchange> exchange);
    // Takes a timed text made elsewhere (owned from now on).
    void AddTimedText(TimedText* text) { mTimedTexts.push_back(text); }
    void EndUI(int instanceID);
    Ptr<TimedText> FindTimedText(int instanceID) const;

    void Initialize() {}
    void DeleteAll();
    void ShutDown() { DeleteAll(); }
    void PeriodicCall() override;

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void FillModuleDefaults(PropertySet& defaults);

    CallbacksBase mNewChoiceCallbacks;
    CallbacksBase mDlgBeginCallbacks;
    CallbacksBase mDlgEndCallbacks;
    CallbacksBase mBranchBeginCallbacks;
    CallbacksBase mBranchEndCallbacks;
    CallbacksBase mItemBeginCallbacks;
    CallbacksBase mItemEndCallbacks;
    CallbacksBase mExchangeBeginCallbacks;
    CallbacksBase mExchangeEndCallbacks;
    int32_t miDlgTestCallbackRef = 0;
    std::vector<TimedText*> mTimedTexts;
    // The timed text whose item completion (and so whose callbacks) runs now: a DeleteAll from inside
    // them leaves it to the next sweep instead of freeing it under itself.
    TimedText* mpCompletingText = nullptr;
    std::vector<TimedText*> mDeferredTexts;

private:
    static int Fire(CallbacksBase& list, int instanceID);
    void DeleteDeferred();
};

// For code that keeps a script function reference in an int of its own.
void SetLuaCallback(const String& functionName, int& reference, const String& context);
bool DoDlgCallback(int reference, int value);

// The "Dialog" agent module: its defaults file; an agent gets no runtime object from it.
namespace Dialog {
void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
void FillModuleDefaults(PropertySet& defaults);
void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
}  // namespace Dialog

