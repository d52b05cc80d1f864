// The branch and item instances as far as the dialog runtime's own objects need them; their play is the
// branch and item runtime's, which builds over these members.
#include "legacydialog/DialogBranchInstance.h"

#include "chore/Chore.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "reflection/MetaDescribe.h"

DialogBranchInstance::~DialogBranchInstance() {
    DialogItemInstance* item = mpExecutingItem;
    mpExecutingItem = nullptr;
    delete item;
    StopBackgroundChore();
}

void DialogBranchInstance::Run() {
    RunBackgroundChore();
}

void DialogBranchInstance::PrepForJump() {
    if (mpElement && mpElement->mPersistBGChore) return;
    StopBackgroundChore();
    mbBGChoreRan = false;
}

void DialogBranchInstance::SetExecutingItemComplete() {
    if (mpExecutingItem != nullptr) mpExecutingItem->SetGameExecutionComplete(true);
}

void DialogBranchInstance::Suspend() {
    if (mbSuspended) return;
    mbSuspended = true;
    StopBackgroundChore();
    mbBGChoreRan = false;
}

void DialogBranchInstance::Reanimate() {
    if (!mbSuspended) return;
    RunBackgroundChore();
    mbSuspended = false;
}

Handle<ZqTexture> DialogBranchInstance::ItemTextureAtIndex(int) const {
    return Handle<ZqTexture>();
}

DialogItemInstance::~DialogItemInstance() {
    Handle<Chore> chore;
    DialogInstance* instance = nullptr;
    if (StopBackgroundChoreStage1(chore, instance)) instance->RemovePlayingBGChore(chore.GetObjectName());
}

void DialogItemInstance::Run() {
    mbRunning = true;
}

void DialogItemInstance::PeriodicUpdate() {
    if (mbRunning) mbFinished = true;
}

bool DialogItemInstance::IsFinished(String& branchLink) {
    if (mbFinished && mpElement) branchLink = mpElement->mBranchLink;
    return mbFinished;
}

MetaClassDescription* DialogItemInstance::GetMetaClassDescription() const {
    return DialogBaseInstance<DialogItem>::GetMetaClassDescription();
}
