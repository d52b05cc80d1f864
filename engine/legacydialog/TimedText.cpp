// An exchange shown as timed subtitles with voices and lip sync, or (chore mode) as an empty generated chore.
#include "legacydialog/TimedText.h"

#include "acting/ActorAgentMapper.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "dialog/text/DialogUtils.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogUI.h"
#include "localization/TimedText.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "foundation/math/Node.h"
#include "sound/SoundData.h"
#include "sound/system/SoundSystem.h"
#include "subtitle/Subtitle.h"

namespace {

using TimedTextCompletionFn = MethodOptimizedImpl<TimedText, void(PlaybackController*)>;

void RemoveCompletion(TimedText* text, PlaybackController& controller) {
    TimedTextCompletionFn like(text, &TimedText::TimedTextComplete);
    controller.mCompletedCallbacks.RemoveCallbackBase(&like);
}

}  // namespace

TimedText::TimedText(int instanceID, Ptr<DialogExchange> exchange) : miInstanceID(instanceID) {
    if ((msFlags & kChoreMode) != 0) {
        Handle<Chore> handle = BuildChore(exchange);
        Chore* chore = handle.GetObject();
        if (chore == nullptr) {
            // Nothing to play: the first call completes the item.
            mbAdvance = true;
            return;
        }
        mpChoreController = Ptr<PlaybackController>(new PlaybackController());
        mpChoreController->SetFlagBits(PlaybackController::eDialogExchange);
        mpChoreController->SetTime(0.0f);
        mpChoreController->SetContribution(1.0f);
        mpChoreController->mCompletedCallbacks.AddCallbackBase(new TimedTextCompletionFn(this, &TimedText::TimedTextComplete));
        // The controller owns the chore from here on.
        mpChoreController->AddObjData<Chore>(chore, Symbol(kGeneratedChoreName));
        chore->CreateInstance(DialogManager::kDialogChorePriority, nullptr, mpChoreController.get(), nullptr, false,
                              false);
        mpChoreController->Play();
        return;
    }

    mpTextController = Ptr<PlaybackController>(new PlaybackController());
    mpTextController->SetTime(0.0f);
    mpTextController->SetContribution(1.0f);
    mpTextController->mCompletedCallbacks.AddCallbackBase(new TimedTextCompletionFn(this, &TimedText::TimedTextComplete));
    mpSubtitle = new Subtitle();
    mpTextController->AddObjData<DialogInstanceID>(new DialogInstanceID(miInstanceID),
                                                   Symbol(DialogUI::msDialogObjectDataName));
    int actionLines = 0;
    const int count = exchange ? exchange->GetNumLines() : 0;
    for (int f = 0; f < count; ++f) {
        Ptr<DialogLine> line = exchange->GetLineAt(f);
        if (line && ActorAgentMapper::GameIsActionLineActor(line->mLangResProxy.GetPrefix(false))) {
            ++actionLines;
            continue;
        }
        Ptr<LanguageResource> record = line ? line->mLangResProxy.GetLangRes() : Ptr<LanguageResource>();
        mLangResources.Push_Back(record);
        if (!record) continue;
        String text = record->GetText();
        DialogUtils::RemoveAllComments(text);
        if (text.empty()) continue;
        miLastTextIndex = f - actionLines;
        if (miFirstTextIndex == -1) miFirstTextIndex = f - actionLines;
    }
    miNumLangResources = mLangResources.GetSize();
    mbAdvance = true;
}

TimedText::~TimedText() {
    if (mpTextController) {
        RemoveCompletion(this, *mpTextController);
        mpTextController = Ptr<PlaybackController>();
    }
    delete mpSubtitle;
    mpSubtitle = nullptr;
    mLangResources.Clear(0);
    if (mpChoreController) {
        RemoveCompletion(this, *mpChoreController);
        if (Chore* chore = mpChoreController->GetObjData<Chore>(Symbol(kGeneratedChoreName), false))
            chore->SetHandle(Handle<Chore>());
        mpChoreController = Ptr<PlaybackController>();
    }
}

