#pragma once

// The argument kit of the binding files: thin readers over the script runtime's own, so that every binding
// reads the same way. A reader never raises a Lua error and leaves the stack as it is (except the agent
// reader, which reads through ScriptManager::GetAgentObject). Indices are stack positions from 1.
//
// The shape of a binding:
//     int luaAgentDoSomething(lua_State* L) {
//         const int count = BindingArguments::Count(L);
//         Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
//         const bool flag = BindingArguments::FlagOr(L, 2, true);
//         lua_settop(L, 0);
//         if (!agent) return 0;          // the neutral result
//         { ...work with plain values... }
//         return BindingArguments::PushAgentTable(L, agent.get());
//     }

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

struct lua_State;
class Agent;
class PlaybackController;

namespace BindingArguments {

// How many arguments the function was given.
int Count(lua_State* L);

// A number (or a text Lua reads as one) as an int32: truncated toward zero, saturated at the int32 range,
// NaN gives 0; anything else gives 0.
int32_t Int32(lua_State* L, int index);
// A number computed from script numbers (a fraction of the screen in pixels, say) as an int32, by the same
// rule. Every script number that becomes an integer goes through one of these two: a plain conversion of a
// number outside the int range is undefined.
int32_t ToInt32(double value);
// A number (or a text Lua reads as one) as a float; anything else gives 0.
float Float(lua_State* L, int index);
// A string as itself; a number as its text ("%.14g"); anything else, or a missing argument, "".
String Text(lua_State* L, int index);
// Lua truth: nil, false and a missing argument are false, everything else true.
bool Truth(lua_State* L, int index);
// An optional flag: `absent` when fewer than `index` arguments were given, else the argument's truth.
bool FlagOr(lua_State* L, int index, bool absent);

// Name pairs (from, to) as texts: (first, first + 1), (first + 2, first + 3) ... while the pair's first
// position is below the argument count (a last unpaired argument is left out).
std::vector<std::pair<String, String>> RemapPairsFrom(lua_State* L, int first);
// The whole argument list as name pairs from position 1, only when the count is even and at least 2;
// empty otherwise.
std::vector<std::pair<String, String>> RemapPairsOfEvenCount(lua_State* L);

// The agent an argument names: a name, a Symbol or an agent's table (ScriptManager::GetAgentObject). Null
// for nil, an unknown name or a freed agent's table; an argument of a wrong kind is reported by the reader.
Ptr<Agent> AgentArgument(lua_State* L, int index);
// Pushes the agent's script table (made on first use) and returns 1; pushes nothing and returns 0 for a
// null agent or when it has no script record.
int PushAgentTable(lua_State* L, Agent* agent);

// The playback controller a controller table is bound to. Null for nil (silently), and for any other
// value: a value that is no table or a table without a script object (an absent argument included) is
// reported by the reader, as is a table bound to a resource handle.
Ptr<PlaybackController> ControllerArgument(lua_State* L, int index);
// Pushes the controller's script table (made and bound on first use) and returns 1; pushes nil for a null
// controller (still 1).
int PushControllerTable(lua_State* L, PlaybackController* controller);

// The engine preference "Strip director's comments": whether line texts lose their director's comments and
// acting commands. True when there are no preferences, the key is absent or its value is not a boolean.
bool StripCommentsSetting();

// The channel a binding file reports its script errors on: "ScriptError" in most files, none in the
// dialog-graph, acting and idle files.
enum class ReportChannel { eScriptError, eNone };
// Reports a script error: the console's level 0 and the channel, no text.
void ReportScriptError(ReportChannel channel = ReportChannel::eScriptError);

}  // namespace BindingArguments
