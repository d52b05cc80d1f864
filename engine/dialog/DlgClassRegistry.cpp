#include "dialog/DlgClassRegistry.h"

#include <cstdlib>
#include <cstring>

#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChainContext.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/DlgRuntime.h"
#include "reflection/Console.h"

namespace {

// The node kinds in the manager's order.
struct KindSlot {
    const char* mpName;
    int (*mpRegister)();
};

const KindSlot kNodeKinds[] = {
    {"Cancel Choices", &DlgNodeCancelChoices::RegisterClass},
    {"Choices", &DlgNodeChoices::RegisterClass},
    {"Conditional", &DlgNodeConditional::RegisterClass},
    {"Chore", &DlgNodeChore::RegisterClass},
    {"Exchange", &DlgNodeExchange::RegisterClass},
    {"Exit", &DlgNodeExit::RegisterClass},
    {"Idle", &DlgNodeIdle::RegisterClass},
    {"Jump", &DlgNodeJump::RegisterClass},
    {"Logic", &DlgNodeLogic::RegisterClass},
    {"Notes", &DlgNodeNotes::RegisterClass},
    {"Marker", &DlgNodeMarker::RegisterClass},
    {"Script", &DlgNodeScript::RegisterClass},
    {"Sequence", &DlgNodeSequence::RegisterClass},
    {"Parallel", &DlgNodeParallel::RegisterClass},
    {"Start", &DlgNodeStart::RegisterClass},
    {"Text", &DlgNodeText::RegisterClass},
    {"Wait", &DlgNodeWait::RegisterClass},
    {"StoryBoard", &DlgNodeStoryBoard::RegisterClass},
};

// The child kinds in the manager's order. The folder child is not registered by the manager: its record
// stays empty.
const KindSlot kChildKinds[] = {
    {"Choice", &DlgChoice::RegisterClass},
    {"Pre-Choice", &DlgChoicesChildPre::RegisterClass},
    {"Post-Choice", &DlgChoicesChildPost::RegisterClass},
    {"Case", &DlgConditionalCase::RegisterClass},
    {"Element", &DlgNodeSequence::Element::RegisterClass},
    {"PElement", &DlgNodeParallel::PElement::RegisterClass},
};

// A kind that is not built is skipped; the console says so when VORNHOLM_VERBOSE is "1".
void DlgRegistryNoteKindNotBuilt(const char* group, const char* name) {
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose == nullptr || std::strcmp(verbose, "1") != 0 || ConsoleBase::pgCon == nullptr) return;
    Console_Printf("Dialog %s kind \"%s\": not built, not registered\n", group, name);
}

}  // namespace

namespace DlgClassRegistry {

void RegisterClasses() {
    DlgNodeChainContext::Initialize();
    for (const KindSlot& slot : kNodeKinds) {
        if (slot.mpRegister != nullptr)
            slot.mpRegister();
        else
            DlgRegistryNoteKindNotBuilt("node", slot.mpName);
    }
    for (const KindSlot& slot : kChildKinds) {
        if (slot.mpRegister != nullptr)
            slot.mpRegister();
        else
            DlgRegistryNoteKindNotBuilt("child", slot.mpName);
    }
    // The runtime instances come from the dialog runtime's floor (dialog/runtime); a program without it
    // makes none, which is said once.
    bool instances = false;
    for (DlgRuntime::NodeInstanceMaker maker : DlgRuntime::sNodeInstanceMakers) instances |= maker != nullptr;
    if (!instances) DlgRuntime::NoteInstancesNotBuilt("DlgNode::CreateInstance");
}

void UnregisterClasses() {
    DlgNode::Shutdown();
    DlgChild::msChildClasses.Clear(0);
    DlgChild::msChildClasses.Resize(-DlgChild::msChildClasses.mCapacity);
}

}  // namespace DlgClassRegistry
