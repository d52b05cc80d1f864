#pragma once

#include "dialog/Dlg.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

// Script text held in dialogs (visibility conditions, later script nodes and post-exit scripts) runs only
// for dialogs from the shipped game data, as the script runtime defines it (a shipped location holds the
// dialog): a dialog from anywhere else must not run code with the full script libraries. Main thread.
namespace DlgScriptText {

// Whether the dialog's script text may run; a dialog that may not is named on the console once.
bool MayRun(const Handle<Dlg>& dlg);

// Whether the text holds anything but white space.
inline bool HasText(const String& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return true;
    return false;
}
// The chunk a condition runs as: the text without surrounding white space, with "return " put before it
// and a line feed after it when it does not contain "return " anywhere.
String PrepareCondition(const String& text);

// What a condition's results say.
enum class ConditionAnswer {
    eNoAnswer,  // no results (or the chunk did not compile or failed): the other tests decide
    eTrue,      // results, none of them nil or false
    eFalse,     // a result that is nil or false, or whose text is "nil" or "false" in any letter case
};
// Runs the condition `text` (prepared as above, compiled once per script state and kept in the state's
// registry, source text only) as a protected call and judges its results. A condition that fails or waits
// gives no answer. `owner` (the object that holds the text; may be null) speeds up finding the compiled
// chunk again; the text itself decides which chunk runs.
ConditionAnswer RunCondition(const String& text, const void* owner = nullptr);
// Whether the text has been compiled as a condition in the current script state.
bool IsConditionCompiled(const String& text);

}  // namespace DlgScriptText
