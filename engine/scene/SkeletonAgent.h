#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"

class Agent;
class PropertySet;
class SkeletonInstance;

// The agent's side of skeletons: the skeleton module's set-up, and the skeleton instance on an agent's node.
namespace SkeletonAgent {

// The agent property naming the skeleton an agent's skeleton module is built from (a Handle<Skeleton>).
extern const Symbol kSkeletonKey;

// Module set-up (the module table's "Skeleton" row): an agent whose properties take the skeleton module and
// name a skeleton that loads gets a skeleton instance on its node.
void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

// The skeleton instance on the agent's node (object data under the empty name), or null.
SkeletonInstance* Find(const Agent* agent);

}  // namespace SkeletonAgent
