// Plays a fuzzed ".dlg" through the legacy dialog runtime: the resource is read as its file holds it, its
// first dialog (else its first solo item) runs, and for at most 200 frames each byte chooses what the player
// and the game do that frame: pick a choice, complete the playing item, cut its line short, jump, stop.
// Timed texts advance a line per frame. No input may crash, hang or leak; after the input every instance,
// timed text and element is gone.
//
// Input: one byte n, then n selection bytes, then the ".dlg" bytes.
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "animation/PlaybackController.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogUI.h"

namespace legacy_dialog_play {

constexpr int kMaxFrames = 200;

// The one cached resource every input is read into.
DialogResource* gResource = nullptr;
Handle<DialogResource>& Resource() {
    static Handle<DialogResource> handle;
    return handle;
}

void Start() {
    StartPropertySetReading();
    DialogResource::Initialize();
    gResource = new DialogResource();
    gResource->mObjectName = "play.dlg";
    Resource() = Handle<DialogResource>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("play.dlg")), gResource,
        MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
}

// A small conversation: a choice that jumps, one that leaves through the exit item, a shuffled item, a
// fallback, an item depending on its own branch, and a solo item.
void FillResource(DialogResource& resource) {
    uint32_t uid = 1;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    dialog->mName = "Talk";
    dialog->mUID = uid++;
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = uid++;
    Ptr<DialogBranch> hall = dialog->AddBranch();
    hall->mName = "Hall";
    hall->mUID = uid++;
    Ptr<DialogItem> enter = start->AddEnterItem();
    enter->mUID = uid++;
    enter->AddNewExchange()->mUID = uid++;
    Ptr<DialogItem> jump = start->AddNewItem();
    jump->mUID = uid++;
    Ptr<DialogExchange> jumping = jump->AddNewExchange();
    jumping->mUID = uid++;
    jumping->mBranchLink = "Hall";
    jumping->AddNewLine()->mUID = uid++;
    Ptr<DialogItem> shuffled = start->AddNewItem();
    shuffled->mUID = uid++;
    shuffled->mPlaybackMode.mVal = 3;
    for (int i = 0; i < 3; ++i) shuffled->AddNewExchange()->mUID = uid++;
    Ptr<DialogItem> leave = start->AddNewItem();
    leave->mUID = uid++;
    leave->mExitTrigger = 1;
    Ptr<DialogItem> fallback = start->AddNewItem();
    fallback->mUID = uid++;
    fallback->mbFallbackModeOn = true;
    Ptr<DialogItem> self = start->AddNewItem();
    self->mUID = uid++;
    self->mDependentVisBranch = "START";
    start->AddExitItem()->mUID = uid++;
    Ptr<DialogItem> back = hall->AddNewItem();
    back->mUID = uid++;
    back->mPlaybackMode.mVal = 2;
    back->AddNewExchange()->mExitTrigger = 2;
    Ptr<DialogItem> solo = resource.AddSoloItem();
    solo->mName = "Hint";
    solo->mUID = uid++;
    solo->AddNewExchange()->mUID = uid++;
}

void WriteSeed(const char* folder, const char* name, const std::string& selections, DialogResource& resource) {
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(resource, result);
    if (!file) return;
    const std::string bytes = StreamBytes(file);
    std::string input(1, static_cast<char>(selections.size()));
    input += selections;
    input += bytes;
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << input;
}

void WriteSeeds(const char* folder) {
    DialogResource empty;
    WriteSeed(folder, "empty", "", empty);
    DialogResource talk;
    FillResource(talk);
    WriteSeed(folder, "first_choices", std::string("\x00\x80\x00\x80\x80\x00", 6), talk);
    WriteSeed(folder, "jump_and_back", std::string("\x80\x01\x80\x80\x00\x80\x80", 7), talk);
    WriteSeed(folder, "shuffle_and_leave", std::string("\x81\x02\x82\x02\x83\x03\x84\x03\x80", 9), talk);
    WriteSeed(folder, "stops", std::string("\x80\x7f\x40\x41", 4), talk);
}

