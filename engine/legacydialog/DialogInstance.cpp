// A run of the legacy dialog system: its dialog-dialog instances or solo item, the choice queries, the
// completion callbacks and the background chores its element instances request.
#include "legacydialog/DialogInstance.h"

#include <algorithm>
#include <string>

#include "acting/ActingPaletteClass.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleObjectInfo.h"

using LegacyDialogRuntime::Report;

namespace {

// The chore of that name, loaded; null when it cannot be had.
Chore* LoadChore(const Symbol& name, Handle<Chore>& handle) {
    handle = ResourceAddress(name);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return nullptr;
    info->EnsureIsLoaded();
    return handle.GetObject();
}

}  // namespace

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, FunctionBase* inputCallback)
    : mpInputCallback(inputCallback) {
    mhResource = resource;
}

DialogInstance::~DialogInstance() {
    ReleaseWaiters(true);
    // The idles this run started end with it. An instance that never had an id started none, and must not end
    // the statuses made outside any dialog (they carry no instance, -1).
    if (mInstanceID.mID >= 1) ActingPaletteClass::TerminateActivePaletteClasses(mInstanceID.mID);
    RemoveAllPlayingBGChores();
    ClearDialogs();
    ClearSolo();
    delete mpInputCallback;
    mpInputCallback = nullptr;
}

int DialogInstance::GetID() const {
    return DialogManager::msDialogManager.GetInstanceID(this);
}

DialogResource* DialogInstance::GetResource() const {
    HandleObjectInfo* info = mhResource.GetHandleObjectInfo();
    if (info == nullptr) return nullptr;
    info->EnsureIsLoaded();
    return mhResource.GetObject();
}

void DialogInstance::RunDialog(const String& dialogName, const String& branchName) {
    if (mpSoloInstance != nullptr) {
        Report("RunDialog: instance %d runs a solo item", mInstanceID.mID);
        return;
    }
    DialogResource* resource = GetResource();
    if (resource == nullptr) {
        ExitDialog();
        return;
    }
    mActiveDialogName = dialogName;
    DialogDialogInstance* dialog = nullptr;
    auto at = mDlgDlgInstances.find(dialogName);
    if (at != mDlgDlgInstances.end()) {
        dialog = at->second;
    } else {
        dialog = InsertNewDlgDlgInstance(dialogName, branchName);
    }
    if (dialog == nullptr) {
        // Nothing is built on a dialog the resource does not hold; the instance ends.
        ExitDialog();
        return;
    }
    dialog->Run();
}

DialogDialogInstance* DialogInstance::InsertNewDlgDlgInstance(const String& dialogName,
                                                              const String& branchName) {
    DialogResource* resource = GetResource();
    Ptr<DialogDialog> dialog = resource != nullptr ? resource->GetDialog(dialogName) : Ptr<DialogDialog>();
    if (!dialog) {
        Report("Error, unable to find dialog \"%s\"", dialogName.c_str());
        return nullptr;
    }
    auto* instance = new DialogDialogInstance(dialog, String(), GetID(),
                                              DialogDialogInstance::kBaseBGPriority, branchName);
    mDlgDlgInstances[dialogName] = instance;
    return instance;
}

void DialogInstance::RunSoloItem(const String& itemName) {
    if (!mDlgDlgInstances.empty()) {
        Report("RunSoloItem: instance %d runs dialogs", mInstanceID.mID);
        return;
    }
    DialogResource* resource = GetResource();
    if (resource == nullptr) {
        ExitDialog();
        return;
    }
    Ptr<DialogItem> item = resource->GetSoloItem(itemName, true);
    if (!item) {
        ExitDialog();
        return;
    }
    ClearSolo();
    mpSoloInstance = new DialogItemInstance(item, String(), GetID(), DialogItemInstance::kBGPrioritySolo);
    mpSoloInstance->Run();
}

