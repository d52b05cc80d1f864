#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/String.h"

struct lua_State;

// Settings and the pieces of the engine-facing script functions (LuaMiscEngine.cpp, LuaScriptLoading.cpp,
// LuaEngine.cpp, LuaDebug.cpp, LuaProfiler.cpp, LuaTakeSheet.cpp) that other code and tests reach directly.
// Main thread only.
namespace ScriptEngineFunctions {

// ---- Shared values (RegistryGetValue) -----------------------------------------------------------------
// Pushes one stored text typed: "true"/"false" as booleans; a text of only 0-9, '-' and '.' as a number
// (atof when it holds a '.', else the integer of atoi; the empty text is 0); anything else as a string.
void PushStoredText(lua_State* L, const char* text, size_t length);

// A script function that drops its arguments and returns nothing: what the functions without an effect here
// are registered as.
int ClearStack(lua_State* L);

// ---- Memory ---------------------------------------------------------------------------------------------
// The byte count of a reclaim request of `megabytes` (truncated toward zero): megabytes * 2^20 computed in
// 64 bits and clamped to 0 .. 0xFFFFFFFF.
uint32_t ReclaimByteCount(double megabytes);
// Where MemoryReclaimHeap and MemoryReclaimVram send their byte counts: by default the global object
// cache's ReclaimMemory and ReclaimVram (nothing without a cache). Tests replace them; null restores.
using ReclaimFunction = void (*)(uint32_t bytes);
void SetReclaimFunctions(ReclaimFunction heap, ReclaimFunction vram);

// ---- The performance mark ---------------------------------------------------------------------------------
// The mark in host clock ticks (TimeStamp::GetCycles); set when the program starts and by PerfReset.
uint64_t GetPerfMark();
void SetPerfMark(uint64_t ticks);

// ---- Agent set-up -------------------------------------------------------------------------------------------
// Calls each function of ScriptManager::sOnAgentCreateFuncId, in list order, with the agent's script table
// (at agentTable) outside any script thread; empty entries (-1) are skipped and the stack is left as it
// was. The number of functions called.
int CallOnAgentSetupFunctions(lua_State* L, int agentTable);

// ---- Execute ------------------------------------------------------------------------------------------------
// The programs the script function Execute may start, each the exact first word of a command line
// (normally an absolute path). Empty by default: then Execute starts nothing. An engine setting, made by
// the host program; no preference or script changes it.
void SetExecuteAllowList(const std::vector<String>& programs);
const std::vector<String>& GetExecuteAllowList();
// Splits the line at blanks (spaces and tabs) into the program and its arguments, and starts the program
// without a shell when it is on the allow list; waits for it and returns its wait status (as system()
// does), or -1 when refused or when it could not be started.
int RunCommandLine(const String& commandLine);

// ---- The take-sheet converter (PlovFunc2) --------------------------------------------------------------------
// The folder holding the take sheets and the files made from them. Unset (empty) by default, and then
// PlovFunc2 converts nothing. An engine setting made by the host program or a developer tool.
void SetTakeSheetFolder(const String& folder);
const String& GetTakeSheetFolder();

// Converts the rows of one take sheet. Rows are fed one read at a time (at most 4095 bytes each, as a line
// reader gives them); the text of a row ends at its first zero byte. The output texts grow.
class TakeSheetConverter {
public:
    // Comma form: file name in column 0, exchange name in column 1. Tab form: exchange 0, file 1.
    explicit TakeSheetConverter(bool commaSeparated);

    void ConvertRow(const char* row, size_t length);

    std::string mRemapOut;
    std::string mDialogOut;

    // The text of a line: by default its text in the loaded language databases (for the active
    // localizations of the database that holds it), the empty text when none holds it.
    static std::string (*spLineText)(long lineId);

private:
    char mSeparator;
    size_t mExchangeColumn;
    size_t mFileColumn;
    std::vector<std::string> mExchangeRow;
    int mCounter = 0;
};

// Converts the eight sheets of the take-sheet folder; a sheet whose input or outputs cannot be opened is
// skipped. The number of sheets converted.
int ConvertTakeSheets();

}  // namespace ScriptEngineFunctions
