#include "dialog/Dlg.h"

#include <algorithm>
#include <memory>

#include "dialog/DlgHeapObjPtr.h"
#include "foundation/threads/Thread.h"
#include "jobs/MTQueuedAction.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "stream/MetaStream.h"

// ---- Folder child and folder

MetaClassDescription* DlgFolderChild::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
}

void DlgFolderChild::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgFolderChild>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgFolderChild>::GetVirtualVTable()},
                                 META_BASE_CLASS(DlgFolderChild, DlgChild));
}

MetaClassDescription* DlgFolder::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgFolder>::GetMetaClassDescription();
}

const MetaClassDescription* DlgFolder::GetChildDesc() const {
    return MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
}

void DlgFolder::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DlgFolder>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgFolder>::GetVirtualVTable()},
        META_BASE_CLASS(DlgFolder, DlgObjIDOwner),
        META_BASE_CLASS(DlgFolder, DlgObjectPropsOwner),
        META_BASE_CLASS(DlgFolder, DlgChildSet),
        META_BASE_CLASS(DlgFolder, TaskOwner),
        META_MEMBER(DlgFolder, mName, 0),
        META_MEMBER(DlgFolder, mProdReportProps, 0));
    // clang-format on
}

// ---- The dialog's stored form

namespace {

// The smallest stored folder: its 8-byte id. The smallest node record: its 8-byte class symbol.
constexpr uint64_t kMinStoredFolderBytes = 8;

// Reads or writes an int32 count. Reading refuses a negative count, or one the bytes left cannot hold at
// `minBytes` an item, before anything is allocated.
bool SerializeCount(MetaStream& stream, int32_t& count, uint64_t minBytes, const char* what) {
    const MetaStream::ReadMark markBefore = stream.MarkRead();
    stream.serialize_int32(count);
    if (stream.ReadFailedSince(markBefore, "a dialog's stored count")) return false;
    if (!stream.IsRead()) return true;
    if (count < 0 || static_cast<uint64_t>(count) * minBytes > stream.GetBytesLeftToRead()) {
        stream.Error(eMetaStreamError_Error, String("a dialog's ") + String(what) + String(" count exceeds the stream"));
        return false;
    }
    return true;
}

MetaOpResult PerformByType(void* object, const MetaClassDescription* type, MetaOperationId op, MetaOperation fallback,
                           void* userData) {
    return PerformMetaOperation(object, type, nullptr, op, fallback, userData);
}

MetaOpResult PerformOnNode(DlgNode* node, MetaOperationId op, MetaOperation fallback, void* userData) {
    return PerformByType(const_cast<void*>(node->GetMetaClassObjPointer()), node->GetMetaClassDescription(), op,
                         fallback, userData);
}

// Reads the game language where the preferences live, on the main thread: at once there, else as a
// main-thread action this thread waits for.
class DlgGameLanguageRead : public MTQueuedAction {
public:
    String mLanguage;

protected:
    void DoExecute() override { mLanguage = LanguageDB::GetGameLanguage(); }
};

// False when the main queue refused the read (it is shutting down): no language was read.
bool DlgReadGameLanguage(String& language) {
    if (Thread::IsMainThread()) {
        language = LanguageDB::GetGameLanguage();
        return true;
    }
    auto* read = new DlgGameLanguageRead();
    Ptr<MTQueuedAction> action(read);
    if (MTADealWithRequest(read) == MTQueuedAction::kNoTicket || !read->IsDone() || read->WasCancelled()) return false;
    language = read->mLanguage;
    return true;
}

// The arrays a load takes of its nodes (Dlg::ReadNodes) are the thread's, kept with their room for its
// next load: made and freed with every load, they and the dialog's tables were a few hundred KB at the
// top of the heap, which the C library gave back to the system at the teardown and the next load took
// again, page by page. A load that starts while the thread's arrays serve another takes its own.
thread_local Dlg::ReadNodes tDlgThreadReadNodes;
thread_local bool tDlgThreadReadNodesTaken = false;

class DlgReadNodesLease {
public:
    DlgReadNodesLease() {
        if (!tDlgThreadReadNodesTaken) {
            tDlgThreadReadNodesTaken = true;
            mpRead = &tDlgThreadReadNodes;
        } else {
            mpOwn = std::make_unique<Dlg::ReadNodes>();
            mpRead = mpOwn.get();
        }
    }
    ~DlgReadNodesLease() {
        if (mpOwn) return;
        mpRead->Reset();
        tDlgThreadReadNodesTaken = false;
    }
    DlgReadNodesLease(const DlgReadNodesLease&) = delete;
    DlgReadNodesLease& operator=(const DlgReadNodesLease&) = delete;

