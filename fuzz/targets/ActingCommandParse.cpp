// Parses arbitrary text as an acting command: the bytes up to the first NUL name the speaker (none when there
// is no NUL), the rest is the phrase. The game has a small agent map (Bob plays BOB, with a face and a body
// guide), an actor-to-agent mapper and the guides in the object cache, so that actor, palette-class and
// multi-word rules are reached. The parse must end with an action and a kind the automaton can give, say
// what it stored, and give the same result for the same text; never a crash or a hang, whatever the length.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "acting/Acting.h"
#include "acting/ActingCommand.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "reflection/properties/EngineProperties.h"

namespace {

PropertySet* gFuzzPrefs = nullptr;

// At exit: the preferences go, then the cache with the maps and guides it owns.
void StopGame() {
    EngineProperties::InstallPreferencesGetter(nullptr);
    delete gFuzzPrefs;
    gFuzzPrefs = nullptr;
    Acting::Shutdown();
    StopObjectCache();
}

template <class T>
void CacheObject(const char* name, T* object) {
    HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name)), object, MetaClassDescription_Typed<T>::GetMetaClassDescription());
}

StyleGuide* Guide(std::initializer_list<const char*> names) {
    auto* guide = new StyleGuide();
    for (const char* name : names) guide->AddPaletteClass(true)->mName = name;
    return guide;
}

void StartGame() {
    StartPropertySetReading();
    auto* map = new AgentMap();
    map->MapActorToAgent("BOB", "Bob");
    map->MapGuideToAgent("bob.style", "Bob");
    map->MapGuideToAgent("bob-body.style", "Bob");
    map->MapActorToAgent("BOB-body", "BobBody");
    map->MapGuideToAgent("bb-body.style", "BobBody");
    CacheObject("fuzz.amap", map);
    auto* mapper = new ActorAgentMapper();
    mapper->SetActorAgentMapping("ANN", "Ann");
    CacheObject("fuzz.aam", mapper);
    CacheObject("bob.style", Guide({"angry", "big happy grin"}));
    CacheObject("bob-body.style", Guide({"happy"}));
    CacheObject("bb-body.style", Guide({"happy"}));
    gFuzzPrefs = new PropertySet();
    gFuzzPrefs->SetKeyValue<String>(Symbol("Agent Map"), String("fuzz.amap"));
    gFuzzPrefs->SetKeyValue<String>(Symbol("Actor to Agent Map"), String("fuzz.aam"));
    EngineProperties::InstallPreferencesGetter([] { return gFuzzPrefs; });
    std::atexit(&StopGame);
}

void WriteCommandSeeds(const char* folder) {
    const char* seeds[][2] = {
        {"look_at", "bob\0look at cam xyz"},
        {"pause", "\0pause 2"},
        {"silent", "ann\0s 3.5"},
        {"palclass", "BOB\0Bob very big happy grin"},
        {"body", "BOB\0body-happy, stop  look"},
        {"intensity", "\0Intensity"},
        {"alias", "x\0alias 12 alias"},
        {"numbers", "\0inf nan 0.0 00 -3.5 2abc"},
    };
    for (const auto& seed : seeds) {
        const size_t speaker = std::strlen(seed[1]);
        std::ofstream(std::string(folder) + "/" + seed[0], std::ios::binary)
            << std::string(seed[1], speaker) << '\0' << std::string(seed[1] + speaker + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartGame, WriteCommandSeeds);
    if (size > 0x10000) return 0;  // a parse refuses texts past its limit: longer inputs add nothing
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string speakerText = nul == std::string::npos ? std::string() : input.substr(0, nul);
    const std::string phraseText = nul == std::string::npos ? input : input.substr(nul + 1);
    const String speaker(speakerText.data(), static_cast<String::size_type>(speakerText.size()));
    const String phrase(phraseText.data(), static_cast<String::size_type>(phraseText.size()));

    ActingCommand command;
    const uint64_t calls = ActingCommand::ClassifierCalls();
    const bool valid = command.Interpret(phrase, speaker);
    // At most 256 words, each tried alone and appended to every pending phrase; a longer text none at all.
    Check(ActingCommand::ClassifierCalls() - calls <= 256u * 257u / 2u);
    if (phrase.size() > ActingCommand::kMaxCommandLength) Check(!valid && ActingCommand::ClassifierCalls() == calls);
    Check(valid == command.mbValid);
    Check(command.mAction == ActingCommand::eActionAct || command.mAction == ActingCommand::eActionLook ||
          command.mAction == ActingCommand::eActionNone);
    Check(command.mCommand >= ActingCommand::eCommandStart &&
          command.mCommand <= ActingCommand::eCommandAlias);
    Check(command.mParameters.size() <= 8);
    ActingCommand again(phrase, speaker);
    Check(again.mbValid == valid && again.mAction == command.mAction && again.mCommand == command.mCommand &&
          again.mParameters.size() == command.mParameters.size());
    int number = 0;
    float real = 0;
    command.GetParameterByName(ActingCommand::msKeyPauseTime, number);
    command.GetParameterByName(ActingCommand::msKeyLineLen, real);
    command.IsCompatibleWith(again);
    return 0;
}
