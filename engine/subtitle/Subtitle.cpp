#include "subtitle/Subtitle.h"

#include "animation/PlaybackController.h"
#include "dialog/text/DialogUtils.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/StaticOrder.h"
#include "localization/DialogInstanceID.h"
#include "localization/LanguageDB.h"
#include "reflection/ObjData.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(27) constinit Subtitle::List Subtitle::msSubtitleList;
int Subtitle::msNextSubID = 1;
bool Subtitle::smbEnabled = true;
VH_STATIC_GROUP(27) Set<String> Subtitle::msActiveSequenceDescriptions;
VH_STATIC_GROUP(27) CallbacksBase Subtitle::msSubCreateCallback;
VH_STATIC_GROUP(27) CallbacksBase Subtitle::msSubDestroyCallback;
VH_STATIC_GROUP(27) CallbacksBase Subtitle::msSubSequenceBeginCallback;
VH_STATIC_GROUP(27) CallbacksBase Subtitle::msSubSequenceEndCallback;

namespace {

constexpr int32_t kTopSkippedFlag = PlaybackController::eTimeJumped;          // 0x100000
constexpr int32_t kLineSkippedFlag = PlaybackController::ePageAdvanced;       // 0x2000000
constexpr int32_t kDialogExchangeFlag = PlaybackController::eDialogExchange;  // 0x400000

// The subtitle's completed callback: the controller calls it with itself as the value.
class SubtitleCompleteClosure : public MethodImplBase<void(PlaybackController*)> {
public:
    explicit SubtitleCompleteClosure(Subtitle* subtitle)
        : MethodImplBase<void(PlaybackController*)>(subtitle, &Subtitle::PlaybackComplete) {}
    void Call(void* value, const MetaClassDescription*) override {
        static_cast<Subtitle*>(mpObject)->PlaybackComplete(static_cast<PlaybackController*>(value));
    }
    using MethodImplBase<void(PlaybackController*)>::Call;
};

void CallWithID(CallbacksBase& callbacks, int id) {
    int32_t value = id;
    callbacks.Call(&value, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
}

// The hidden rule on a line's flag word: under a dialog exchange only "Hide Subtitles" hides, elsewhere
// "Is Silent" does too.
bool FlagsHide(int32_t flags, const PlaybackController* controller) {
    const Ptr<PlaybackController> top =
        controller != nullptr ? controller->GetTopParent() : Ptr<PlaybackController>();
    if (top && (top->mFlags.mFlags & kDialogExchangeFlag) != 0)
        return (flags & LanguageResource::eHideSubtitles) != 0;
    return (flags & (LanguageResource::eHideSubtitles | LanguageResource::eIsSilent)) != 0;
}

bool TextShows(String text) {
    DialogUtils::RemoveAllComments(text);
    return !text.empty();
}

// Runs after a scene has finished opening (scene/Scene.h hook).
void ResetSequencesAfterSceneOpen() {
    Subtitle::ResetActiveSequenceDescriptions();
}
VH_STATIC_GROUP(27)
StaticStep sInstallSceneOpenHook([] { Scene::spAfterSceneOpenFinished = &ResetSequencesAfterSceneOpen; });

}  // namespace

Subtitle::Subtitle() : mSubID(GenerateNewSubtitleID()) {
    mpPrevSubtitle = msSubtitleList.mpTail;
    if (msSubtitleList.mpTail != nullptr)
        msSubtitleList.mpTail->mpNextSubtitle = this;
    else
        msSubtitleList.mpHead = this;
    msSubtitleList.mpTail = this;
    ++msSubtitleList.mCount;
    mbListed = true;
}

Subtitle::Subtitle(const Subtitle& other)
    : Periodic(),
      mpDisplayAgent(other.mpDisplayAgent),
      mpController(other.mpController),
      mhLanguageResource(other.mhLanguageResource),
      mhLanguageRes(other.mhLanguageRes),
      mSubID(other.mSubID),
      mDlgInstanceID(other.mDlgInstanceID),
      mbAdvanceToEnd(other.mbAdvanceToEnd),
      mSequenceDescription(other.mSequenceDescription),
      mSequenceFlags(other.mSequenceFlags),
      mLastContribution(other.mLastContribution) {}

Subtitle::~Subtitle() {
    EndCurrentPlayback();
    Unlist();
}

void Subtitle::Unlist() {
    if (!mbListed) return;
    if (mpPrevSubtitle != nullptr)
        mpPrevSubtitle->mpNextSubtitle = mpNextSubtitle;
    else
        msSubtitleList.mpHead = mpNextSubtitle;
    if (mpNextSubtitle != nullptr)
        mpNextSubtitle->mpPrevSubtitle = mpPrevSubtitle;
    else
        msSubtitleList.mpTail = mpPrevSubtitle;
    mpPrevSubtitle = nullptr;
    mpNextSubtitle = nullptr;
    --msSubtitleList.mCount;
    mbListed = false;
}

int Subtitle::GenerateNewSubtitleID() {
    const auto next = [](int id) { return id == INT32_MAX ? 1 : id + 1; };
    int candidate = msNextSubID;
    for (bool taken = true; taken;) {
        taken = false;
        for (Subtitle* s = msSubtitleList.mpHead; s != nullptr; s = s->mpNextSubtitle) {
            if (s->mSubID == candidate) {
                taken = true;
                candidate = next(candidate);
                msNextSubID = candidate;
                break;
            }
        }
    }
    msNextSubID = next(candidate);
    return candidate;
}

// ---- Binding.

void Subtitle::BindController(const Ptr<PlaybackController>& controller) {
    if (mpController) EndCurrentPlayback();
    mpController = controller;
    mDlgInstanceID = -1;
    if (PlaybackController* c = mpController.get()) {
        c->mCompletedCallbacks.AddCallbackBase(new SubtitleCompleteClosure(this));
        if (const auto* tag = c->GetObjData<DialogInstanceID>(Symbol(DialogInstanceID::kObjDataName), false))
            mDlgInstanceID = tag->mID;
    }
}

void Subtitle::Display(const Ptr<PlaybackController>& controller, const Handle<LanguageResource>& line) {
    BindController(controller);
    mhLanguageResource = line;
    mhLanguageRes.Clear();
}

void Subtitle::Display(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line) {
    BindController(controller);
    mhLanguageRes = line;
    mhLanguageResource.Clear();
}

void Subtitle::BindDisplayAgent(const Ptr<Agent>& agent) {
    Agent* const old = mpDisplayAgent.get();
    if (agent.get() == old) return;
    if (old != nullptr && spSetDisplayTextController != nullptr)
        spSetDisplayTextController(old, Ptr<PlaybackController>());
    mpDisplayAgent = agent.get();
    if (!agent) return;
    if (mpController && mpController->GetScene() == nullptr && agent->GetScene() != nullptr)
        mpController->SetScene(Ptr<Scene>(agent->GetScene()));
    if (spSetDisplayTextController != nullptr) spSetDisplayTextController(agent.get(), mpController);
}

void Subtitle::EndCurrentPlayback() {
    BindDisplayAgent(Ptr<Agent>());
    if (mpController) {
        SubtitleCompleteClosure probe(this);
        mpController->mCompletedCallbacks.RemoveCallbackBase(&probe);
        mpController = nullptr;
    }
    if (mLastContribution > 0.0f) {
        if (HasText() && !HiddenByID(mSubID)) CallWithID(msSubDestroyCallback, mSubID);
        mLastContribution = 0.0f;
    }
    if ((mSequenceFlags & eSequenceEnd) != 0 && msActiveSequenceDescriptions.count(mSequenceDescription) != 0)
        DoSubEndSequenceCallback(mSubID);
}

void Subtitle::PlaybackComplete(PlaybackController*) {
    EndCurrentPlayback();
}

void Subtitle::Shutdown() {
    for (Subtitle* s = msSubtitleList.mpHead; s != nullptr;) {
        Subtitle* next = s->mpNextSubtitle;
        s->EndCurrentPlayback();
        s = next;
    }
}

void Subtitle::ClearScriptCallbacks() {
    msSubSequenceBeginCallback.Clear();
    msSubSequenceEndCallback.Clear();
    msSubCreateCallback.Clear();
    msSubDestroyCallback.Clear();
}

// ---- Queries.

bool Subtitle::GetSubtitlesHidden() const {
    if (const LanguageResource* line = mhLanguageResource.GetObject()) {
        if (FlagsHide(line->mFlags.mFlags, mpController.get())) return true;
        const auto shows = spDialogInstanceShowsSubtitles;
        const int known = shows != nullptr ? shows(mDlgInstanceID) : -1;
        return known == 0;
    }
    if (const LanguageRes* record = mhLanguageRes.GetObject())
        return FlagsHide(record->mFlags.mFlags, mpController.get());
    return false;
}

bool Subtitle::HasText() const {
    if (const LanguageResource* line = mhLanguageResource.GetObject()) return TextShows(line->mText);
    if (const LanguageRes* record = mhLanguageRes.GetObject()) {
        Ptr<LanguageDB> db;
        const LanguageRes* found = LanguageDB::FindResourceGlobal(record->mID, &db, false);
        if (found == nullptr || !db) return false;
        return TextShows(found->GetText(db->GetActiveLocalizations(), false));
    }
    return false;
}

bool Subtitle::SubtitlesOn() {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool on = true;
    if (prefs != nullptr && !prefs->GetKeyValue(kPropKeySubtitles, on)) on = true;
    return on;
}

Subtitle* Subtitle::SubtitleByID(int id) {
    for (Subtitle* s = msSubtitleList.mpHead; s != nullptr; s = s->mpNextSubtitle) {
        if (s->mSubID == id) return s;
    }
    return nullptr;
}

Subtitle* Subtitle::ActiveSubtitleByDialogInstanceID(int id) {
    for (Subtitle* s = msSubtitleList.mpHead; s != nullptr; s = s->mpNextSubtitle) {
        if (s->mDlgInstanceID == id && s->mpController && s->mpController->mCachedContribution > 0.0f)
            return s;
    }
    return nullptr;
}

bool Subtitle::HiddenByID(int id) {
    const Subtitle* s = SubtitleByID(id);
    return s != nullptr && s->GetSubtitlesHidden();
}

// ---- Callbacks.

void Subtitle::DoSubCreateCallback(int id) {
    if (!HiddenByID(id)) CallWithID(msSubCreateCallback, id);
}

void Subtitle::DoSubDestroyCallback(int id) {
    if (!HiddenByID(id)) CallWithID(msSubDestroyCallback, id);
}

void Subtitle::DoSubBeginSequenceCallback(int id) {
    const bool hidden = HiddenByID(id);
    const bool fire =
        !hidden && msSubSequenceBeginCallback.GetNumCallbacks() > 0 && msActiveSequenceDescriptions.empty();
    if (!hidden) msActiveSequenceDescriptions.insert(mSequenceDescription);
    if (fire) CallWithID(msSubSequenceBeginCallback, id);
}

void Subtitle::DoSubEndSequenceCallback(int id) {
    if (HiddenByID(id)) return;
    const auto found = msActiveSequenceDescriptions.find(mSequenceDescription);
    if (found == msActiveSequenceDescriptions.end()) return;
    msActiveSequenceDescriptions.erase(found);
    if (msActiveSequenceDescriptions.empty()) CallWithID(msSubSequenceEndCallback, id);
}

// ---- The frame.

void Subtitle::PeriodicCall() {
    if (mpController) {
        const float c = mpController->mCachedContribution;
        const float p = mLastContribution;
        if (c > 0.0f && p <= 0.0f) {
            if ((mSequenceFlags & eSequenceBegin) != 0) DoSubBeginSequenceCallback(mSubID);
            if (HasText() && !HiddenByID(mSubID)) CallWithID(msSubCreateCallback, mSubID);
        } else if (c <= 0.0f && p > 0.0f) {
            if (HasText() && !HiddenByID(mSubID)) CallWithID(msSubDestroyCallback, mSubID);
            if ((mSequenceFlags & eSequenceEnd) != 0) DoSubEndSequenceCallback(mSubID);
        }
        mLastContribution = c;
    }
    // A callback may have ended the playback.
    if (mbAdvanceToEnd && mpController) {
        PlaybackController* line = mpController.get();
        const Ptr<PlaybackController> top = line->GetTopParent();
        top->SetTime(top->mCachedTime + line->mLength - line->mCachedTime);
        top->SetFlagBits(kTopSkippedFlag);
        line->SetFlagBits(kLineSkippedFlag);
        mbAdvanceToEnd = false;
    }
}

void Subtitle::AdvanceActiveSubtitles() {
    Subtitle* first = nullptr;
    float least = 0.0f;
    for (Subtitle* s = msSubtitleList.mpHead; s != nullptr; s = s->mpNextSubtitle) {
        const PlaybackController* c = s->mpController.get();
        if (c == nullptr || c->mCachedContribution <= 0.0f) continue;
        const float remaining = c->mLength - c->mCachedTime;
        if (first == nullptr || remaining < least) {
            first = s;
            least = remaining;
        }
    }
    if (first != nullptr) first->mbAdvanceToEnd = true;
}