    Dlg::ReadNodes& Get() { return *mpRead; }

private:
    Dlg::ReadNodes* mpRead = nullptr;
    std::unique_ptr<Dlg::ReadNodes> mpOwn;
};

MetaOpResult PerformOnFolder(DlgFolder* folder, MetaOperationId op, MetaOperation fallback, void* userData) {
    return PerformByType(folder, MetaClassDescription_Typed<DlgFolder>::GetMetaClassDescription(), op, fallback,
                         userData);
}

}  // namespace

MetaOpResult Dlg::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (dlg == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if (reading) dlg->Clear(true);
    // Every node, child and folder of the graph asks for the dialog system settings: once for the stream.
    DlgObjectPropsStreamScope propsScope(stream);

    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    // A reader stops at the first failing step: what follows the members cannot be trusted.
    if (reading && members != eMetaOpResultSuccess) return members;

    // Folders. A writer stores only the filled slots (DeleteFolder leaves empty ones) with their count.
    int32_t folderCount = 0;
    if (!reading)
        for (int f = 0; f < dlg->mFolders.GetSize(); ++f)
            if (dlg->mFolders[f]) ++folderCount;
    if (!SerializeCount(*stream, folderCount, kMinStoredFolderBytes, "folder")) return eMetaOpResultFailure;
    if (reading && folderCount > 0 && !dlg->mFolders.Resize(folderCount)) return eMetaOpResultOutOfMemory;
    for (int f = 0, written = 0; written < folderCount; ++f) {
        Ptr<DlgFolder> folder;
        if (reading) {
            folder = dlg->CreateFolder(Symbol(), DlgObjID(), false);
            if (!folder) return eMetaOpResultOutOfMemory;
        } else {
            folder = dlg->mFolders[f];
            if (!folder) continue;
        }
        ++written;
        const MetaOpResult result =
            PerformOnFolder(folder.get(), eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
        if (reading && result != eMetaOpResultSuccess) {
            stream->Error(eMetaStreamError_Error, String("a dialog folder failed to read"));
            return result == eMetaOpResultOutOfMemory ? result : eMetaOpResultFailure;
        }
    }

    // Nodes, each as a record naming its class.
    int32_t nodeCount = reading ? 0 : dlg->mNodes.GetSize();
    if (!SerializeCount(*stream, nodeCount, kDlgMinStoredRecordBytes, "node")) return eMetaOpResultFailure;
    if (reading && nodeCount > 0 && !dlg->mNodes.Resize(nodeCount)) return eMetaOpResultOutOfMemory;
    // The arrays the read takes of each node make room for the nodes at once: for no more nodes than the
    // bytes left hold at 32 bytes a node (a real node record is longer), so that a damaged count makes them
    // no larger than the stream. More nodes than that grow them as they come. The lookups make room for the
    // nodes read when they are entered, after the last one.
    DlgReadNodesLease lease;
    Dlg::ReadNodes& read = lease.Get();
    if (reading && nodeCount > 0) {
        const uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(nodeCount), stream->GetBytesLeftToRead() / 32);
        read.mIDs.reserve(static_cast<size_t>(room));
        read.mNames.reserve(static_cast<size_t>(room));
        read.mLinks.reserve(static_cast<size_t>(room));
    }
    DlgRecordTypeCache nodeTypes;
    for (int32_t n = 0; n < nodeCount; ++n) {
        if (!reading) {
            const MetaOpResult result = WriteHeapObjPtrToBaseAsync<DlgNode>(*stream, dlg->mNodes[n].get());
            if (result != eMetaOpResultSuccess) return result;
            continue;
        }
        DlgNode* node = nullptr;
        const MetaOpResult result = ReadHeapObjPtrToBaseAsync<DlgNode>(*stream, &node, &nodeTypes);
        // A read that stops leaves the nodes read so far in the lookups, as when each entered at once.
        if (result != eMetaOpResultSuccess) {
            dlg->EnterReadNodes(read);
            return result;
        }
        if (!dlg->AddReadNode(node, read)) {
            delete node;
            dlg->EnterReadNodes(read);
            return eMetaOpResultOutOfMemory;
        }
    }
    if (!reading) return members == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;

    dlg->EnterReadNodes(read);
    dlg->UpdateChildLookupMap(read);
    if (!dlg->LinksFormTree(read)) {
        stream->Error(eMetaStreamError_Error, String("a dialog's links reach a node twice or loop"));
        return eMetaOpResultFailure;
    }

    // Lines in a per-language database: point its handle at the file for the current game language (read
    // on the main thread) and load that database with this stream. The embedded database is set aside at
    // the end of the second pass. Without a language (the main queue shut down) the second pass settles it.
    String language;
    if ((dlg->mFlags.mFlags & kPerLanguageDB) != 0 && DlgReadGameLanguage(language) && dlg->PointLangDBAt(language)) {
        if (HandleObjectInfo* info = dlg->mLangDBHandle.GetHandleObjectInfo()) info->LoadAsDependency(stream);
    }

    // The preload data is only named here, never loaded. Its type stands above this folder: it is found
    // by name.
    static const Symbol kPreloadTypeName("PreloadPackage::RuntimeDataDialog");
    dlg->mPreloadData.SetObject(ResourceAddress(Symbol(RDDNameFromDialogName(dlg->mName))),
                                MetaClassDescription::FindMetaClassDescription(kPreloadTypeName));
    return members == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Dlg::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    if (dlg == nullptr) return eMetaOpResultFailure;
    DlgObjectPropsStreamScope propsScope(static_cast<MetaStream*>(userData));
    bool ok = Meta::MetaOperation_SerializeMain(obj, type, member, userData) == eMetaOpResultSuccess;
    for (int f = 0; f < dlg->mFolders.GetSize(); ++f)
        if (dlg->mFolders[f] && PerformOnFolder(dlg->mFolders[f].get(), eMetaOpSerializeMain,
                                                &Meta::MetaOperation_SerializeMain, userData) != eMetaOpResultSuccess)
            ok = false;
    auto* stream = static_cast<MetaStream*>(userData);
    // A node whose kind adds nothing with a main pass has the pass of its node base, which a reader skips
    // when it would change nothing: such a node is not visited at all. Kinds repeat: each is asked once. The
    // stream's part of the test (ReadMainPassSkips: this pass's scope and its settings object, which the scope
    // keeps once asked) is asked once, when the first node needs it.
    const bool reading = stream != nullptr && stream->IsRead();
    const MetaClassDescription* kind = nullptr;
    bool kindIsNodeBase = false;
    int withoutSettings = -1;
    // The skip test reads a node's first two lines (its class, conditions and props).
    constexpr int kAhead = 8;
    const int count = dlg->mNodes.GetSize();
    for (int n = 0; n < count; ++n) {
        DlgNode* node = dlg->mNodes[n].get();
        if (n + kAhead < count) PrefetchDlgNodeLines<2, false>(dlg->mNodes[n + kAhead].get());
        if (reading) {
            if (const MetaClassDescription* own = node->GetMetaClassDescription(); own != kind) {
                kind = own;
                kindIsNodeBase = DlgNode::KindMainPassIsNodeBase(own);
            }
            if (kindIsNodeBase && node->MainPassOwnMembersChangeNothing()) {
                if (withoutSettings < 0) withoutSettings = node->ReadMainPassSkips(stream) ? 1 : 0;
                if (withoutSettings != 0) continue;
            }
        }
        if (PerformOnNode(node, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    if (stream != nullptr && stream->IsRead() && (dlg->mFlags.mFlags & kPerLanguageDB) != 0) {
        // The language may have changed since the first pass.
        String language;
        if (DlgReadGameLanguage(language)) dlg->OnGameLanguageChanged(language);
        // The embedded database joined the global list in the member pass above; with the lines in a
        // per-language file it is taken out again, last, so that it stays out.
        dlg->mLangDB.MarkAsUnused();
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Dlg::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    if (dlg == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    for (int n = 0; n < dlg->mNodes.GetSize(); ++n)
        PerformOnNode(dlg->mNodes[n].get(), eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
    for (int f = 0; f < dlg->mFolders.GetSize(); ++f)
        if (dlg->mFolders[f])
            PerformOnFolder(dlg->mFolders[f].get(), eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult Dlg::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                              void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    auto* name = static_cast<const String*>(userData);
    if (dlg == nullptr || name == nullptr) return eMetaOpResultFailure;
    dlg->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult Dlg::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                            const MetaMemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    if (dlg == nullptr) return eMetaOpResultFailure;
    bool ok = Meta::MetaOperation_ObjectState(obj, type, member, userData) == eMetaOpResultSuccess;
    for (int f = 0; f < dlg->mFolders.GetSize(); ++f)
        if (dlg->mFolders[f] && PerformOnFolder(dlg->mFolders[f].get(), eMetaOpObjectState,
                                                &Meta::MetaOperation_ObjectState, userData) == eMetaOpResultFailure)
            ok = false;
    for (int n = 0; n < dlg->mNodes.GetSize(); ++n) {
        DlgNode* node = dlg->mNodes[n].get();
        if (Meta::MetaOperation_ObjectState(const_cast<void*>(node->GetMetaClassObjPointer()),
                                            node->GetMetaClassDescription(), nullptr, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Dlg::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
    auto* dlg = static_cast<Dlg*>(obj);
    if (dlg == nullptr) return eMetaOpResultFailure;
    for (int n = 0; n < dlg->mNodes.GetSize(); ++n)
        PerformOnNode(dlg->mNodes[n].get(), eMetaOpPreloadDependantResources,
                      &Meta::MetaOperation_PreloadDependantResources, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult Dlg::MetaOperation_Save(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                     void* userData) {
    return Meta::MetaOperation_Save(obj, type, member, userData);
}

MetaOpResult Dlg::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    // A cached dialog stays loaded when unused.
    if (auto* info = static_cast<HandleObjectInfo*>(userData)) info->AttemptKeepLoaded(true);
    return eMetaOpResultSuccess;
}

MetaClassDescription* Dlg::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
}

void Dlg::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Dlg>(d, {.mClassFlags = 0x8, .mpExtension = "dlog",
                          .mpTypedOps = MetaClassDescription_Typed<Dlg>::GetVirtualVTable()},
        META_BASE_CLASS_FLAGS(Dlg, DlgObjIDOwner, 0x20),
        META_BASE_CLASS(Dlg, TaskOwner),
        META_MEMBER(Dlg, mName, 0x20),
        META_MEMBER(Dlg, mVersion, 0x20),
        META_MEMBER(Dlg, mDefFolderID, 0x20),
        META_MEMBER(Dlg, mLangDB, 0x20),
        META_MEMBER(Dlg, mProjectID, 0x20),
        META_MEMBER(Dlg, mResourceLocationID, 0x20),
        META_MEMBER(Dlg, mChronology, 0),
        META_MEMBER(Dlg, mFlags, 0x20),
        META_MEMBER(Dlg, mDependencies, 0x20),
        META_MEMBER(Dlg, mProdReportProps, 0),
        META_MEMBER(Dlg, mJiraRecordManager, 0x20),
        META_MEMBER(Dlg, mbHasToolOnlyData, 0x20),
        MetaOp{eMetaOpSerializeAsync, &Dlg::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &Dlg::MetaOperation_SerializeMain},
        MetaOp{eMetaOpCollectTyped, &Dlg::MetaOperation_CollectTyped},
        MetaOp{eMetaOpSetObjectName, &Dlg::MetaOperation_SetObjectName},
        MetaOp{eMetaOpObjectState, &Dlg::MetaOperation_ObjectState},
        MetaOp{eMetaOpPreloadDependantResources, &Dlg::MetaOperation_PreloadDependantResources},
        MetaOp{eMetaOpSave, &Dlg::MetaOperation_Save},
        MetaOp{eMetaOpAddToCache, &Dlg::MetaOperation_AddToCache});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(Dlg)
