#include "dialog/runtime/DlgNodeInstanceChorePlayer.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "animation/KeyframedValue.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgManager.h"
#include "foundation/UID.h"
#include "reflection/Console.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Scene.h"

namespace {

[[maybe_unused]] const bool sDlgChorePlayerMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeChore] = &DlgMakeNodeInstance<DlgNodeInstanceChore>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeExchange] = &DlgMakeNodeInstance<DlgNodeInstanceExchange>;
    DlgManager::sInstanceHooks.mpChorePlayersOnInstanceEnding = [](const Ptr<DlgContext>& context) {
        DlgNodeInstanceChorePlayer::OnInstanceEnding(context);
    };
    return true;
}();

}  // namespace

// ---- The chore player

void DlgNodeInstanceChorePlayer::SetExecutingInstanceID(int32_t id) {
    if (DlgManager* manager = DlgManager::GetManager()) manager->miExecutingInstanceID = id;
}

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController) mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume() {
    if (mpController && (mpController->mFlags.mFlags & PlaybackController::ePaused) != 0) mpController->Play();
}

void DlgNodeInstanceChorePlayer::StopActivity() {
    if (!mpController) return;
    // Held while its callbacks run: a callback may stop or end the dialog.
    Ptr<PlaybackController> controller = mpController;
    if ((controller->mFlags.mFlags & PlaybackController::eCompleted) == 0) {
        controller->Stop();
        controller->DoPlaybackEndAndComplete();
    }
    mpController = nullptr;
}

PlaybackController* DlgNodeInstanceChorePlayer::MakeController() {
    auto* controller = new (std::nothrow) PlaybackController();
    mpController = controller;
    if (controller == nullptr) return nullptr;
    Ptr<Scene> bottom = Scene::GetBottomScene();
    if (bottom) controller->SetScene(bottom);
    return controller;
}

void DlgNodeInstanceChorePlayer::CrossfadeOnInitialUpdate() {
    Handle<Chore> handle = GetPlayerChore();
    Chore* chore = handle.GetObject();
    if (chore == nullptr) return;
    const Symbol controlName(kCrossfadeControlName);
    for (int i = 0; i < chore->GetNumAgents(); ++i) {
        Ptr<ChoreAgent> agent = chore->GetAgent(i);
        if (!agent || !agent->GetAgentName().EndsWith(".scene")) continue;
        DCArray<int> resources;
        chore->FindResource(Symbol(agent->GetAgentName()), resources);
        if (resources.GetSize() == 0) continue;
        ChoreResource* resource = chore->GetResource(resources[0]);
        if (resource == nullptr) continue;
        Ptr<KeyframedValue<bool>> control = resource->GetKeyedControllValue<bool>(controlName, 0);
        if (!control) continue;
        for (int k = 0; k < control->mSamples.GetSize(); ++k) mCrossfadeTime = control->mSamples[k].mTime;
    }
}

void DlgNodeInstanceChorePlayer::CrossfadeInProgressUpdate() {
    if (!mpController || mCrossfadeTime <= 0.0f) return;
    const float time = mpController->mCachedTime;
    if (mCrossfadeTime > time) return;
    mCrossfadeTime = 0.0f;
    mStatus = eFinished;
    // Above the chores it fades into; a priority from data may already be the largest.
    if (mpController->mPriority < std::numeric_limits<int32_t>::max()) mpController->SetPriority(mpController->mPriority + 1);
    mpController->FadeOut(mpController->mLength - time, PlaybackController::eFadeLinear);
}

// ---- The chore node

void DlgNodeInstanceChore::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceChore(Ptr<DlgNodeInstanceChore>(this));
}

bool DlgNodeInstanceChorePlayer::UpdateUntilStart() {
    if (UpdateEndsAtHead()) return true;

    PreloadNode();
    if (mStatus == eRunning) {
        CrossfadeInProgressUpdate();
        if (IsCompleted()) {
            StopActivity();
            mStatus = eFinished;
        }
        return true;
    }
    if (mStatus != eNotStarted) return true;

    CountExecution();
    mStatus = eFinished;
    return false;
}

Handle<Chore> DlgNodeInstanceChore::GetPlayerChore() {
    auto* node = dynamic_cast<DlgNodeChore*>(GetNode());
    return node != nullptr ? node->mChore : Handle<Chore>();
}

