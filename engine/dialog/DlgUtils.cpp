#include "dialog/DlgUtils.h"

#include <atomic>

#include "dialog/Dlg.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/text/DialogUtils.h"
#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "scene/AgentModules.h"

namespace {
// -1: not read yet. Atomic so that a query from another thread is no data race; the system itself asks
// on the main thread.
std::atomic<int32_t> sgDialogSystemVersion{-1};
std::atomic<bool> sgScriptNodeBlockingDefault{false};
constexpr char kDlgSystemChannel[] = "Dlg System";

struct KindName {
    const char* mpName;
    int32_t mClassID;
};
constexpr KindName kKindNames[] = {
    {"choices", 1},         {"conditional", 2},      {"chore", 3},    {"exchange", 4},  {"exit", 5},
    {"idle", 6},            {"jump", 7},             {"logic", 8},    {"script", 9},    {"sequence", 10},
    {"start", 11},          {"text", 12},            {"wait", 13},    {"notes", 14},    {"cancel choices", 15},
    {"parallel", 16},       {"marker", 17},          {"storyboard", 18},
    {"all", 21},            {"choices child", 22},   {"conditional child", 23},
};
constexpr int32_t kNoSuchKind = 20;

void SayOnDlgChannel(const char* text) {
    if (ConsoleBase::pgCon == nullptr) return;
    ConsoleBase::SetTags(0, kDlgSystemChannel);
    Console_Printf("%s\n", text);
    ConsoleBase::SetTags(0, nullptr);
}
}  // namespace

bool DlgUtils::Dialog20Enabled() {
    if (sgDialogSystemVersion.load() < 0) {
        // Set first, so that a failure below is not retried.
        sgDialogSystemVersion.store(1);
        const Symbol name(kDlgSystemInfoPropName);
        if (Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(name)) {
            Handle<PropertySet> info;
            info = name;
            int32_t version = 0;
            if (PropertySet* set = info.GetObject();
                set != nullptr && set->GetKeyValue<int32_t>(kDlgSystemInfoVersionKey, version, PropertySet::eSearchParents))
                sgDialogSystemVersion.store(version);
        }
    }
    return sgDialogSystemVersion.load() == kDialogSystemVersion20;
}

void DlgUtils::Dialog20SetEnabled(bool enabled) {
    const bool on = sgDialogSystemVersion.load() == kDialogSystemVersion20;
    if (enabled && !on) {
        SayOnDlgChannel("Dialog System 2.0 enabled");
        sgDialogSystemVersion.store(kDialogSystemVersion20);
    } else if (!enabled && on) {
        SayOnDlgChannel("Dialog System 2.0 cannot be disabled once enabled; it stays enabled");
    }
}

void DlgUtils::ResetDialog20Enabled() { sgDialogSystemVersion.store(-1); }

void DlgUtils::SetScriptNodeBlockingDefault(bool blocking) { sgScriptNodeBlockingDefault.store(blocking); }

bool DlgUtils::GetScriptNodeBlockingDefault() { return sgScriptNodeBlockingDefault.load(); }

int32_t DlgUtils::NodeClassIDByName(const String& name) {
    for (const KindName& kind : kKindNames)
        if (name.IsEquivalentTo(kind.mpName)) return kind.mClassID;
    return kNoSuchKind;
}

bool DlgUtils::FindPrevNode(Handle<Dlg> dlg, Ptr<DlgNode> node, Ptr<DlgNode>& previous) {
    const Dlg* graph = dlg.GetObject();
    if (graph == nullptr || !node || node->GetID().IsNull()) return false;
    const DlgObjID previousID = node->mPrev.GetID();
    if (previousID.IsNull()) return false;
    if (Ptr<DlgNode> found = graph->FindNode(previousID)) {
        previous = found;
        return true;
    }
    // The first node of a child's chain has the child before it: the node owning the child precedes it.
    Ptr<DlgChild> child = graph->FindChild(previousID);
    if (!child) return false;
    Ptr<DlgChildClassInfo> info = child->GetClassInfo();
    if (!info || info->mName.mCrc64 == 0) return false;
    const DlgObjID ownerID = child->mParent.GetID();
    if (ownerID.IsNull()) return false;
    Ptr<DlgNode> owner = graph->FindNode(ownerID);
    if (!owner) return false;
    previous = owner;
    return true;
}

