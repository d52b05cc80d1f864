// Drives the legacy dialog manager with byte-chosen calls on one small resource: runs of dialogs and solo
// items (found, missing, ambiguous), continuations, stops, stop-all, delete-all, frames, branch jumps and
// exits, and active-branch resets, in any order. No call may crash or touch a freed instance; after the
// input everything is deleted, and no instance may be left over (the leak check sees one the manager lost).
//
// Each step is two bytes: the call (low 4 bits of the first) and its argument (the second).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"

namespace legacy_dialog_manager_calls {

// The resource lives for the whole run; its elements go at exit, before the leak check (the handle cache
// keeps them where the check does not look).
DialogResource* gResource = nullptr;

Handle<DialogResource>& Resource() {
    static Handle<DialogResource> handle;
    return handle;
}

void Start() {
    StartPropertySetReading();
    auto* resource = new DialogResource();
    gResource = resource;
    resource->mObjectName = "fuzz.dlg";
    Ptr<DialogDialog> intro = resource->AddDialog();
    intro->mName = "Intro";
    intro->AddBranch()->mName = "Hall";
    intro->AddBranch()->mName = "Cellar";
    resource->AddDialog()->mName = "Other";
    resource->AddSoloItem()->mName = "Hint";
    Ptr<DialogItem> quiet = resource->AddSoloItem();
    quiet->mName = "Quiet";
    quiet->mbSpoken = false;
    resource->AddDialog()->mName = "Both";
    resource->AddSoloItem()->mName = "Both";
    Resource() = Handle<DialogResource>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("fuzz.dlg")), resource,
        MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
    std::atexit([] {
        DialogManager::msDialogManager.DeleteAll();
        if (gResource != nullptr) gResource->CleanUp();
    });
    // Every item is visible here.
    DialogItem::spInstanceVisible = +[](DialogItem&) { return true; };
}

const char* const kNames[] = {"Intro", "intro", "Other", "Hint", "Quiet", "Both", "Nobody", ""};
const char* const kBranches[] = {"", "START", "Hall", "cellar", "Gone"};

// Every instance the manager holds is found by its id.
void CheckOwnership(const DialogManager& m) {
    for (const auto& [id, instance] : m.mInstances)
        if (instance != nullptr)
            Check(m.GetDialogInstance(id) == instance && m.GetInstanceID(instance) == id);
    for (const auto& [id, pending] : m.mPendingSoloItems)
        Check(m.GetDialogInstance(id) == pending.mpInstance);
    if (m.miPendingDialogID != -1 && m.mpPendingDialog != nullptr)
        Check(m.GetDialogInstance(m.miPendingDialogID) == m.mpPendingDialog);
    Check(m.miNextInstanceID >= 1);
}

}  // namespace legacy_dialog_manager_calls

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace legacy_dialog_manager_calls;
    StartOnce(&Start, [](const char*) {});
    DialogManager& m = DialogManager::msDialogManager;
    std::vector<int> ids;
    auto pick = [&](uint8_t arg) { return ids.empty() ? arg % 4 : ids[arg % ids.size()]; };
    for (size_t i = 0; i + 1 < size && i < 512; i += 2) {
        const uint8_t call = data[i] & 0x0f;
        const uint8_t arg = data[i + 1];
        const String name(kNames[arg % 8]);
        const String branch(kBranches[(arg >> 3) % 5]);
        switch (call) {
            case 0:
            case 1: {
                const int id = m.RunDialog(Resource(), name, branch);
                if (id != -1) ids.push_back(id);
                break;
            }
            case 2:
                m.ContinueDialog(pick(arg), name, branch);
                break;
            case 3:
                m.StopDialog(pick(arg));
                break;
            case 4:
                m.StopAll();
                break;
            case 5:
                m.DeleteAll();
                break;
            case 6:
            case 7:
            case 8:
                m.PeriodicCall();
                break;
            case 9:
            case 10: {
                // The top branch of an instance leaves as the argument says: exit, jump, or an exit trigger.
                DialogInstance* instance = m.GetDialogInstance(pick(arg));
                DialogBranchInstance* top = instance != nullptr ? instance->GetActiveBranch() : nullptr;
                if (top == nullptr) break;
                switch ((arg >> 5) & 3) {
                    case 0:
                        top->mState = DialogBranchInstance::eBranchExited;
                        break;
                    case 1:
                        top->mState = DialogBranchInstance::eBranchJumping;
                        top->mJumpToBranch = branch;
                        break;
                    default:
                        top->mFinalExitTrigger = 1 + (arg & 1);
                        break;
                }
                break;
            }
            case 11: {
                if (DialogInstance* instance = m.GetDialogInstance(pick(arg)))
                    instance->SetActiveBranch(name, branch);
                break;
            }
            case 12:
                if (DialogInstance* instance = m.GetDialogInstance(pick(arg))) instance->ExitDialog();
                break;
            case 13:
                m.miNextInstanceID = arg & 1 ? 2147483647 : 2147483646;
                break;
            default:
                (void)m.GetCurrentSingleDialogInstanceID();
                (void)m.GetPendingSoloItem(pick(arg));
                break;
        }
        CheckOwnership(m);
    }
    m.DeleteAll();
    Check(!m.IsInstanceActive());
    m.Shutdown();
    return 0;
}
