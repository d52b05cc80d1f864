#pragma once

// The check every agent binding file makes: arguments that name no agent give each function its neutral result
// and raise nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"

// A call with the marker character standing for the agent argument, and the result it gives then.
struct NeutralCall {
    const char* mpCall;
    std::string mNeutral;
};

// Frees a new agent of `scene` and keeps its table in the global `global`: a table that finds nothing.
inline void MakeFreedAgentGlobal(BindingWorld& world, Scene* scene, const char* global) {
    Ptr<Agent> ghost = world.MakeAgent(scene, "Ghost");
    world.SetAgentGlobal(global, ghost.get());
    BindingWorld::FreeAgent(ghost);
}

// Runs every call with nil, 5, a vector and the global "ghost" (a freed agent's table) in place of `marker`:
// each gives its neutral result, and only the agent reader reports, once for the vector and once for the freed
// agent's table.
inline void ExpectNeutralResults(BindingWorld& world, const std::vector<NeutralCall>& calls, char marker) {
    struct Argument {
        const char* mpText;
        int mReports;
    };
    const Argument arguments[] = {{"nil", 0}, {"5", 0}, {"Vector(1, 2, 3)", 1}, {"ghost", 1}};
    for (const NeutralCall& call : calls) {
        for (const Argument& argument : arguments) {
            std::string text = call.mpCall;
            text.replace(text.find(marker), 1, argument.mpText);
            SCOPED_TRACE(text);
            EXPECT_EQ(world.Eval("return " + text), call.mNeutral);
            EXPECT_EQ(static_cast<int>(world.TakeReports().size()), argument.mReports);
        }
    }
}
