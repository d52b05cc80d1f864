#include "acting/ActingCommand.h"

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "acting/Acting.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideMapper.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/Console.h"
#include "scene/Agent.h"

VH_DEFINE_ENGINE_TEXTS(ActingCommand)
VH_STATIC_GROUP(22) DFA<String> ActingCommand::msCommandDFA;

namespace {

uint64_t gCmdClassifierCalls = 0;

ActingCommand& CmdSelf(void* userData) {
    return *static_cast<ActingCommand*>(userData);
}

// strtod in the "C" locale, whatever the process's locale, narrowed to float.
float CmdReadNumber(const String& word) {
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const char* text = word.c_str();
    const double value =
        cLocale != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, cLocale) : strtod(text, nullptr);
    return static_cast<float>(value);
}

bool CmdIsAny(const String& word, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (word.IsEquivalentTo(text)) return true;
    return false;
}

// The guide `guide` stands for: the mapper's replacement when it loads, otherwise the guide itself.
Handle<StyleGuide> CmdWithOverride(const Handle<StyleGuide>& guide) {
    Handle<StyleGuide> replaced = StyleGuideMapper::GetOverriddenStyle(guide);
    if (!replaced.IsEmpty() && replaced.GetObject() != nullptr) return replaced;
    return guide;
}

// Whether the face (or body) guide of the agent that plays `actor` has a class named `name`; false without an
// agent map, an agent or a guide that loads.
bool CmdGuideHasClass(const String& actor, const String& name, bool body) {
    Handle<AgentMap> mapHandle = AgentMap::GetInstance();
    const AgentMap* map = mapHandle.IsEmpty() ? nullptr : mapHandle.GetObject();
    if (map == nullptr) return false;
    const String agent = map->ActorToAgent(actor);
    Handle<StyleGuide> guide =
        CmdWithOverride(body ? map->AgentToBodyOldStyleGuide(agent) : map->AgentToFaceOldStyleGuide(agent));
    if (guide.IsEmpty()) return false;
    const StyleGuide* loaded = guide.GetObject();
    return loaded != nullptr && loaded->FindPaletteClass(name) != nullptr;
}

// The words of `text`: runs of ',' and ' ' separate them; no empty words.
void CmdSplitWords(const String& text, std::vector<String>& words) {
    const char* data = text.data();
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        while (i < size && (data[i] == ',' || data[i] == ' ')) ++i;
        const size_t start = i;
        while (i < size && data[i] != ',' && data[i] != ' ') ++i;
        if (i > start) words.emplace_back(data + start, static_cast<String::size_type>(i - start));
    }
}

}  // namespace

bool IsSubsetOf(const Map<String, String>& subset, const Map<String, String>& of) {
    for (const auto& [key, value] : subset) {
        auto found = of.find(key);
        if (found == of.end() || !(found->second == value)) return false;
    }
    return true;
}

uint64_t ActingCommand::ClassifierCalls() {
    return gCmdClassifierCalls;
}

