#include "dialog/DlgRuntime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "reflection/Console.h"

namespace DlgRuntime {

Ptr<DlgNodeInstance> CreateNodeInstance(int32_t classID, DlgNode* node, Ptr<DlgContext> context, Handle<Dlg> dlg) {
    NodeInstanceMaker maker =
        classID >= 0 && classID < DlgConstants::kMaxNodeTypes ? sNodeInstanceMakers[classID] : nullptr;
    if (maker == nullptr) {
        NoteInstancesNotBuilt("DlgNode::CreateInstance");
        return nullptr;
    }
    return maker(node, context, dlg);
}

Ptr<DlgChildInstance> CreateChildInstance(int32_t classID, DlgChild* child, Ptr<DlgContext> context, Handle<Dlg> dlg,
                                          WeakPtr<DlgNode> node, DlgObjID id) {
    const int32_t slot = classID - kFirstChildClassID;
    ChildInstanceMaker maker = slot >= 0 && slot < kMaxChildTypes ? sChildInstanceMakers[slot] : nullptr;
    if (maker == nullptr) {
        NoteInstancesNotBuilt("DlgChild::CreateInstance");
        return nullptr;
    }
    return maker(child, context, dlg, node, id);
}

void NoteInstancesNotBuilt(const char* what) {
    static std::atomic<bool> noted{false};
    if (noted.exchange(true)) return;
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose == nullptr || std::strcmp(verbose, "1") != 0 || ConsoleBase::pgCon == nullptr) return;
    Console_Printf("%s: not built (the dialog runtime instances), none is made\n", what);
}

}  // namespace DlgRuntime