int DlgNodeInstanceChore::Update() {
    if (UpdateUntilStart()) return mStatus;
    auto* node = dynamic_cast<DlgNodeChore*>(GetNode());
    if (node == nullptr) return mStatus;
    Handle<Chore> handle = GetPlayerChore();
    Chore* chore = handle.GetObject();
    if (chore == nullptr) return mStatus;
    const float fadeIn = (chore->mFlags.mFlags & Chore::eBackgroundFade) != 0 ? Chore::GetChoreFadeTime() : 0.0f;

    SetExecutingInstanceID(miUniqueID);
    PlaybackController* controller = MakeController();
    if (controller != nullptr) chore->CreateInstance(node->mPriority, nullptr, controller, nullptr, false, false);
    SetExecutingInstanceID(UID::Generator::UninitUID());
    if (controller == nullptr) return mStatus;

    if (node->mLooping) controller->SetFlagBits(PlaybackController::eLoop);
    else controller->ClearFlagBits(PlaybackController::eLoop);
    if (fadeIn > 0.0f) controller->FadeIn(fadeIn, PlaybackController::eFadeLinear);
    else controller->Play();
    CrossfadeOnInitialUpdate();
    mStatus = eRunning;
    return mStatus;
}

// ---- The exchange node

int32_t DlgNodeInstanceExchange::PriorityOf(float priority) {
    if (std::isnan(priority)) return 0;
    if (priority >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (priority <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(priority);
}

void DlgNodeInstanceExchange::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceExchange(Ptr<DlgNodeInstanceExchange>(this));
}

Handle<Chore> DlgNodeInstanceExchange::GetPlayerChore() {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    return node != nullptr ? node->mhChore : Handle<Chore>();
}

Handle<Chore> DlgNodeInstanceExchange::BuildChore() {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    if (node == nullptr) return Handle<Chore>();
    DCArray<int> lines;
    if (node->GetEntryIDs(DlgNodeExchange::eLine, lines) == 0) return Handle<Chore>();
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return Handle<Chore>();
    auto* chore = new (std::nothrow) Chore();
    if (chore == nullptr) return Handle<Chore>();
    chore->SetLength(-1.0f);
    Handle<Chore> handle(cache->AddUnbackedObject(chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription(),
                                                  false, Symbol::EmptySymbol));
    if (handle.GetHandleObjectInfo() == nullptr) {
        delete chore;
        return Handle<Chore>();
    }
    chore->SetHandle(handle);
    return handle;
}

void DlgNodeInstanceExchange::StopActivity() {
    if (!mpController) return;
    Ptr<PlaybackController> controller = mpController;
    if ((controller->mFlags.mFlags & PlaybackController::eCompleted) == 0) {
        controller->SetFlagBits(PlaybackController::eTimeJumped);
        controller->Stop();
        controller->DoPlaybackEndAndComplete();
    }
    if (auto* placeholder = controller->GetObjData<Chore>(Symbol(kGeneratedChoreName), false))
        placeholder->SetHandle(Handle<Chore>());
    mpController = nullptr;
}

int DlgNodeInstanceExchange::Update() {
    if (UpdateUntilStart()) return mStatus;
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    if (node == nullptr) return mStatus;

    PlaybackController* controller = nullptr;
    if (Chore* chore = node->mhChore.GetObject()) {
        SetExecutingInstanceID(miUniqueID);
        controller = MakeController();
        if (controller != nullptr)
            chore->CreateInstance(PriorityOf(node->mPriority), &DlgNodeExchange::GetAgentRemap(), controller, nullptr,
                                  false, false);
        SetExecutingInstanceID(UID::Generator::UninitUID());
    } else {
        Handle<Chore> placeholder = BuildChore();
        if (Chore* chore = placeholder.GetObject()) {
            SetExecutingInstanceID(miUniqueID);
            controller = MakeController();
            if (controller != nullptr) {
                controller->SetFlagBits(PlaybackController::eDialogExchange);
                // The controller owns the placeholder from here on.
                controller->AddObjData<Chore>(chore, Symbol(kGeneratedChoreName));
                chore->CreateInstance(DlgConstants::kDlgChorePriority, nullptr, controller, nullptr, false, false);
                const Dlg* dlg = GetDlg().GetObject();
                Console_Printf("Dialog \"%s\", exchange %s: no chore, playing one made for its lines\n",
                               dlg != nullptr ? dlg->mName.c_str() : "", node->mName.CRCAsCstr());
            } else {
                // Nothing took the placeholder: it leaves the cache and goes.
                chore->SetHandle(Handle<Chore>());
                placeholder = Handle<Chore>();
                delete chore;
            }
            SetExecutingInstanceID(UID::Generator::UninitUID());
        }
    }
    if (controller == nullptr) return mStatus;

    controller->ClearFlagBits(PlaybackController::eLoop);
    controller->Play();
    CrossfadeOnInitialUpdate();
    mStatus = eRunning;
    return mStatus;
}