Handle<Chore> TimedText::BuildChore(const Ptr<DialogExchange>& exchange) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (!exchange || cache == nullptr) return Handle<Chore>();
    auto* chore = new Chore();
    chore->SetLength(-1.0f);
    Handle<Chore> handle(
        cache->AddUnbackedObject(chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription(), false, Symbol()));
    if (handle.GetHandleObjectInfo() == nullptr) {
        delete chore;
        return Handle<Chore>();
    }
    chore->SetHandle(handle);
    return handle;
}

void TimedText::TimedTextComplete(PlaybackController*) {
    mbAdvance = true;
}

void TimedText::CompleteItem() {
    mbFinished = true;
    DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(miInstanceID);
    if (instance == nullptr) return;
    // The item's callbacks run now; whatever they delete, this timed text stays until they return.
    DialogUI& ui = DialogUI::msDialogUI;
    TimedText* previous = ui.mpCompletingText;
    ui.mpCompletingText = this;
    instance->SetExecutingItemComplete();
    ui.mpCompletingText = previous;
}

void TimedText::PeriodicCall() {
    if (!mbAdvance || mbFinished) return;
    if (!mpTextController) {
        // Chore mode (or nothing to play).
        CompleteItem();
        return;
    }
    delete mpSubtitle;
    mpSubtitle = new Subtitle();
    mpTextController->Stop();
    mpTextController->SetTime(0.0f);
    const int k = miNumLangResources - mLangResources.GetSize();
    if (miFirstTextIndex != -1 && k == miFirstTextIndex) mpSubtitle->mSequenceFlags |= Subtitle::eSequenceBegin;
    if (miLastTextIndex != -1 && k == miLastTextIndex) mpSubtitle->mSequenceFlags |= Subtitle::eSequenceEnd;

    Ptr<LanguageResource> record;
    while (!record && mLangResources.GetSize() > 0) {
        record = mLangResources[0];
        mLangResources.RemoveElement(0);
    }
    if (!record) {
        CompleteItem();
        mbAdvance = false;
        return;
    }

    String text = record->GetText();
    DialogUtils::RemoveAllComments(text);
    float seconds = TimedTextLength(text.size());
    Handle<SoundData> voice = record->RetrieveVoiceData();
    if (HandleObjectInfo* info = voice.GetHandleObjectInfo()) {
        info->EnsureIsLoaded();
        if (SoundData* data = voice.GetObject()) {
            seconds = data->GetLength(false);
            if (SoundSystem* sound = SoundSystem::Get()) {
                SoundSystem::PlayParameters parameters;
                parameters.mpController = mpTextController;
                parameters.mControllerFlags = PlaybackController::eVoice;
                parameters.mfFadeInTime = 0.0f;
                (void)sound->PlaySoundHandle(PlayableHandle(voice), parameters);
            }
        }
    }
    mpTextController->SetLength(seconds);
    Handle<LanguageResource> line;
    line = ResourceAddress(LanguageResource::ResourceName(record->GetID()));
    mpSubtitle->Display(mpTextController, line);
    mpTextController->Play();
    PreviewLipSync(record, String(), mpTextController);
    mbAdvance = false;
}

void TimedText::EarlyTerminate() {
    if (mpSubtitle != nullptr) mpSubtitle->AdvanceToEnd();
    if (mpChoreController) mpChoreController->DoPlaybackCompleted();
    mLangResources.Clear(0);
}

bool TimedText::PreviewLipSync(const Ptr<LanguageResource>& record, const String&,
                               const Ptr<PlaybackController>& controller) {
    if (!record) return false;
    String name = ActorAgentMapper::GameActorToAgent(record->GetPrefix());
    const Map<String, String>& remap = DialogManager::msDialogManager.mChoreAgentRemap;
    auto mapped = remap.find(name);
    if (mapped != remap.end()) name = mapped->second;
    Ptr<Agent> agent = Agent::FindAgent(Symbol(name));
    if (!agent || agent->GetNode() == nullptr) return false;
    auto* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    Handle<Animation> animation = record->RetrieveAnimation();
    HandleObjectInfo* info = animation.GetHandleObjectInfo();
    if (manager == nullptr || info == nullptr) return false;
    info->EnsureIsLoaded();
    if (animation.GetObject() == nullptr) return false;
    Ptr<PlaybackController> playing = controller;
    manager->ApplyAnimation(playing, Ptr<Animation>(animation.GetObject()), -1);
    return true;
}
