#include "core/GameEngineCommand.h"

#include <cstring>

#include "core/Application.h"
#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "core/ScriptRuntime.h"
#include "foundation/text/StringUtils.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kCommandSection = "Command";

// Makes one kind of command; builders form a list in registration order.
class CommandBuilder {
public:
    explicit CommandBuilder(const char* name) : mName(name) {}
    virtual ~CommandBuilder() = default;
    const String& GetCommandName() const { return mName; }
    virtual GameEngineCommand* Construct() const = 0;

    CommandBuilder* mpPrev = nullptr;
    CommandBuilder* mpNext = nullptr;

private:
    String mName;
};

template <class Command>
class CommandBuilder_Typed : public CommandBuilder {
public:
    using CommandBuilder::CommandBuilder;
    GameEngineCommand* Construct() const override { return new Command(); }
};

struct CommandBuilderList {
    CommandBuilder* mpHead = nullptr;
    CommandBuilder* mpTail = nullptr;
    int mCount = 0;
} sCommandBuilderList;

void Append(CommandBuilder* builder) {
    builder->mpPrev = sCommandBuilderList.mpTail;
    if (sCommandBuilderList.mpTail)
        sCommandBuilderList.mpTail->mpNext = builder;
    else
        sCommandBuilderList.mpHead = builder;
    sCommandBuilderList.mpTail = builder;
    ++sCommandBuilderList.mCount;
}

const CommandBuilder* FindBuilder(const char* name, size_t length) {
    for (const CommandBuilder* b = sCommandBuilderList.mpHead; b; b = b->mpNext) {
        const String& builderName = b->GetCommandName();
        if (builderName.length() == length && std::memcmp(builderName.c_str(), name, length) == 0) return b;
    }
    return nullptr;
}

}  // namespace

void GameEngineCommand::Initialize() {
    Append(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
    Append(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
    Append(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void GameEngineCommand::Shutdown() {
    CommandBuilder* builder = sCommandBuilderList.mpHead;
    while (builder) {
        CommandBuilder* next = builder->mpNext;
        delete builder;
        builder = next;
    }
    sCommandBuilderList = CommandBuilderList();
}

int GameEngineCommand::GetNumBuilders() {
    return sCommandBuilderList.mCount;
}

bool GameEngineCommand::Execute(const char* commandLine, DCArray<String>& results) {
    results.Clear(0);
    if (commandLine == nullptr || commandLine[0] == 0) return false;

    DCArray<String> tokens;
    StringUtils::Tokenize(String(commandLine), tokens, nullptr);
    if (tokens.GetSize() == 0) return false;
    const String& name = tokens[0];
    const CommandBuilder* builder = FindBuilder(name.c_str(), name.length());
    if (builder == nullptr) return false;

    DCArray<String> args;
    for (int i = 1; i < tokens.GetSize(); ++i) args.Push_Back(tokens[i]);
    GameEngineCommand* command = builder->Construct();
    const bool result = command->Execute(args);
    results = command->mResults;
    delete command;
    return result;
}

bool GameEngineCommand::Threaded(const char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == 0) return false;
    const char* blank = std::strchr(commandLine, ' ');
    const size_t length = blank ? static_cast<size_t>(blank - commandLine) : std::strlen(commandLine);
    const CommandBuilder* builder = FindBuilder(commandLine, length);
    if (builder == nullptr) return false;
    GameEngineCommand* command = builder->Construct();
    const bool threaded = command->mbThreaded;
    delete command;
    return threaded;
}

void GameEngineCommand::DoScriptTypecasts(String& text) {
    static constexpr char kMarker[] = "<s>";
    if (std::strncmp(text.c_str(), kMarker, sizeof(kMarker) - 1) != 0) return;
    text.RemoveAllOccurrences(kMarker);
    String quoted("\"");
    quoted += text;
    quoted += "\"";
    text = quoted;
}

bool Cmd_GameEngineRun::Execute(DCArray<String>&) {
    GameEngine::Run(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(DCArray<String>& args) {
    if (args.GetSize() < 1) return false;
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        EngineSteps::Built(kCommandSection, "LoadScript", "ScriptManager::Load");
        runtime->Load(args[0]);
    } else {
        EngineSteps::Hook(kCommandSection, "LoadScript", "ScriptManager::Load");
    }
    GameEngine::Run(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(DCArray<String>& args) {
    if (args.GetSize() < 1) return false;
    // The name travels as a script string: it never becomes part of script source.
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        EngineSteps::Built(kCommandSection, "SetLanguageDatabase", "LanguageSetDatabase");
        runtime->CallFunction(String("LanguageSetDatabase"), args[0]);
    } else {
        EngineSteps::Hook(kCommandSection, "SetLanguageDatabase", "LanguageSetDatabase");
    }
    return true;
}

// ---- GameEngine::Run --------------------------------------------------------------------------------

bool GameEngine::mbUseQtFromMaya = false;
bool GameEngine::mbRunningFromMaya = false;
DCArray<String> GameEngine::mResultString;

bool GameEngine::Run(const char* commandLine) {
    spCommandLine = commandLine;
    mbUseQtFromMaya = false;
    bool result = false;
    if (commandLine != nullptr) {
        if (std::strcmp(commandLine, "Run ") == 0)
            mbUseQtFromMaya = true;
        else if (std::strlen(commandLine) >= 2)
            result = GameEngineCommand::Execute(commandLine, mResultString);
    }
    Application::Run();
    if (!mbRunningFromMaya) {
        if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
            EngineSteps::Built(kCommandSection, "Run", "ScriptManager::Shutdown");
            runtime->Shutdown();
        } else {
            EngineSteps::Hook(kCommandSection, "Run", "ScriptManager::Shutdown");
        }
    }
    EngineSteps::Built(kCommandSection, "Run", "Scene::ShutdownAll");
    Scene::ShutdownAll();
    return result;
}

String GameEngine::GetResultString(int index) {
    if (index < 0 || index >= mResultString.GetSize()) return String();
    return mResultString[index];
}