Ptr<DlgNode> DlgUtils::FindNextNodeForRecursion(Handle<Dlg> dlg, Ptr<DlgNode> node, bool acrossDialogs) {
    const Dlg* graph = dlg.GetObject();
    if (graph == nullptr || !node) return nullptr;
    if (node->GetClassID() == DlgConstants::eNodeChoices) {
        const auto* choices = dynamic_cast<const DlgNodeChoices*>(node.get());
        const DlgChoicesChildPost* post = choices != nullptr ? choices->GetPostChoice() : nullptr;
        if (post != nullptr && !post->GetLink().GetID().IsNull())
            if (Ptr<DlgNode> after = graph->FindNode(post->GetLink().GetID())) return after;
    } else if (node->GetClassID() == DlgConstants::eNodeJump) {
        const DlgStructs::DlgObjIDAndDlg target = FindJumpNodeTarget(dlg, dynamic_cast<DlgNodeJump*>(node.get()));
        const Dlg* targetGraph = target.mDlg.GetObject();
        if (targetGraph != nullptr && (acrossDialogs || targetGraph == graph))
            if (Ptr<DlgNode> jumpedTo = targetGraph->FindNode(target.mID)) return jumpedTo;
    }
    return graph->FindNode(node->mNext.GetID());
}

DlgStructs::DlgObjIDAndDlg DlgUtils::FindJumpNodeTarget(Handle<Dlg> dlg, Ptr<DlgNodeJump> jump) {
    DlgStructs::DlgObjIDAndDlg target(DlgObjID(), dlg);
    if (jump) target.mID = jump->GetTargetID(dlg, &target.mDlg);
    return target;
}

void DlgUtils::FindMarkerPairs(const char* text, DCArray<Range>& pairs, const char* begin, const char* end) {
    DialogUtils::FindMarkerPairs(text, pairs, begin, end);
}
void DlgUtils::RetrieveMarkedText(const String& text, DCArray<String>& out, const char* begin, const char* end,
                                  DCArray<Range>* pairs) {
    DialogUtils::RetrieveMarkedText(text, out, begin, end, pairs);
}
String DlgUtils::RemoveMarkedText(const String& text, const char* begin, const char* end) {
    return DialogUtils::RemoveMarkedText(text, begin, end);
}
String DlgUtils::RemoveTextRanges(const String& text, const DCArray<Range>& ranges) {
    return DialogUtils::RemoveTextRanges(text, ranges);
}
String DlgUtils::CreateDataTag(const String& name, const String& value) { return DialogUtils::CreateDataTag(name, value); }
bool DlgUtils::ParseDataTag(const String& tag, String& name, String& value) {
    return DialogUtils::ParseDataTag(tag, name, value);
}
void DlgUtils::RemoveDirectorsComments(String& text) { DialogUtils::RemoveDirectorsComments(text); }
void DlgUtils::RemoveActingCommands(String& text) { DialogUtils::RemoveActingCommands(text); }
void DlgUtils::RemoveAllComments(String& text) { DialogUtils::RemoveAllComments(text); }

void DlgPrefs::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    if (!location) return;
    PropertySet defaults;
    defaults.SetKeyValue<bool>(DlgConstants::strKeyDebuggingMode, false);
    defaults.SetKeyValue<Handle<PropertySet>>(DlgConstants::strKeyChoicePresentationProps, Handle<PropertySet>());
    defaults.SetKeyValue<bool>(DlgConstants::strKeyEnableDialog20, false);
    defaults.SetKeyValue<int32_t>(Symbol("Dialog Project ID"), 0);
    AgentModules::GenerateProps(location, String(kPrefsFileName), defaults);
}
