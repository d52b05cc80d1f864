// The tools' shared command line (CommandLine.h).
#include "CommandLine.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vhpack {

namespace {

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

const CommandSpec* FindCommand(const ToolSpec& tool, const char* name) {
    for (size_t i = 0; i < tool.mCommandCount; ++i)
        if (std::strcmp(tool.mpCommands[i].mName, name) == 0) return &tool.mpCommands[i];
    return nullptr;
}

int PrintHelp(const ToolSpec& tool, const CommandSpec* only) {
    if (only) {
        std::fputs(only->mHelp, stdout);
    } else {
        std::fputs(tool.mOverview, stdout);
        for (size_t i = 0; i < tool.mCommandCount; ++i) {
            std::fputs(tool.mpCommands[i].mHelp, stdout);
            std::fputc('\n', stdout);
        }
        std::fprintf(stdout, "%s help [COMMAND]\n  This text, or one command's.\n", tool.mName);
        std::fputs(tool.mExitStatus, stdout);
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int UnknownCommand(const ToolSpec& tool, const char* name) {
    std::string names;
    for (size_t i = 0; i < tool.mCommandCount; ++i) names += std::string(tool.mpCommands[i].mName) + ", ";
    std::fprintf(stderr, "%s: unknown command '%s' (commands: %shelp; see '%s --help')\n", tool.mName,
                 Printable(name).c_str(), names.c_str(), tool.mName);
    return kExitUsage;
}

// Splits the words after the command into operands and the options the command knows; refuses anything
// else in one line.
int Parse(const CommandSpec& command, int count, char** words, Arguments& out) {
    bool optionsEnded = false;
    for (int i = 0; i < count; ++i) {
        const std::string word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            out.mOperands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& option : command.mOptions)
            if (option.mName && name == option.mName) spec = &option;
        if (!spec) return Refuse(command.mName, "unknown option '%s'", Printable(name).c_str());
        if (!spec->mValueName) {
            if (equals != std::string::npos) return Refuse(command.mName, "option '%s' takes no value", name.c_str());
            out.mOptions.emplace_back(name, std::string());
        } else if (equals != std::string::npos) {
            out.mOptions.emplace_back(name, word.substr(equals + 1));
        } else if (i + 1 < count) {
            out.mOptions.emplace_back(name, words[++i]);
        } else {
            return Refuse(command.mName, "missing value for '%s' (%s)", name.c_str(), spec->mValueName);
        }
        if (spec->mValueName && out.mOptions.back().second.empty())
            return Refuse(command.mName, "missing value for '%s' (%s)", name.c_str(), spec->mValueName);
    }
    int allowed = 0;
    while (allowed < 3 && command.mOperands[allowed]) ++allowed;
    if (!command.mbLastRepeats && static_cast<int>(out.mOperands.size()) > allowed)
        return Refuse(command.mName, "unexpected argument '%s'", Printable(out.mOperands[size_t(allowed)]).c_str());
    if (static_cast<int>(out.mOperands.size()) < command.mRequiredOperands)
        return Refuse(command.mName, "missing %s", command.mOperands[out.mOperands.size()]);
    return kExitOk;
}

}  // namespace

int RunCommandLine(const ToolSpec& tool, int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "%s: missing command (usage: %s COMMAND ARGUMENTS...; see '%s --help')\n", tool.mName,
                     tool.mName, tool.mName);
        return kExitUsage;
    }
    const char* name = argv[1];
    if (IsHelp(name)) return PrintHelp(tool, nullptr);
    if (std::strcmp(name, "help") == 0) {
        if (argc == 2) return PrintHelp(tool, nullptr);
        if (argc > 3) return Refuse("help", "unexpected argument '%s'", Printable(argv[3]).c_str());
        if (std::strcmp(argv[2], "help") == 0 || IsHelp(argv[2])) return PrintHelp(tool, nullptr);
        const CommandSpec* command = FindCommand(tool, argv[2]);
        return command ? PrintHelp(tool, command) : UnknownCommand(tool, argv[2]);
    }
    const CommandSpec* command = FindCommand(tool, name);
    if (!command) return UnknownCommand(tool, name);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (IsHelp(argv[i])) return PrintHelp(tool, command);
    }
    Arguments arguments;
    if (const int status = Parse(*command, argc - 2, argv + 2, arguments); status != kExitOk) return status;
    return tool.mpDispatch ? tool.mpDispatch(*command, arguments) : command->mRun(arguments);
}

}  // namespace vhpack
