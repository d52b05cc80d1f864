#include "dialog/DlgClassRegistry.h"

#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"

namespace {

// The node kinds in the manager's order. A kind that is not built yet keeps its place with a null entry
// and joins here when it lands: Cancel Choices, Choices, Conditional, Chore, Exchange, Exit, Idle, Jump,
// Logic, Notes, Marker, Script, Sequence, Parallel, Start, Text, Wait, StoryBoard.
struct KindSlot {
    const char* mpName;
    int (*mpRegister)();
};

const KindSlot kNodeKinds[] = {
    {"Cancel Choices", &DlgNodeCancelChoices::RegisterClass},
    {"Choices", &DlgNodeChoices::RegisterClass},
    {"Conditional", nullptr},
    {"Chore", nullptr},
    {"Exchange", nullptr},
    {"Exit", nullptr},
    {"Idle", nullptr},
    {"Jump", nullptr},
    {"Logic", nullptr},
    {"Notes", nullptr},
    {"Marker", nullptr},
    {"Script", nullptr},
    {"Sequence", nullptr},
    {"Parallel", nullptr},
    {"Start", nullptr},
    {"Text", nullptr},
    {"Wait", nullptr},
    {"StoryBoard", nullptr},
};

// The child kinds in the manager's order. The folder child is not registered by the manager: its record
// stays empty.
const KindSlot kChildKinds[] = {
    {"Choice", &DlgChoice::RegisterClass},
    {"Pre-Choice", &DlgChoicesChildPre::RegisterClass},
    {"Post-Choice", &DlgChoicesChildPost::RegisterClass},
    {"Case", nullptr},
    {"Element", nullptr},
    {"PElement", nullptr},
};

}  // namespace

namespace DlgClassRegistry {

void RegisterClasses() {
    for (const KindSlot& slot : kNodeKinds)
        if (slot.mpRegister != nullptr) slot.mpRegister();
    for (const KindSlot& slot : kChildKinds)
        if (slot.mpRegister != nullptr) slot.mpRegister();
    DlgRuntime::NoteInstancesNotBuilt("DlgNode::CreateInstance");
}

void UnregisterClasses() {
    DlgNode::Shutdown();
    DlgChild::msChildClasses.Clear(0);
    DlgChild::msChildClasses.Resize(-DlgChild::msChildClasses.mCapacity);
}

}  // namespace DlgClassRegistry
