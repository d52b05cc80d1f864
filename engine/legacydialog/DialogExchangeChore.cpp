// Exchange chore generation (a tool step): the speakers' chore agents, their language resources laid one
// line after another with gaps and pauses, and their actor bindings.
#include <cmath>
#include <vector>

#include "acting/Acting.h"
#include "acting/ActingCommand.h"
#include "acting/ActorAgentMapper.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "dialog/text/DialogUtils.h"
#include "foundation/math/Vector.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageResource.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfo.h"

using LegacyDialogRuntime::Report;

namespace {

constexpr float kStartTolerance = 1e-6f;
constexpr float kDefaultPauseSeconds = 1.0f;
// A pause is written in the line's text: a negative or absurd one must not move lines back or stretch the
// chore without end.
constexpr float kLongestPauseSeconds = 3600.0f;

float BoundedPause(float seconds) {
    if (std::isnan(seconds) || seconds < 0.0f) return 0.0f;
    return seconds > kLongestPauseSeconds ? kLongestPauseSeconds : seconds;
}

// The pause of a pause command that names none: the engine preference, else 1 s.
float DefaultPauseSeconds() {
    float seconds = kDefaultPauseSeconds;
    if (PropertySet* prefs = EngineProperties::GetPreferences())
        prefs->GetKeyValue<float>(Acting::kPauseCommandDefKey, seconds);
    return BoundedPause(seconds);
}

// The exchange's chore, loaded; null (with a report when asked) when it cannot be had.
Chore* ExchangeChore(DialogExchange& exchange, bool report) {
    HandleObjectInfo* info = exchange.mhChore.GetHandleObjectInfo();
    if (info != nullptr) info->EnsureIsLoaded();
    Chore* chore = info != nullptr ? exchange.mhChore.GetObject() : nullptr;
    if (chore == nullptr && report) Report("exchange %u: its chore is not available", exchange.mUID);
    return chore;
}

bool SameAgentName(const String& a, const String& b) {
    return a.IsEquivalentTo_BackCompat_DoNotUse(std::string_view(b.data(), b.size()));
}

// The chore agent of that name, or null.
Ptr<ChoreAgent> ChoreAgentNamed(const Chore& chore, const String& name) {
    const int index = chore.FindAgent(Symbol(name));
    return index >= 0 ? chore.GetAgent(index) : Ptr<ChoreAgent>();
}

// A line's pause commands: where each stands (0 the start, towards 1 the end) and how long it pauses.
struct Pause {
    float mPosition;
    float mSeconds;
};

std::vector<Pause> LinePauses(const LanguageResource& record, float defaultSeconds) {
    std::vector<Pause> pauses;
    const String text = record.GetText();
    if (text.empty()) return pauses;
    DCArray<String> pieces;
    DCArray<Range> ranges;
    DialogUtils::RetrieveMarkedText(text, pieces, DialogResource::msActingCommandBegin,
                                    DialogResource::msActingCommandEnd, &ranges);
    const String speaker = record.GetPrefix();
    for (int i = 0; i < pieces.GetSize() && i < ranges.GetSize(); ++i) {
        String piece = pieces[i];
        piece.RemoveSurroundingWhitespace();
        ActingCommand command;
        if (!DialogLine::InterpretActingCommand(piece, speaker, command)) continue;
        if (command.mCommand != ActingCommand::eCommandPause) continue;
        float seconds = defaultSeconds;
        if (command.GetParameterByName<float>(ActingCommand::msKeyPauseTime, seconds))
            seconds = BoundedPause(seconds);
        pauses.push_back({static_cast<float>(ranges[i].min) / static_cast<float>(text.size()), seconds});
    }
    return pauses;
}

}  // namespace

bool DialogExchange::AgentNameInLineInfoList(const String& name, const DCArray<LineInfo>& lines) const {
    for (int i = 0; i < lines.GetSize(); ++i)
        if (SameAgentName(lines[i].mSpeakingAgent, name)) return true;
    return false;
}

void DialogExchange::GenerateChoreContents(PropertySet*, const Map<String, StyleGuideRef>* styleGuides) {
    Chore* chore = ExchangeChore(*this, true);
    if (chore == nullptr) return;
    chore->Clear();
    const Map<String, StyleGuideRef>& callerGuides = styleGuides != nullptr ? *styleGuides : mActorStyleGuides;
    Map<String, StyleGuideRef> cache;
    DCArray<LineInfo> lines;
    for (int i = 0; i < GetNumLines(); ++i) {
        Ptr<DialogLine> line = GetLineAt(i);
        if (!line) continue;
        const String actor = line->mLangResProxy.GetPrefix(false);
        if (ActorAgentMapper::GameIsActionLineActor(actor)) continue;
        String agent = ActorAgentMapper::GameActorToAgent(actor);
        if (agent.empty()) {
            Report("exchange %u: the actor \"%s\" maps to no agent; it speaks as the agent of its own name", mUID,
                   actor.c_str());
            agent = actor;
        }
        const StyleGuideRef* guide = nullptr;
        auto given = callerGuides.find(actor);
        if (given != callerGuides.end()) {
            guide = &given->second;
        } else if (auto cached = cache.find(actor); cached != cache.end()) {
            guide = &cached->second;
        } else {
            const std::string name = std::string(actor.c_str()) + ".style";
            Handle<StyleGuide> handle;
            handle = ResourceAddress(Symbol(name.c_str()));
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            if (info != nullptr) info->EnsureIsLoaded();
            if (info != nullptr && handle.GetObject() != nullptr) {
                StyleGuideRef& made = cache[actor];
                made.SetStyleGuide(handle);
                guide = &made;
            } else {
                Report("exchange %u: the style guide %s does not load", mUID, name.c_str());
            }
        }
        LineInfo info;
        info.mSpeakingAgent = agent;
        info.mpStyleGuideRef = const_cast<StyleGuideRef*>(guide);
        info.mpLangResProxy = &line->mLangResProxy;
        lines.Push_Back(info);
        if (guide != nullptr) {
            const Handle<StyleGuide>& chosen = const_cast<StyleGuideRef*>(guide)->GetStyleGuide();
            if (chosen.GetObject() == nullptr)
                Report("exchange %u: the style guide of \"%s\" is not available", mUID, actor.c_str());
            else if (agent.empty())
                Report("exchange %u: the style guide of \"%s\" has no agent", mUID, actor.c_str());
        }
    }
    if (lines.GetSize() == 0) return;
    PrepChoreAgents(lines);
    // Every speaker gets its chore agent before the lines are laid on them.
    for (int i = 0; i < lines.GetSize(); ++i)
        if (!ChoreAgentNamed(*chore, lines[i].mSpeakingAgent)) chore->AddAgent(lines[i].mSpeakingAgent);
    AddLanguageToChoreAgents(lines);
    AutoActChoreAgents(lines);
    (void)mhChore.QuickSave();
}