DFA<String>& ActingCommand::GetCommandDFA() {
    static bool bInit = false;
    if (bInit) return msCommandDFA;
    bInit = true;
    DFA<String>& d = msCommandDFA;
    d.mpPreTranslate = &CBDFAPreTranslate;
    d.AddState(msStateStart, false, nullptr);
    d.AddState(msStateActor, false, &CBActor);
    d.AddState(msStateLook, true, &CBLook);
    d.AddState(msStateAct, false, &CBAct);
    d.AddState(msStateStop, true, &CBStop);
    d.AddState(msStatePause, true, &CBPause);
    d.AddState(msStateSilent, true, &CBSilent);
    d.AddState(msStateStopLook, true, &CBStopLook);
    d.AddState(msStateStopAct, true, &CBStopAct);
    d.AddState(msStateLookPreposition, false, &CBLookPreposition);
    d.AddState(msStateNatLangMod, false, &CBNatLangMod);
    d.AddState(msStatePalClass, true, &CBPalClass);
    d.AddState(msStateIntensity, true, &CBIntensity);
    d.AddState(msStateLookTarget, true, &CBLookTarget);
    d.AddState(msStateModPalClass, true, &CBModPalClass);
    d.AddState(msStatePauseTime, true, &CBPauseTime);
    d.AddState(msStateImmediately, true, &CBImmediately);
    d.AddState(msStateLineLen, true, &CBLineLen);
    d.AddState(msStateAlias, false, &CBAlias);
    d.AddState(msStateAliasID, true, &CBAliasID);
    d.mStartState = msStateStart;

    struct Row {
        const String& from;
        const String& token;
        const String& to;
    };
    const Row rows[] = {
        {msStateStart, msTokActor, msStateActor},
        {msStateStart, msTokLook, msStateLook},
        {msStateStart, msTokAct, msStateAct},
        {msStateStart, msTokPalClass, msStatePalClass},
        {msStateStart, msTokIntensity, msStateIntensity},
        {msStateStart, msTokStop, msStateStop},
        {msStateStart, msTokNatLangMod, msStateNatLangMod},
        {msStateStart, msTokPause, msStatePause},
        {msStateStart, msTokImmediately, msStateImmediately},
        {msStateStart, msTokSilent, msStateSilent},
        {msStateStart, msTokAlias, msStateAlias},
        {msStateActor, msTokLook, msStateLook},
        {msStateActor, msTokAct, msStateAct},
        {msStateActor, msTokPalClass, msStatePalClass},
        {msStateActor, msTokIntensity, msStateIntensity},
        {msStateActor, msTokStop, msStateStop},
        {msStateActor, msTokNatLangMod, msStateNatLangMod},
        {msStateLook, msTokPreposition, msStateLookPreposition},
        {msStateLook, msTokAgent, msStateLookTarget},
        {msStateLook, msTokActor, msStateLookTarget},
        {msStateLook, msTokCam, msStateLookTarget},
        {msStateLook, msTokStop, msStateStopLook},
        {msStateAct, msTokNatLangMod, msStateNatLangMod},
        {msStateAct, msTokPalClass, msStatePalClass},
        {msStateAct, msTokIntensity, msStateIntensity},
        {msStateStop, msTokLook, msStateStopLook},
        {msStateStop, msTokAct, msStateStopAct},
        {msStateStop, msTokPalClass, msStatePalClass},
        {msStateStop, msTokIntensity, msStateIntensity},
        {msStateStop, msTokNatLangMod, msStateNatLangMod},
        {msStateStopLook, msTokPreposition, msStateLookPreposition},
        {msStateStopLook, msTokAgent, msStateLookTarget},
        {msStateStopLook, msTokActor, msStateLookTarget},
        {msStateStopLook, msTokCam, msStateLookTarget},
        {msStateStopAct, msTokNatLangMod, msStateNatLangMod},
        {msStateStopAct, msTokPalClass, msStatePalClass},
        {msStateStopAct, msTokIntensity, msStateIntensity},
        {msStateLookPreposition, msTokAgent, msStateLookTarget},
        {msStateLookPreposition, msTokActor, msStateLookTarget},
        {msStateLookPreposition, msTokCam, msStateLookTarget},
        {msStateNatLangMod, msTokPalClass, msStateModPalClass},
        {msStatePause, msTokFloat, msStatePauseTime},
        {msStateSilent, msTokFloat, msStateLineLen},
        {msStateAlias, msTokFloat, msStateAliasID},
    };
    for (const Row& row : rows) d.AddTransition(row.from, row.token, row.to);
    return d;
}

bool ActingCommand::Interpret(const String& text, const String& speaker) {
    mActor = speaker;
    if (text.size() > kMaxCommandLength) {
        mbValid = false;
        return false;
    }
    DFA<String>& dfa = GetCommandDFA();
    dfa.mpUserData = this;
    dfa.Reset();

    std::vector<String> words;
    CmdSplitWords(text, words);
    std::vector<String> pending;
    for (const String& word : words) {
        if (dfa.ProcessInputToken(word)) {
            pending.clear();
            continue;
        }
        bool moved = false;
        for (String& phrase : pending) {
            phrase += " ";
            phrase += word;
            if (dfa.ProcessInputToken(phrase)) {
                moved = true;
                break;
            }
        }
        if (moved)
            pending.clear();
        else
            pending.push_back(word);
    }
    mbValid = dfa.mbInAcceptingState;
    dfa.mpUserData = nullptr;
    return mbValid;
}

