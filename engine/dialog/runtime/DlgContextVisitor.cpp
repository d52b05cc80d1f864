#include "dialog/runtime/DlgContextVisitor.h"

#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "dialog/runtime/DlgNodeInstanceChorePlayer.h"
#include "dialog/runtime/DlgNodeInstancePlaying.h"
#include "dialog/runtime/DlgNodeInstanceSimple.h"
#include "dialog/runtime/DlgNodeInstanceWait.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"

void PtrModifyRefCount(DlgContextVisitor* visitor, int delta) {
    if (visitor->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete visitor;
}

namespace {
std::atomic<uint64_t> sDlgNextVisitorSerial{1};
}  // namespace

DlgContextVisitor::DlgContextVisitor() : mSerial(sDlgNextVisitorSerial.fetch_add(1, std::memory_order_relaxed)) {}

void DlgContextVisitor::VisitDlgNodeInstanceExit(Ptr<DlgNodeInstanceExit> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceLogic(Ptr<DlgNodeInstanceLogic> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceNotes(Ptr<DlgNodeInstanceNotes> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceStart(Ptr<DlgNodeInstanceStart> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceMarker(Ptr<DlgNodeInstanceMarker> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceStoryBoard(Ptr<DlgNodeInstanceStoryBoard> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceChore(Ptr<DlgNodeInstanceChore> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceExchange(Ptr<DlgNodeInstanceExchange> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceScript(Ptr<DlgNodeInstanceScript> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceIdle(Ptr<DlgNodeInstanceIdle> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceText(Ptr<DlgNodeInstanceText> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceChoices(Ptr<DlgNodeInstanceChoices> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceCancelChoices(Ptr<DlgNodeInstanceCancelChoices> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}
void DlgContextVisitor::VisitDlgNodeInstanceWait(Ptr<DlgNodeInstanceWait> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}

VH_STATIC_GROUP(24) DlgVisitorNodeFinderCritFactory DlgVisitorNodeFinderCritFactory::msFactory;
VH_STATIC_GROUP(24) DlgVisitorPropCollectorFactory DlgVisitorPropCollectorFactory::msFactory;
VH_STATIC_GROUP(24) DlgVisitorNodeCallbackFactory DlgVisitorNodeCallbackFactory::msFactory;

Ptr<DlgContextVisitor> DlgVisitorNodeFinderCritFactory::CreateVisitor() { return new DlgVisitorNodeFinderCrit(true); }
Ptr<DlgContextVisitor> DlgVisitorPropCollectorFactory::CreateVisitor() { return new DlgVisitorPropCollector(); }
Ptr<DlgContextVisitor> DlgVisitorNodeCallbackFactory::CreateVisitor() { return new DlgVisitorNodeCallback(); }

void DlgVisitorNodeFinderCrit::VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr || !mCriteria.Test(Ptr<DlgNode>(node))) return;
    mFound.Push_Back(DlgStructs::DlgObjIDAndDlg(node->GetID(), instance->GetDlg()));
    if (!mbHaltOnFind) return;
    instance->mbStopRequested = true;
    if (DlgEventQueue* queue = instance->GetEventQueue()) queue->PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
}

void DlgVisitorPropCollector::VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr || !node->mDlgObjectProps.HasProps(mPropsType)) return;
    if (const PropertySet* props = static_cast<const DlgObjectProps&>(node->mDlgObjectProps).GetProps(mPropsType))
        SuckInProps(*props);
}

void DlgVisitorPropCollector::VisitDlgChildInstance(Ptr<DlgChildInstance> instance) {
    ++mVisitCount;
    DlgChild* child = instance ? instance->GetChild() : nullptr;
    if (child == nullptr || !child->mDlgObjectProps.HasProps(mPropsType)) return;
    if (const PropertySet* props = static_cast<const DlgObjectProps&>(child->mDlgObjectProps).GetProps(mPropsType))
        SuckInProps(*props);
}

void DlgVisitorPropCollector::SuckInProps(const PropertySet& props) {
    mCollectedProps.ImportKeysValuesAndParents(props, false, true, Handle<PropertySet>(), true);
    if (mBaseProps.GetNumKeys(false) == 0) return;
    // Keys of the base set are never collected (the import's filter keeps only the keys it names).
    Set<Symbol> keys;
    mCollectedProps.GetKeys(keys, false);
    for (const Symbol& key : keys)
        if (mBaseProps.ExistKey(key, true)) mCollectedProps.RemoveKey(key);
}

void DlgNodeAndInstanceID::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeAndInstanceID>(d, {});
}

void DlgVisitorNodeCallback::VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) {
    ++mVisitCount;
    if (instance) Call(instance->miUniqueID, instance->mpNode);
}

void DlgVisitorNodeCallback::Call(int32_t instanceID, const WeakPtr<DlgNode>& node) {
    DlgNode* target = node.get();
    if (target == nullptr) return;
    DlgNodeAndInstanceID value(Ptr<DlgNode>(target), instanceID);
    mCallbacks.Call(&value, MetaClassDescription_Typed<DlgNodeAndInstanceID>::GetMetaClassDescription());
}
