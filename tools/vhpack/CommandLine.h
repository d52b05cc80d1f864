#pragma once

// The command line both tools share (vhpack, vhcontent): a table of commands with their operands, options
// and help; "--help" / "-h" / "TOOL help [COMMAND]"; options as "--name VALUE" or "--name=VALUE" ("--"
// ends them); one-line refusals (exit 2) for an unknown command or option, a missing value, a missing or
// extra operand; then the command's Run with what was parsed.

#include <cstddef>

#include "VhpackTool.h"

namespace vhpack {

struct OptionSpec {
    const char* mName;
    const char* mValueName;  // null for an option that takes no value
};

struct CommandSpec {
    const char* mName;
    const char* mOperands[3];  // operand names; null past the last
    int mRequiredOperands;
    bool mbLastRepeats;        // the last operand may be given any number of times
    OptionSpec mOptions[6];    // null names past the last
    int (*mRun)(const Arguments&);
    const char* mHelp;
};

struct ToolSpec {
    const char* mName;  // as messages name the tool
    const CommandSpec* mpCommands;
    size_t mCommandCount;
    const char* mOverview;    // the help's text before the commands
    const char* mExitStatus;  // the help's text after them
    // Runs a parsed command (null: its mRun directly), for a tool that holds services while it runs.
    int (*mpDispatch)(const CommandSpec& command, const Arguments& arguments) = nullptr;
};

// The whole command line: help, parsing, dispatch; the exit status.
int RunCommandLine(const ToolSpec& tool, int argc, char** argv);

}  // namespace vhpack
