#pragma once

class Agent;
class String;

// The script calls of the scene modules that report to game scripts (triggers, cursor rollover). The script
// runtime fills them while it is statically initialised (script/ScriptArguments.cpp); without it nothing
// is called and no function exists. Every name is looked up only as a bare global (never compiled or run
// as text). Main thread only.
struct AgentScriptCalls {
    // Whether a global function of that name exists.
    bool (*mpExistFunction)(const String& name) = nullptr;
    // Calls the global function `name` with `first` and, when not null, `second` as agent script objects;
    // a name that names no function calls nothing.
    void (*mpCallWithAgents)(const String& name, Agent* first, Agent* second) = nullptr;
    // Calls the global function `name` without arguments.
    void (*mpCallFunction)(const String& name) = nullptr;

    static constinit inline AgentScriptCalls* spHooks = nullptr;
};

// Whether the text is a Lua name (letters, digits and underscores, not starting with a digit, not a
// reserved word): the only callback names taken from data.
bool IsScriptIdentifier(const String& name);
