// One run of an item: visibility, the playback modes and shuffle state, the exchange chore or timed text,
// completion, exit and the choice texts.
#include "legacydialog/DialogItemInstance.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "foundation/math/Vector.h"
#include "gamelogic/Rule.h"
#include "render/ZqTexture.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogUI.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "subtitle/Subtitle.h"

namespace {

using ItemCompletionFn = MethodOptimizedImpl<DialogItemInstance, void(PlaybackController*)>;

enum PlaybackMode : int32_t {
    eSequentialLooping = 0,
    eSequentialRepeatFinal = 1,
    eSequentialDieOff = 2,
    eShuffleRepeatAll = 3,
    eShuffleRepeatFinal = 4,
    eShuffleDieOff = 5,
    eFirstThenShuffle = 6,
};

// The shuffle-played key of each position, made once per position.
const Symbol& ShuffleKey(int index) {
    static std::vector<Symbol> keys;
    if (index < 0) return Symbol::EmptySymbol;
    while (static_cast<int>(keys.size()) <= index) {
        char text[24];
        snprintf(text, sizeof(text), "%s%d", DialogItemInstance::mShufflePlayedKeyPrefix,
                 static_cast<int>(keys.size()));
        keys.emplace_back(text);
    }
    return keys[index];
}

bool HasRule(const DialogBase& element) {
    return (element.mFlags.mFlags & DialogBase::kHasRuleFlag) != 0 && element.mpRule != nullptr;
}

// The loaded chore of an exchange, or null.
Chore* LoadedChore(DialogExchange& exchange) {
    HandleObjectInfo* info = exchange.mhChore.GetHandleObjectInfo();
    if (info == nullptr) return nullptr;
    info->EnsureIsLoaded();
    return exchange.mhChore.GetObject();
}

// The items whose visibility is being decided, innermost last; a cycle found under the outermost question.
std::vector<const DialogItem*> sVisiting;
bool sCycleMet = false;
// The answers decided under the outermost question. Deciding reads state and writes none, so an item asked
// again answers the same: without this, branches whose items depend on further branches would be walked
// once per path through them, exponentially many times.
std::unordered_map<const DialogItem*, bool> sDecided;

bool ItemVisibility(DialogItem& item) {
    for (const DialogItem* visiting : sVisiting) {
        if (visiting == &item) {
            sCycleMet = true;
            return false;
        }
    }
    if (!sDecided.empty())
        if (auto decided = sDecided.find(&item); decided != sDecided.end()) return decided->second;
    const bool outermost = sVisiting.empty();
    if (outermost) sCycleMet = false;
    sVisiting.push_back(&item);
    bool visible = false;
    {
        DialogItemInstance instance(Ptr<DialogItem>(&item), String(), -1, 0);
        instance.LookOnly();
        visible = instance.IsVisible();
    }
    sVisiting.pop_back();
    if (!outermost) {
        sDecided.emplace(&item, visible);
        return visible;
    }
    // Most questions decide no other item: an empty table is left as it is (clearing one still wipes
    // its buckets).
    if (!sDecided.empty()) sDecided.clear();
    if (sCycleMet) {
        sCycleMet = false;
        LegacyDialogRuntime::Report("item \"%s\": its visibility depends on itself (branch \"%s\")",
                                    item.mName.c_str(), item.mDependentVisBranch.c_str());
    }
    return visible;
}

}  // namespace

void LegacyDialogRuntime::InstallItemVisibility() {
    DialogItem::spInstanceVisible = &ItemVisibility;
}

DialogItemInstance::DialogItemInstance(Ptr<DialogItem> item, const String& name, int dialogInstanceID,
                                       int bgPriority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, bgPriority) {
    // Only what this instance writes is tidied when it goes.
    mbPropsWritten = false;
    CheckForFirstTime();
}

DialogItemInstance::~DialogItemInstance() {
    Ptr<PlaybackController> controller = mpGameExecController;
    mpGameExecController = Ptr<PlaybackController>();
    if (controller) {
        ItemCompletionFn like(this, &DialogItemInstance::SetGameExecutionComplete);
        controller->mEndCallbacks.RemoveCallbackBase(&like);
        if (controller->IsActive()) controller->DoPlaybackEndAndComplete();
    }
}