MetaOpResult Load(DialogResource& resource, MetaStream& in) {
    const MetaOpResult result =
        PerformMetaOperation(&resource, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    if (result != eMetaOpResultSuccess) return result;
    return PerformMetaOperation(&resource, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
}

// The first dialog's name, else the first solo item's; empty for none.
String FirstRunnable(const DialogResource& resource) {
    for (int i = 0; i < resource.mDialogs.GetSize(); ++i) {
        auto at = resource.mResDialogs.find(resource.mDialogs[i]);
        if (at != resource.mResDialogs.end() && at->second && !at->second->mName.empty()) return at->second->mName;
    }
    for (int i = 0; i < resource.mSoloItems.GetSize(); ++i) {
        auto at = resource.mResItems.find(resource.mSoloItems[i]);
        if (at != resource.mResItems.end() && at->second && !at->second->mName.empty()) return at->second->mName;
    }
    return String();
}

// One frame of the player and the game, as the byte says: bit 7 completes the playing item, 0x7f stops the
// dialog, 0x40..0x4f cuts the line short or asks for a jump, anything else picks a choice.
void Act(int id, uint8_t byte) {
    DialogManager& m = DialogManager::msDialogManager;
    DialogInstance* instance = m.GetDialogInstance(id);
    if (instance == nullptr) return;
    if (byte == 0x7f) {
        m.StopDialog(id);
        return;
    }
    if ((byte & 0x80) != 0) instance->SetExecutingItemComplete();
    if ((byte & 0xf0) == 0x40) {
        if ((byte & 1) != 0) {
            m.AdvanceInstanceCurrentLine(id);
        } else if (DialogBranchInstance* branch = instance->GetActiveBranch()) {
            branch->mPendingJumpToBranch = (byte & 2) != 0 ? "Hall" : "START";
        }
        return;
    }
    const int choices = instance->GetNumItemChoices();
    if (choices > 0) {
        (void)instance->ItemDisplayTextAtIndex(byte % choices);
        instance->SelectItem(byte & 0x7f);
    }
}

void AdvanceTimedTexts() {
    const std::vector<TimedText*> texts = DialogUI::msDialogUI.mTimedTexts;
    for (TimedText* text : texts) {
        text->TimedTextComplete(nullptr);
        text->PeriodicCall();
    }
    DialogUI::msDialogUI.PeriodicCall();
}

}  // namespace legacy_dialog_play

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace legacy_dialog_play;
    StartOnce(&Start, WriteSeeds);
    if (size < 1) return 0;
    const size_t count = data[0];
    if (1 + count > size) return 0;
    const uint8_t* selections = data + 1;
    MetaStream in;
    if (!AttachInput(in, "play.dlg", data + 1 + count, size - 1 - count)) return 0;
    DialogResource& resource = *gResource;
    if (Load(resource, in) == eMetaOpResultSuccess) {
        DialogManager& m = DialogManager::msDialogManager;
        const String name = FirstRunnable(resource);
        const int id = name.empty() ? -1 : m.RunDialog(Resource(), name, String());
        for (int frame = 0; frame < kMaxFrames && m.IsInstanceActive(); ++frame) {
            m.PeriodicCall();
            AdvanceTimedTexts();
            if (count > 0) Act(id, selections[static_cast<size_t>(frame) % count]);
        }
        m.DeleteAll();
    }
    DialogUI::msDialogUI.DeleteAll();
    DialogManager::msDialogManager.Shutdown();
    Check(!DialogManager::msDialogManager.IsInstanceActive() && DialogUI::msDialogUI.mTimedTexts.empty());
    resource.CleanUp();
    // Released controllers go at the collection, as the engine's shutdown and load teardown do.
    PlaybackController::GarbageCollect();
    return 0;
}
