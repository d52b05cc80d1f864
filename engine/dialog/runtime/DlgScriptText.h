#pragma once

#include <vector>

#include "dialog/Dlg.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

// Script text held in dialogs (visibility conditions, later script nodes and post-exit scripts) runs only
// for dialogs from the shipped game data, as the script runtime defines it (a shipped location holds the
// dialog): a dialog from anywhere else must not run code with the full script libraries. Main thread.
namespace DlgScriptText {

// Whether the dialog's script text may run; a dialog that may not is named on the console once.
bool MayRun(const Handle<Dlg>& dlg);

// Runs a condition chunk (source text only) in a script thread and answers its results as texts, as
// ScriptManager::Execute does ({"FAILED"} when it does not compile, nothing without a script state).
// Each text is compiled once per script state and kept in the state's registry.
std::vector<String> RunCondition(const String& text);

}  // namespace DlgScriptText