MetaClassDescription* DialogItemInstance::GetMetaClassDescription() const {
    return DialogBaseInstance<DialogItem>::GetMetaClassDescription();
}

template <class V>
V DialogItemInstance::ReadKey(const Symbol& key, V fallback) {
    // Without state of its own the item reads its defaults, which are the fallbacks given here (the item
    // default set holds visible true, exchange index 0; a shuffle key is never in it).
    if (mbLookWithoutState && !mbPropsWritten) return fallback;
    PropertySet* props = ExistingProps();
    V value = fallback;
    if (props != nullptr && props->GetKeyValue<V>(key, value)) return value;
    return fallback;
}

template <class V>
void DialogItemInstance::WriteKey(const Symbol& key, const V& value, const V& fallback) {
    if (value == fallback && ExistingProps() == nullptr) return;
    if (PropertySet* props = GetProps()) props->SetKeyValue<V>(key, value);
}

void DialogItemInstance::CheckForFirstTime() {
    if (!mpElement || PropsExist()) return;
    ResetShufflePlayedState(-1);
    SetVisible(true);
}

int DialogItemInstance::NumExchanges() const {
    return mpElement ? mpElement->mExchanges.GetSize() : 0;
}

Ptr<DialogExchange> DialogItemInstance::ExchangeAt(int index) const {
    return mpElement ? mpElement->GetExchangeAt(index) : Ptr<DialogExchange>();
}

bool DialogItemInstance::ExchangeVisible(int index) const {
    Ptr<DialogExchange> exchange = ExchangeAt(index);
    return exchange && exchange->IsInstanceVisible();
}

// --- Visibility and the current exchange ---

bool DialogItemInstance::IsVisible() {
    if (!mpElement) return false;
    const bool v = ReadKey<bool>(DialogItem::VisibleSymbol(), true);
    const bool e = NumExchanges() == 0 ? true : EnsureCurrentExchangeVisible();
    bool result = v && e && mpElement->TestDependentVisBranch();
    if (HasRule(*mpElement)) result = mpElement->mpRule->TestConditions() && result;
    return result;
}

void DialogItemInstance::SetVisible(bool visible) {
    WriteKey<bool>(DialogItem::VisibleSymbol(), visible, true);
}

int DialogItemInstance::GetCurrentExchangeIndex() {
    if (NumExchanges() == 0) return -1;
    return ReadKey<int32_t>(DialogItem::CurrentExchangeSymbol(), 0);
}

void DialogItemInstance::SetCurrentExchangeIndex(int index) {
    WriteKey<int32_t>(DialogItem::CurrentExchangeSymbol(), static_cast<int32_t>(index), 0);
}

bool DialogItemInstance::EnsureCurrentExchangeVisible() {
    const int idx = GetCurrentExchangeIndex();
    const int n = NumExchanges();
    if (n == 0 || idx < 0 || idx >= n) return false;
    if (ExchangeVisible(idx)) return true;
    return AdvanceToNextExchange();
}

int DialogItemInstance::GetNumVisibleExchanges() {
    int count = 0;
    for (int i = 0; i < NumExchanges(); ++i)
        if (ExchangeVisible(i)) ++count;
    return count;
}

void DialogItemInstance::ResetExchangeState() {
    if (NumExchanges() == 0) return;
    SetCurrentExchangeIndex(0);
    ResetShufflePlayedState(-1);
    SetVisible(true);
}

// --- Playback modes ---

int DialogItemInstance::DrawFrom(const DArray<int>& candidates) const {
    const uint32_t size = static_cast<uint32_t>(candidates.GetSize());
    return candidates[static_cast<int>(Random::Global::gtRand.Xor128() % size)];
}

void DialogItemInstance::Pick(int index) {
    SetCurrentExchangeIndex(index);
    SetExchangeShufflePlayed(index, true);
}

