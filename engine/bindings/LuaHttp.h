#pragma once
// What the HTTP script functions read from their arguments and give scripts for a finished request; the
// tests and the fuzz targets reach the functions' own steps through these.
struct lua_State;
class HttpRequest;
class String;

namespace LuaHttp {

// The whole seconds a request waits, from a timeout argument (0: none given, 30): a number of at least one
// second truncated toward zero, at most 600; anything else (no number, NaN, zero, negative) gives 30.
int TimeoutArgument(lua_State* L, int index);

// A finished request as a script sees it: any 2xx answer succeeds, with or without a body (a bulk answer
// unwrapped to its first document); the status is 0 when no answer arrived. QueueCallback queues the call
// of the named global with (body, ok, status, error); PushWaitResult pushes a waiting call's results (the
// body alone, or nil, the status and the error text) and gives their count.
void QueueCallback(HttpRequest& request, const String& function);
int PushWaitResult(lua_State* L, HttpRequest& request);

}  // namespace LuaHttp