void DialogInstance::ExitDialog() {
    int id = mInstanceID.mID;
    mCompletionCallbacks.Call(&id, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    mbExited = true;
    mActiveDialogName = String();
    ReleaseWaiters(false);
}

bool DialogInstance::AddCompletionWaiter(ScriptThread* thread) {
    if (thread == nullptr || mbExited) return false;
    if (std::find(mWaiters.begin(), mWaiters.end(), thread) == mWaiters.end()) mWaiters.push_back(thread);
    return true;
}

void DialogInstance::RemoveCompletionWaiter(ScriptThread* thread) {
    auto at = std::find(mWaiters.begin(), mWaiters.end(), thread);
    if (at != mWaiters.end()) mWaiters.erase(at);
}

String DialogInstance::GetWaitName() const {
    return String(std::to_string(mInstanceID.mID).c_str());
}

void DialogInstance::ReleaseWaiters(bool nextUpdate) {
    // Each thread leaves the list itself; one resumed earlier may have killed (and removed) others.
    const std::vector<ScriptThread*> waiting = mWaiters;
    for (ScriptThread* thread : waiting) {
        if (std::find(mWaiters.begin(), mWaiters.end(), thread) == mWaiters.end()) continue;
        if (!nextUpdate) {
            thread->WaitSourceCompleted(this);
            continue;
        }
        // Held while the wait ends, then a wait for the next frame: nothing runs inside the deletion.
        thread->Pause();
        thread->WaitSourceCompleted(this);
        thread->SleepOnFrame();
        thread->Unpause();
    }
    mWaiters.clear();
}

void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    const std::string_view wanted(dialogName.c_str(), dialogName.size());
    DialogDialogInstance* target = nullptr;
    for (auto& [name, dialog] : mDlgDlgInstances) {
        if (dialog != nullptr && dialog->mpElement && dialog->mpElement->mName.IsEquivalentTo(wanted)) {
            target = dialog;
            break;
        }
    }
    if (target == nullptr) {
        DialogResource* resource = GetResource();
        if (resource == nullptr || !resource->GetDialog(dialogName)) {
            Report("SetActiveBranch could not find dialog \"%s\"", dialogName.c_str());
            ExitDialog();
            return;
        }
        target = InsertNewDlgDlgInstance(dialogName, String());
        if (target == nullptr) return;
    }
    target->SetActiveBranch(branchName);
    // A branch the dialog lacks built nothing: the instance ends.
    if (target->CurrentBranchInstance() == nullptr) ExitDialog();
}

void DialogInstance::SetExecutingItemComplete() {
    if (mpSoloInstance != nullptr) {
        mpSoloInstance->SetGameExecutionComplete(true);
        return;
    }
    if (DialogDialogInstance* active = GetActiveDlgDlgInstance()) active->SetExecutingItemComplete();
}

DialogDialogInstance* DialogInstance::GetActiveDlgDlgInstance() const {
    auto at = mDlgDlgInstances.find(mActiveDialogName);
    return at != mDlgDlgInstances.end() ? at->second : nullptr;
}

DialogDialogInstance* DialogInstance::GetDlgDlgInstance(const String& dialogName) const {
    const std::string_view wanted(dialogName.c_str(), dialogName.size());
    for (auto& [name, dialog] : mDlgDlgInstances)
        if (dialog != nullptr && dialog->mpElement && dialog->mpElement->mName.IsEquivalentTo(wanted))
            return dialog;
    return nullptr;
}

DialogBranchInstance* DialogInstance::GetActiveBranch() const {
    DialogDialogInstance* active = GetActiveDlgDlgInstance();
    return active != nullptr ? active->CurrentBranchInstance() : nullptr;
}

DialogItemInstance* DialogInstance::GetActiveDlgItemInstance() const {
    if (mpSoloInstance != nullptr) return mpSoloInstance;
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->mpExecutingItem : nullptr;
}

void DialogInstance::ClearDialogs() {
    std::map<String, DialogDialogInstance*> dialogs;
    dialogs.swap(mDlgDlgInstances);
    for (auto& [name, dialog] : dialogs) delete dialog;
}

void DialogInstance::ClearSolo() {
    DialogItemInstance* solo = mpSoloInstance;
    mpSoloInstance = nullptr;
    delete solo;
}

void DialogInstance::CallInputCallback() {
    if (mpInputCallback == nullptr) return;
    int id = GetID();
    mpInputCallback->Call(&id, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
}

int DialogInstance::GetNumItemChoices() const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetNumItemChoices() : 0;
}
String DialogInstance::ItemDisplayTextAtIndex(int index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->ItemDisplayTextAtIndex(index) : String();
}
String DialogInstance::ItemFirstLineTextAtIndex(int index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->ItemFirstLineTextAtIndex(index) : String();
}
String DialogInstance::ItemNameAtIndex(int index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->ItemNameAtIndex(index) : String();
}
Handle<ZqTexture> DialogInstance::ItemTextureAtIndex(int index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->ItemTextureAtIndex(index) : Handle<ZqTexture>();
}
Symbol DialogInstance::ItemUserDataAtIndex(int index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->ItemUserDataAtIndex(index) : Symbol();
}
void DialogInstance::SelectItem(int index) {
    if (DialogBranchInstance* branch = GetActiveBranch()) branch->SelectItem(index);
}

