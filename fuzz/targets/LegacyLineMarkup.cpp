// Runs a legacy dialog line's export row and its acting-command check over arbitrary line text. The first
// byte chooses the export options (bit by bit; 0xFF: no options), the bytes up to the next NUL are the
// speaker, the rest the text. The game's actor to agent mapper knows the actors HERO, GUARD and EMMA, so the
// commands go through the command parser with actors to find. A row stays one row (no line break; exactly
// the tabs of its columns), and the check's report is empty exactly when every command parsed. Nothing may
// crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "acting/ActorAgentMapper.h"
#include "legacydialog/DialogLine.h"
#include "reflection/properties/EngineProperties.h"

namespace legacy_line_markup {

PropertySet* gPrefs = nullptr;

// At exit: the preferences go, then the cache with the mapper it owns. (Acting's own shutdown is not run:
// the sets it empties are statics made after this was registered, so they are gone by now.)
void StopGame() {
    EngineProperties::InstallPreferencesGetter(nullptr);
    delete gPrefs;
    gPrefs = nullptr;
    StopObjectCache();
}

void StartGame() {
    StartPropertySetReading();
    auto* mapper = new ActorAgentMapper();
    mapper->SetActorAgentMapping(String("HERO"), String("Hero"));
    mapper->SetActorAgentMapping(String("GUARD"), String("Guard"));
    mapper->SetActorAgentMapping(String("EMMA"), String("Emma"));
    HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("fuzz.aam")), mapper,
        MetaClassDescription_Typed<ActorAgentMapper>::GetMetaClassDescription());
    gPrefs = new PropertySet();
    gPrefs->SetKeyValue<String>(Symbol(ActorAgentMapper::msActorAgentPropKey), String("fuzz.aam"));
    EngineProperties::InstallPreferencesGetter([] { return gPrefs; });
    std::atexit(&StopGame);
}

int Count(const String& text, char c) {
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == c) ++n;
    return n;
}

}  // namespace legacy_line_markup

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace legacy_line_markup;
    // Longer texts add pieces, not new paths; each piece costs up to a parse of the longest command read.
    if (size == 0 || size > 0x2000) return 0;
    StartOnce(StartGame, [](const char*) {});
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = input.find('\0');
    const std::string speaker = nul == std::string::npos ? std::string("HERO") : input.substr(0, nul);
    const std::string text = nul == std::string::npos ? input : input.substr(nul + 1);

    DialogLine line;
    line.mLangResProxy.mLangID = 4021;
    line.mLangResProxy.mElems.mPrefix = String(std::string_view(speaker));
    line.mLangResProxy.mElems.mText = String(std::string_view(text));

    const uint8_t bits = data[0];
    DialogUtils::TabbedOptions set;
    set.mActCommands.mbRemoveFromText = (bits & 0x01) != 0;
    set.mActCommands.mbExportColumn = (bits & 0x02) != 0;
    set.mLookCommands.mbRemoveFromText = (bits & 0x04) != 0;
    set.mLookCommands.mbExportColumn = (bits & 0x08) != 0;
    set.mDirectorComments.mbRemoveFromText = (bits & 0x10) != 0;
    set.mDirectorComments.mbExportColumn = (bits & 0x20) != 0;
    set.mbVoiceFileColumn = (bits & 0x40) != 0;
    set.mbKnownActorsOnly = (bits & 0x80) != 0;
    Ptr<DialogUtils::TabbedOptions> options;
    if (bits != 0xFF) options = Ptr<DialogUtils::TabbedOptions>(&set);

    String row;
    line.ToTabbedText(row, static_cast<int>(size), 6, options);
    Check(Count(row, '\n') == 0 && Count(row, '\r') == 0);
    if (!row.empty()) {
        int tabs = 5;
        if (options) {
            tabs += set.mActCommands.mbExportColumn + set.mLookCommands.mbExportColumn +
                    set.mDirectorComments.mbExportColumn + set.mbVoiceFileColumn;
        }
        Check(Count(row, '\t') == tabs);
    } else {
        Check(options && set.mbKnownActorsOnly);
    }

    String report("unset");
    const bool valid = line.Validate(report);
    Check(valid == report.empty());
    return 0;
}
