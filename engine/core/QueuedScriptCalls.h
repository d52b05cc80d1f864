#pragma once

#include <vector>

#include "foundation/text/String.h"

// The engine's own queue of script calls that any thread may ask for (GameEngine_QueueLuaCall) while no
// script runtime has installed its call queue (ScriptRuntime::InstallQueueCall): a function name and one
// text argument each. The script update drains it on the main thread and hands the calls, in the order
// they were queued, to the installed runtime. The queue is locked; its copies of the texts belong to it
// until taken.
class QueuedScriptCalls {
public:
    struct Call {
        String mFunction;
        String mArgument;
    };

    // Appends a call; null texts count as empty. Any thread.
    static void Queue(const char* function, const char* argument);
    // Moves every queued call, in order, to the end of `out`. Any thread; the frame calls it.
    static void TakeAll(std::vector<Call>& out);
};
