#pragma once

#include <cstdint>

#include "acting/DFA.h"
#include "containers/Map.h"
#include "foundation/EngineConstants.h"
#include "foundation/text/String.h"

// One acting tag of a dialog line ("look at cam", "pause 2", "BOB happy" ...), parsed word by word through
// one automaton shared by every command: what the command concerns (mAction), its kind (mCommand), the actor
// it is for and its named parameters. Words are classified before each step (CBDFAPreTranslate): actor and
// agent names, numbers, modifiers, prepositions and palette classes of the actor's style guides become the
// automaton's tokens. Main thread only; a parse never starts another one.
class ActingCommand {
public:
    // msKey* (parameter keys), msTok* (tokens), msState* (state names).
    VH_DECLARE_ENGINE_CONSTANTS(ActingCommand)

    enum ActionT : int32_t { eActionAct = 0, eActionLook = 1, eActionNone = 3 };
    enum CommandT : int32_t {
        eCommandStart = 0,
        eCommandStop = 1,
        eCommandPause = 2,
        eCommandSilent = 3,
        eCommandAlias = 4
    };

    ActingCommand() = default;
    ActingCommand(const String& text, const String& speaker) { Interpret(text, speaker); }

    // The longest command text a parse reads. The pending phrases make a parse quadratic in its unmatched
    // words, and command texts come from game files: a longer text is refused whole.
    static constexpr size_t kMaxCommandLength = 511;

    // Parses `text` (words separated by runs of ',' and ' ', at most kMaxCommandLength bytes) for `speaker`:
    // mActor := speaker, then each word steps the automaton; a word that does not is kept as a pending
    // phrase, and later words are also tried appended to each pending phrase, so names of several words are
    // found. Parameters, action and kind are not reset first. Stores and returns whether the last state
    // reached accepts; a longer text is not parsed and is invalid.
    bool Interpret(const String& text, const String& speaker);

    // The parameter `key` (exact) converted (int, unsigned int: base 10; float: strtod; String: a copy);
    // false and `out` untouched when there is none. Text that is not a number reads as 0.
    template <class T>
    bool GetParameterByName(const String& key, T& out) const;

    // Whether a bare stop (this or `other`) may end the start it is given: same actor (case ignored), a stop
    // against a start whose action matches (or the stop's is none) and whose parameters include the stop's.
    // Pause, silent and alias commands are compatible with everything.
    bool IsCompatibleWith(const ActingCommand& other) const;

    // Whether `command` (for the speaker `prefix`) parses as a valid silent command; `length` := its
    // "linelength" (0 when absent or not a number). Localization's line lengths ask this. A command longer
    // than kMaxCommandLength is not one; the first such command says so on the console.
    static bool ParseSilentCommand(const String& command, const String& prefix, float& length);

    // The automaton, built on the first call.
    static DFA<String>& GetCommandDFA();

    // The classifier: the token of `word` for the command `userData`.
    static void CBDFAPreTranslate(const String& word, String& token, void* userData);
    // The state callbacks (userData: the command being parsed).
    static void CBActor(const String& word, void* userData);
    static void CBLook(const String& word, void* userData);
    static void CBAct(const String& word, void* userData);
    static void CBStop(const String& word, void* userData);
    static void CBPause(const String& word, void* userData);
    static void CBSilent(const String& word, void* userData);
    static void CBStopLook(const String& word, void* userData);
    static void CBStopAct(const String& word, void* userData);
    static void CBLookPreposition(const String& word, void* userData);
    static void CBNatLangMod(const String& word, void* userData);
    static void CBPalClass(const String& word, void* userData);
    static void CBIntensity(const String& word, void* userData);
    static void CBLookTarget(const String& word, void* userData);
    static void CBModPalClass(const String& word, void* userData);
    static void CBPauseTime(const String& word, void* userData);
    static void CBImmediately(const String& word, void* userData);
    static void CBLineLen(const String& word, void* userData);
    static void CBAlias(const String& word, void* userData);
    static void CBAliasID(const String& word, void* userData);

    // Whether the palette-class search finds `word` for `actor` (the classifier's last rule).
    static bool IsPaletteClassWord(const String& word, const String& actor);
    // How many times the classifier ran since the process started (for measurements).
    static uint64_t ClassifierCalls();

    Map<String, String> mParameters;
    String mActor;
    ActionT mAction = eActionNone;
    CommandT mCommand = eCommandStart;
    bool mbValid = false;

    static DFA<String> msCommandDFA;
};

// Whether every key of `subset` is a key of `of` with a byte-identical value (an empty map always is).
bool IsSubsetOf(const Map<String, String>& subset, const Map<String, String>& of);