void DialogInstance::PeriodicUpdate() {
    if (DialogDialogInstance* active = GetActiveDlgDlgInstance()) {
        active->PeriodicUpdate();
        if (active->mbFinished) {
            ClearDialogs();
            ExitDialog();
        }
    }
    if (mpSoloInstance != nullptr) {
        mpSoloInstance->PeriodicUpdate();
        String branchLink;
        if (mpSoloInstance != nullptr && mpSoloInstance->IsFinished(branchLink)) {
            ClearSolo();
            ExitDialog();
        }
    }
}

void DialogInstance::AddPlayingBGChore(const Symbol& choreName, int priority) {
    auto playing = mBGChores.find(choreName);
    if (playing != mBGChores.end()) {
        if (playing->second.mChorePBC) playing->second.mChorePBC->SetPriority(priority);
        playing->second.mPriorityStack.Push_Back(priority);
        return;
    }
    BGChoreState& state = mBGChores[choreName];
    Handle<Chore> handle;
    Chore* chore = LoadChore(choreName, handle);
    // A chore that cannot be loaded plays nothing; its requests are still counted.
    if (chore != nullptr) {
        const int32_t flags = static_cast<int32_t>(chore->mFlags.mFlags);
        const float fade = (flags & Chore::eBackgroundFade) != 0 ? Chore::GetChoreFadeTime() : 0.0f;
        DialogManager& manager = DialogManager::msDialogManager;
        const int previous = manager.miBGChoreInstanceID;
        manager.miBGChoreInstanceID = GetID();
        Ptr<PlaybackController> controller(new PlaybackController());
        state.mChorePBC = controller;
        chore->CreateInstance(priority, nullptr, controller.get(), nullptr, false, false);
        if ((flags & Chore::eBackgroundLoop) != 0) {
            controller->SetFlagBits(PlaybackController::eLoop);
        } else {
            controller->ClearFlagBits(PlaybackController::eLoop);
        }
        manager.miBGChoreInstanceID = previous == GetID() ? -1 : previous;
        if (fade > 0.0f) {
            controller->FadeIn(fade, PlaybackController::eFadeLinear);
        } else {
            controller->Play();
        }
    }
    mBGChores[choreName].mPriorityStack.Push_Back(priority);
}

void DialogInstance::RemovePlayingBGChore(const Symbol& choreName) {
    auto playing = mBGChores.find(choreName);
    if (playing == mBGChores.end()) return;
    BGChoreState& state = playing->second;
    if (state.mPriorityStack.GetSize() > 0) --state.mPriorityStack.mSize;
    if (state.mPriorityStack.GetSize() > 0) {
        if (state.mChorePBC)
            state.mChorePBC->SetPriority(state.mPriorityStack[state.mPriorityStack.GetSize() - 1]);
        return;
    }
    Ptr<PlaybackController> controller = state.mChorePBC;
    mBGChores.erase(playing);
    if (!controller) return;
    Handle<Chore> handle;
    Chore* chore = LoadChore(choreName, handle);
    const bool fade = chore != nullptr && (chore->mFlags.mFlags & Chore::eBackgroundFade) != 0;
    if (fade) {
        controller->FadeOut(Chore::GetChoreFadeTime(), PlaybackController::eFadeLinear);
    } else {
        controller->DoPlaybackEndAndComplete();
    }
}

void DialogInstance::RemoveAllPlayingBGChores() {
    DArray<Symbol> names;
    for (auto& [name, state] : mBGChores) names.Push_Back(name);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (ConsoleBase::pgCon != nullptr) {
            ConsoleBase::SetTags(2, nullptr);
            Console_Printf("dialog instance %d: background chore %s ends\n", mInstanceID.mID,
                           names[i].CRCAsCstr());
        }
        RemovePlayingBGChore(names[i]);
    }
}

void DialogInstance::BGChoreState::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BGChoreState>(d, {}, META_MEMBER(BGChoreState, mPriorityStack, 0),
                               META_MEMBER(BGChoreState, mChorePBC, 0));
}