bool DialogItemInstance::AdvanceToNextExchange() {
    if (!mpElement) return false;
    const int n = NumExchanges();
    const int mode = mpElement->mPlaybackMode.mVal;
    if (n < 1 || mode > 5 || mode < 0) return false;
    const int cur = GetCurrentExchangeIndex();
    const int nv = GetNumVisibleExchanges();
    switch (mode) {
        case eSequentialLooping: {
            int j = cur;
            for (int tried = 0; tried < n; ++tried) {
                j = j + 1 >= n ? 0 : j + 1;
                Ptr<DialogExchange> exchange = ExchangeAt(j);
                if (!exchange) return false;
                if (exchange->IsInstanceVisible()) {
                    SetCurrentExchangeIndex(j);
                    return true;
                }
            }
            return false;
        }
        case eSequentialRepeatFinal:
        case eSequentialDieOff: {
            for (int j = cur + 1; j < n; ++j) {
                SetCurrentExchangeIndex(j);
                Ptr<DialogExchange> exchange = ExchangeAt(j);
                if (!exchange) return false;
                if (exchange->IsInstanceVisible()) return true;
            }
            if (mode == eSequentialDieOff) SetVisible(false);
            return false;
        }
        case eShuffleRepeatAll: {
            if (nv == 0) return false;
            DArray<int> free;
            // Each pass either draws a free exchange or starts a cycle that draws one, so the loop ends
            // once a visible one comes up (one is, since nv > 0).
            for (int guard = 0; guard < 4 * n + 4; ++guard) {
                FindFreeExchangeIndices(0, n - 1, free);
                if (free.GetSize() > 0) {
                    Pick(DrawFrom(free));
                } else {
                    ResetShufflePlayedState(cur);
                }
                if (ExchangeVisible(GetCurrentExchangeIndex())) return true;
            }
            return false;
        }
        case eShuffleRepeatFinal: {
            const int last = n - 1;
            if (n == 1 || cur == last) {
                Pick(last);
                return ExchangeVisible(last);
            }
            if (nv == 0) return false;
            DArray<int> free;
            while (true) {
                FindFreeExchangeIndices(0, n - 2, free);
                if (free.GetSize() == 0) {
                    Pick(last);
                    return ExchangeVisible(last);
                }
                const int pick = DrawFrom(free);
                Pick(pick);
                if (ExchangeVisible(pick)) return true;
            }
        }
        case eShuffleDieOff: {
            DArray<int> free;
            while (true) {
                FindFreeExchangeIndices(0, n - 1, free);
                if (free.GetSize() == 0) {
                    SetVisible(false);
                    return false;
                }
                const int pick = DrawFrom(free);
                Pick(pick);
                if (ExchangeVisible(pick)) return true;
            }
        }
        default:
            return false;
    }
}

// --- Shuffle state ---

void DialogItemInstance::GenerateShufflePlayedKey(int index, String& key) const {
    char text[24];
    snprintf(text, sizeof(text), "%s%d", mShufflePlayedKeyPrefix, index);
    key = String(text);
}

void DialogItemInstance::SetExchangeShufflePlayed(int index, bool played) {
    WriteKey<bool>(ShuffleKey(index), played, false);
}

bool DialogItemInstance::ExchangeHasBeenShufflePlayed(int index) {
    return ReadKey<bool>(ShuffleKey(index), false);
}

void DialogItemInstance::FindFreeExchangeIndices(int first, int last, DArray<int>& free) {
    free.Clear();
    for (int i = first; i <= last; ++i)
        if (!ExchangeHasBeenShufflePlayed(i)) free.Push_Back(i);
}