void DialogExchange::PrepChoreAgents(const DCArray<LineInfo>& lines) {
    Chore* chore = ExchangeChore(*this, true);
    if (chore == nullptr) return;
    DCArray<String> names;
    chore->GetAgentNames(names);
    const MetaClassDescription* languageType = MetaClassDescription_Typed<LanguageResource>::GetMetaClassDescription();
    for (int n = 0; n < names.GetSize(); ++n) {
        Ptr<ChoreAgent> agent = ChoreAgentNamed(*chore, names[n]);
        if (!agent || !AgentNameInLineInfoList(agent->GetAgentName(), lines)) continue;
        agent->mAABinding.Clear();
        int position = 0;
        while (position < agent->GetNumResources()) {
            const int index = agent->GetResourceID(position);
            ChoreResource* resource = chore->GetResource(index);
            if (resource != nullptr && resource->mhObject.GetHandleMetaClassDescription() == languageType) {
                chore->RemoveResource(index, false);
                continue;
            }
            ++position;
        }
    }
}

void DialogExchange::AddLanguageToChoreAgents(const DCArray<LineInfo>& lines) {
    Chore* chore = ExchangeChore(*this, false);
    if (chore == nullptr) return;
    const float defaultPause = DefaultPauseSeconds();
    const MetaClassDescription* languageType = MetaClassDescription_Typed<LanguageResource>::GetMetaClassDescription();

    // Lines are laid end to end: [gap] [start pauses] the line (its length and its inner pauses).
    float cursor = 0.0f;
    bool previousInnerPause = false;
    for (int i = 0; i < lines.GetSize(); ++i) {
        Ptr<LanguageResource> record =
            lines[i].mpLangResProxy != nullptr ? lines[i].mpLangResProxy->GetLangRes() : Ptr<LanguageResource>();
        if (!record) continue;
        const std::vector<Pause> pauses = LinePauses(*record, defaultPause);
        bool startPause = false;
        bool innerPause = false;
        float startSeconds = 0.0f;
        float innerSeconds = 0.0f;
        for (const Pause& pause : pauses) {
            if (pause.mPosition >= -kStartTolerance && pause.mPosition <= kStartTolerance) {
                startPause = true;
                startSeconds += pause.mSeconds;
            } else {
                innerPause = true;
                innerSeconds += pause.mSeconds;
            }
        }
        Ptr<ChoreAgent> agent = ChoreAgentNamed(*chore, lines[i].mSpeakingAgent);
        if (!agent) {
            // A speaker whose agent could not be made: the line is not laid.
            previousInnerPause = innerPause;
            continue;
        }
        if (i != 0 && !startPause && !previousInnerPause) cursor += Acting::kSecBetweenLinesRange.Random();
        cursor += startSeconds;
        const int index = chore->AddResource(LanguageResource::ResourceName(record->GetID()), languageType, 0);
        if (index < 0) continue;
        const float length = record->GetLength() + innerSeconds;
        if (ChoreResource* resource = chore->GetResource(index)) {
            ChoreResource::Block block;
            block.mStartTime = cursor;
            block.mEndTime = cursor + length;
            resource->mBlocks.Push_Back(block);
            resource->mResLength = length;
        }
        agent->AddChoreResource(index);
        cursor += length;
        previousInnerPause = innerPause;
    }
    if (cursor > chore->GetLength()) chore->SetLength(cursor);
}

void DialogExchange::AutoActChoreAgents(const DCArray<LineInfo>& lines) {
    Chore* chore = ExchangeChore(*this, true);
    if (chore == nullptr) return;
    for (int i = 0; i < lines.GetSize(); ++i) {
        Ptr<ChoreAgent> agent = ChoreAgentNamed(*chore, lines[i].mSpeakingAgent);
        if (!agent || lines[i].mpLangResProxy == nullptr) continue;
        const String actor = lines[i].mpLangResProxy->GetPrefix(false);
        if (ActorAgentMapper::GameIsActionLineActor(actor)) continue;
        String& bound = agent->mAABinding.mActorName;
        if (bound.empty()) {
            bound = actor;
        } else if (bound != actor && ConsoleBase::pgCon != nullptr) {
            ConsoleBase::SetTags(0, nullptr);
            Console_Printf("chore %s: agent %s is bound to %s, not to %s\n", chore->mName.c_str(),
                           agent->GetAgentName().c_str(), bound.c_str(), actor.c_str());
        }
    }
}