template <>
bool ActingCommand::GetParameterByName<int>(const String& key, int& out) const {
    auto found = mParameters.find(key);
    if (found == mParameters.end()) return false;
    out = static_cast<int>(strtol(found->second.c_str(), nullptr, 10));
    return true;
}
template <>
bool ActingCommand::GetParameterByName<unsigned int>(const String& key, unsigned int& out) const {
    auto found = mParameters.find(key);
    if (found == mParameters.end()) return false;
    out = static_cast<unsigned int>(strtoul(found->second.c_str(), nullptr, 10));
    return true;
}
template <>
bool ActingCommand::GetParameterByName<float>(const String& key, float& out) const {
    auto found = mParameters.find(key);
    if (found == mParameters.end()) return false;
    out = CmdReadNumber(found->second);
    return true;
}
template <>
bool ActingCommand::GetParameterByName<String>(const String& key, String& out) const {
    auto found = mParameters.find(key);
    if (found == mParameters.end()) return false;
    out = found->second;
    return true;
}

bool ActingCommand::ParseSilentCommand(const String& command, const String& prefix, float& length) {
    if (command.size() > kMaxCommandLength) {
        static bool sbReported = false;
        if (!sbReported)
            Console_Printf("acting command: a command of %zu bytes is longer than %zu; it is not read\n",
                           size_t(command.size()), kMaxCommandLength);
        sbReported = true;
        return false;
    }
    ActingCommand parsed;
    if (!parsed.Interpret(command, prefix) || parsed.mCommand != eCommandSilent) return false;
    length = 0.0f;
    parsed.GetParameterByName(msKeyLineLen, length);
    return true;
}

bool ActingCommand::IsCompatibleWith(const ActingCommand& other) const {
    if (!mActor.IsEquivalentTo(other.mActor)) return false;
    if (mCommand == eCommandStop) {
        if (other.mCommand != eCommandStart) return false;
        if (mAction != eActionNone && mAction != other.mAction) return false;
        return IsSubsetOf(mParameters, other.mParameters);
    }
    if (mCommand == eCommandStart) {
        if (other.mCommand != eCommandStop) return false;
        if (other.mAction != eActionNone && other.mAction != mAction) return false;
        return IsSubsetOf(other.mParameters, mParameters);
    }
    return true;
}

bool ActingCommand::IsPaletteClassWord(const String& word, const String& actor) {
    if (actor.empty()) return false;
    const String::size_type dash = word.find('-');
    if (dash != String::npos) return CmdGuideHasClass(actor, word.substr(dash + 1), true);
    return CmdGuideHasClass(actor, word, false);
}

void ActingCommand::CBDFAPreTranslate(const String& word, String& token, void* userData) {
    ++gCmdClassifierCalls;
    const ActingCommand& command = CmdSelf(userData);
    token = word;
    const float number = CmdReadNumber(word);
    if (ActorAgentMapper::GameActorExists(word)) {
        token = msTokActor;
    } else if (Agent::FindAgent(Symbol(word)) != nullptr) {
        token = msTokAgent;
    } else if (CmdIsAny(word, {"look", "looking"}) || word.StartsWith(Acting::kActingLookAt.c_str())) {
        token = msTokLook;
    } else if (CmdIsAny(word, {"act", "acting"})) {
        token = msTokAct;
    } else if (word.IsEquivalentTo("stop")) {
        token = msTokStop;
    } else if (word.IsEquivalentTo("s")) {
        token = msTokSilent;
    } else if (CmdIsAny(word, {"slightly", "very"})) {
        token = msTokNatLangMod;
    } else if (CmdIsAny(word, {"at", "towards", "in", "on"})) {
        token = msTokPreposition;
    } else if (!(number >= -1e-6f && number <= 1e-6f) || word == "0" || word == ".0" || word == "0.0") {
        token = msTokFloat;
    } else if (word.StartsWith(Acting::kActingIntensity.c_str())) {
        token = msTokIntensity;
    } else if (IsPaletteClassWord(word, command.mActor)) {
        token = msTokPalClass;
    }
}