void DialogItemInstance::ResetShufflePlayedState(int except) {
    if (!mpElement) return;
    const int n = NumExchanges();
    const int mode = mpElement->mPlaybackMode.mVal;
    if (n <= 0 || (mode != eShuffleRepeatAll && mode != eShuffleRepeatFinal && mode != eShuffleDieOff)) return;
    const int nv = GetNumVisibleExchanges();
    if (nv <= 0) return;
    for (int i = 0; i < n; ++i) SetExchangeShufflePlayed(i, false);
    DArray<int> candidates;
    if (mode == eShuffleRepeatFinal) {
        for (int i = 0; i < n - 1; ++i)
            if (ExchangeVisible(i)) candidates.Push_Back(i);
        Pick(candidates.GetSize() > 0 ? DrawFrom(candidates) : n - 1);
        return;
    }
    for (int i = 0; i < n; ++i)
        if (nv < 2 || (i != except && ExchangeVisible(i))) candidates.Push_Back(i);
    Pick(DrawFrom(candidates));
}

// --- Running ---

void DialogItemInstance::Run() {
    mbExchangeBegun = false;
    DialogManager& manager = DialogManager::msDialogManager;
    mbExecuted = (manager.mBehaviorFlags & DialogManager::eBCItemExecuteBehavior) != 0;
    if (!mpElement || !IsVisible()) {
        SetGameExecutionComplete(true);
        return;
    }
    mbExecuted = true;
    DialogUI::msDialogUI.DoItemBeginCallback(mDialogInstanceID);
    if (DialogInstance* instance = manager.GetDialogInstance(mDialogInstanceID))
        instance->SetShowSubtitles(mpElement->mbSpoken);
    RunBackgroundChore();
    RunScript(mpElement->mEnterScript);
    const int idx = GetCurrentExchangeIndex();
    if (idx < 0) {
        SetGameExecutionComplete(true);
        return;
    }
    mbExchangeBegun = true;
    DialogUI::msDialogUI.DoExchangeBeginCallback(mDialogInstanceID);
    Ptr<DialogExchange> exchange = ExchangeAt(idx);
    if (!exchange) {
        // An exchange the resource does not hold plays as one without lines.
        SetGameExecutionComplete(true);
        return;
    }
    if (PropertySet* props = GetProps()) {
        DCArray<unsigned int> used;
        props->GetKeyValue<DCArray<unsigned int>>(DialogItem::UsedExchangeIDsSymbol(), used);
        bool seen = false;
        for (int i = 0; i < used.GetSize() && !seen; ++i) seen = used[i] == exchange->mUID;
        if (seen) {
            manager.DoExchangeRepeatedCallback(exchange->mUID);
        } else {
            used.Push_Back(exchange->mUID);
            props->SetKeyValue<DCArray<unsigned int>>(DialogItem::UsedExchangeIDsSymbol(), used);
        }
    }
    RunScript(exchange->mEnterScript);
    // The scripts or callbacks may have completed or finished this item already.
    if (mbFinished) return;
    Chore* chore = LoadedChore(*exchange);
    if (chore == nullptr) {
        DialogUI::DisplayTempSpokenText(mDialogInstanceID, exchange);
        return;
    }
    manager.miBGChoreInstanceID = mDialogInstanceID;
    Ptr<PlaybackController> controller(new PlaybackController());
    chore->CreateInstance(DialogManager::kDialogChorePriority, &manager.mChoreAgentRemap, controller.get(),
                          nullptr, false, false);
    controller->mEndCallbacks.AddCallbackBase(new ItemCompletionFn(this, &DialogItemInstance::SetGameExecutionComplete));
    controller->ClearFlagBits(PlaybackController::eLoop);
    mpGameExecController = controller;
    controller->Play();
    manager.miBGChoreInstanceID = -1;
}

void DialogItemInstance::ReleaseController() {
    Ptr<PlaybackController> controller = mpGameExecController;
    if (!controller) return;
    mpGameExecController = Ptr<PlaybackController>();
    ItemCompletionFn like(this, &DialogItemInstance::SetGameExecutionComplete);
    controller->mEndCallbacks.RemoveCallbackBase(&like);
}

void DialogItemInstance::SetGameExecutionComplete(PlaybackController*) {
    SetGameExecutionComplete(true);
}

