#pragma once

#include <cstdint>

class Agent;

// A hash index over the agents of Agent::msAgentMap, by name symbol, so that a lookup by name reads one
// slot instead of descending the tree. It holds exactly the agents linked in the map: whoever links or
// unlinks an agent there tells the index (Agent.cpp, AgentAttachment.cpp). Main thread only.
namespace AgentIndex {
void Insert(Agent* agent);
void Erase(Agent* agent);
Agent* Find(uint64_t nameSymbol);
}  // namespace AgentIndex
