#pragma once

#include "containers/DCArray.h"
#include "foundation/text/String.h"

// Commands a hosting tool sends to GameEngine::Run: "Run", "LoadScript <file>" and
// "SetLanguageDatabase <name>". Each is built on demand by its registered builder, runs once with the
// words that follow its name, hands its result texts back and is destroyed. Main thread only.
class GameEngineCommand {
public:
    GameEngineCommand() = default;
    virtual ~GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;

    // Runs the command with its arguments; true when it ran.
    virtual bool Execute(DCArray<String>& args) = 0;

    // Registers the builders "Run", "LoadScript", "SetLanguageDatabase", in that order (engine start-up).
    static void Initialize();
    // Destroys every builder, from the first (engine shutdown).
    static void Shutdown();
    static int GetNumBuilders();

    // Empties `results`; tokenizes the line, runs the command named by the first word with the remaining
    // words and copies its results into `results`. False for a null or empty line and for a name no
    // builder has; otherwise the command's own result.
    static bool Execute(const char* commandLine, DCArray<String>& results);
    // Whether the command named by the text before the first blank wants to run threaded; false for a
    // null or empty line and for an unknown name.
    static bool Threaded(const char* commandLine);
    // A text starting with "<s>" loses every "<s>" and is wrapped in double quotes; others stay as they are.
    static void DoScriptTypecasts(String& text);

    int32_t mReserved0 = 0;
    int32_t mReserved1 = 0;
    bool mbThreaded = false;
    DCArray<String> mResults;
};

// "Run": runs the engine loop (GameEngine::Run without a command line). True.
class Cmd_GameEngineRun : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& args) override;
};

// "LoadScript <file>": schedules the script, then runs the engine loop. False without an argument.
class Cmd_LoadScript : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& args) override;
};

// "SetLanguageDatabase <name>": calls the script function LanguageSetDatabase with the name as one
// string argument. False without an argument.
class Cmd_SetLanguageDatabase : public GameEngineCommand {
public:
    bool Execute(DCArray<String>& args) override;
};

// Names the current project once the engine has started.
class ProjectFeatureManager {
public:
    static void Initialize() { gCurrentProject = true; }
    // 6 once initialized, 0 before.
    static int GetCurrentProject() { return gCurrentProject ? 6 : 0; }

    static inline bool gCurrentProject = false;
};