void DialogItemInstance::SetGameExecutionComplete(bool complete) {
    if (!complete) {
        mbGameExecutionComplete = false;
        return;
    }
    mbGameExecutionComplete = true;
    ReleaseController();
    if (mbExchangeBegun) DialogUI::msDialogUI.DoExchangeEndCallback(mDialogInstanceID);
}

void DialogItemInstance::PeriodicUpdate() {
    if (mbAdvanceLineRequested) {
        if (Subtitle* subtitle = Subtitle::ActiveSubtitleByDialogInstanceID(mDialogInstanceID))
            subtitle->AdvanceToEnd();
        mbAdvanceLineRequested = false;
    }
    if (mbGameExecutionComplete && !mbFinished) Exit();
}

void DialogItemInstance::Exit() {
    Handle<Chore> bgChore;
    DialogInstance* instance = nullptr;
    const bool requested = StopBackgroundChoreStage1(bgChore, instance);
    if (mbExecuted && mpElement) {
        const int idx = GetCurrentExchangeIndex();
        String link;
        if (idx >= 0 && idx < NumExchanges()) {
            if (Ptr<DialogExchange> exchange = ExchangeAt(idx)) {
                if (HasRule(*exchange)) exchange->mpRule->PerformActions();
                RunScript(exchange->mExitScript);
                link = exchange->mBranchLink;
                mExchangeExitTrigger = exchange->mExitTrigger;
            }
        }
        if (!link.empty()) {
            mExitBranchLink = link;
        } else if (!mpElement->mBranchLink.empty()) {
            mExitBranchLink = mpElement->mBranchLink;
        }
        (void)AdvanceToNextExchange();
        if (HasRule(*mpElement)) mpElement->mpRule->PerformActions();
        mbFinished = true;
        RunScript(mpElement->mExitScript);
        DialogUI::msDialogUI.DoItemEndCallback(mDialogInstanceID);
    }
    // The callbacks may have ended the dialog instance: ask for it again.
    if (requested && DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID) == instance &&
        instance != nullptr)
        instance->RemovePlayingBGChore(bgChore.GetObjectName());
    mbFinished = true;
}

bool DialogItemInstance::IsFinished(String& branchLink) const {
    if (mbFinished) branchLink = mExitBranchLink;
    return mbFinished;
}

// --- What a branch shows of an offered item ---

String DialogItemInstance::GetItemInGameDisplayText() {
    if (!mpElement) return String();
    if (NumExchanges() > 0 && EnsureCurrentExchangeVisible()) {
        Ptr<DialogExchange> exchange = ExchangeAt(GetCurrentExchangeIndex());
        if (exchange) {
            const bool allowEmpty = (DialogManager::msDialogManager.mBehaviorFlags &
                                     DialogManager::eAllowDispTextForEmptyExchangesBehavior) != 0;
            if (exchange->GetNumLines() >= 1 || allowEmpty) {
                const String& text = exchange->mDispTextProxy.GetText(true);
                if (!text.empty()) return text;
            }
        }
    }
    return mpElement->mDispTextProxy.GetText(true);
}

String DialogItemInstance::GetFirstLineText() {
    if (NumExchanges() == 0 || !EnsureCurrentExchangeVisible()) return String();
    Ptr<DialogExchange> exchange = ExchangeAt(GetCurrentExchangeIndex());
    if (!exchange || exchange->GetNumLines() < 1) return String();
    Ptr<DialogLine> line = exchange->GetLineAt(0);
    return line ? line->mLangResProxy.GetText(true) : String();
}

Handle<ZqTexture> DialogItemInstance::GetItemTexture() {
    if (!mpElement) return Handle<ZqTexture>();
    const int idx = GetCurrentExchangeIndex();
    if (idx >= 0 && idx < NumExchanges()) {
        if (Ptr<DialogExchange> exchange = ExchangeAt(idx)) {
            if (HandleObjectInfo* info = exchange->mhTexture.GetHandleObjectInfo()) {
                info->EnsureIsLoaded();
                if (exchange->mhTexture.GetObject() != nullptr) return exchange->mhTexture;
            }
        }
    }
    return mpElement->mhTexture;
}
