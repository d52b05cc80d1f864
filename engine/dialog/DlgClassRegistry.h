#pragma once

// The node and child classes of the dialog graph, as the dialog manager registers them when it starts and
// forgets them when it stops. Main thread.
namespace DlgClassRegistry {

// Registers the three chain contexts (DlgNodeChainContext::Initialize), then the node kinds, then the child
// kinds, in the manager's fixed order (each kind appends its class record; registering twice appends twice).
void RegisterClasses();
// Empties both registries (DlgNode::Shutdown and the child-class list).
void UnregisterClasses();

}  // namespace DlgClassRegistry