void ActingCommand::CBActor(const String& word, void* userData) {
    ActingCommand& c = CmdSelf(userData);
    c.mActor = word;
    c.mActor.ToUpper();
}
void ActingCommand::CBLook(const String&, void* userData) {
    CmdSelf(userData).mAction = eActionLook;
}
void ActingCommand::CBAct(const String&, void* userData) {
    CmdSelf(userData).mAction = eActionAct;
}
void ActingCommand::CBStop(const String&, void* userData) {
    CmdSelf(userData).mCommand = eCommandStop;
}
void ActingCommand::CBPause(const String&, void* userData) {
    CmdSelf(userData).mCommand = eCommandPause;
}
void ActingCommand::CBSilent(const String&, void* userData) {
    CmdSelf(userData).mCommand = eCommandSilent;
}
void ActingCommand::CBStopLook(const String&, void* userData) {
    CmdSelf(userData).mAction = eActionLook;
}
void ActingCommand::CBStopAct(const String&, void* userData) {
    CmdSelf(userData).mAction = eActionAct;
}
void ActingCommand::CBLookPreposition(const String&, void*) {}
void ActingCommand::CBNatLangMod(const String& word, void* userData) {
    String lower = word;
    lower.ToLower();
    CmdSelf(userData).mParameters[msKeyNatLangMod] = lower;
}

void ActingCommand::CBPalClass(const String& word, void* userData) {
    ActingCommand& c = CmdSelf(userData);
    c.mAction = eActionAct;
    if (word.StartsWith(Acting::kActingIntensity.c_str())) return;
    String name = word;
    String suffix;
    if (word.StartsWithCaseInsensitive("body-")) {
        name = word.substr(5);
        suffix = "-body";
    }
    String styleActor = c.mActor;
    styleActor += suffix;
    const bool found = !styleActor.empty() && CmdGuideHasClass(styleActor, name, !suffix.empty());
    c.mParameters[msKeyPalClass] = word;
    c.mParameters[msKeyStyleName] = found ? styleActor : String();
}

void ActingCommand::CBIntensity(const String& word, void* userData) {
    ActingCommand& c = CmdSelf(userData);
    c.mAction = eActionAct;
    if (!word.StartsWith(Acting::kActingIntensity.c_str())) return;
    // After "Intensity" and one separator; a word with nothing there records "".
    const String::size_type skip = Acting::kActingIntensity.size() + 1;
    c.mParameters[msKeyIntensity] = word.size() > skip ? word.substr(skip) : String();
}

void ActingCommand::CBLookTarget(const String& word, void* userData) {
    String target = word;
    if (ActorAgentMapper::GameActorExists(word)) target.ToUpper();
    CmdSelf(userData).mParameters[msKeyLookTarget] = target;
}
void ActingCommand::CBModPalClass(const String& word, void* userData) {
    CBPalClass(word, userData);
}
void ActingCommand::CBPauseTime(const String& word, void* userData) {
    CmdSelf(userData).mParameters[msKeyPauseTime] = word;
}
void ActingCommand::CBImmediately(const String&, void* userData) {
    ActingCommand& c = CmdSelf(userData);
    c.mCommand = eCommandPause;
    c.mParameters[msKeyPauseTime] = String("0");
}
void ActingCommand::CBLineLen(const String& word, void* userData) {
    CmdSelf(userData).mParameters[msKeyLineLen] = word;
}
void ActingCommand::CBAlias(const String&, void* userData) {
    CmdSelf(userData).mCommand = eCommandAlias;
}
void ActingCommand::CBAliasID(const String& word, void* userData) {
    CmdSelf(userData).mParameters[msKeyAliasID] = word;
}
