// The stored form and the operations of chores, their resources and agents.

#include <memory>
#include <new>

#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "animation/PlaybackController.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

const MetaClassDescription* ChoreResourceType() { return MetaClassDescription_Typed<ChoreResource>::GetMetaClassDescription(); }
const MetaClassDescription* ChoreAgentType() { return MetaClassDescription_Typed<ChoreAgent>::GetMetaClassDescription(); }

// The least a stored resource or agent takes: the size words of its member blocks.
constexpr uint64_t kMinResourceBytes = 16;
constexpr uint64_t kMinAgentBytes = 8;

MetaOpResult ChoreRefuse(Chore& chore, MetaStream& stream, const char* what) {
    stream.Error(eMetaStreamError_Error, String("chore file \"") + chore.mName + "\": " + what);
    return eMetaOpResultFailure;
}

MetaOpResult ChoreGetLength(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = static_cast<Chore*>(obj)->mLength;
    return eMetaOpResultSuccess;
}

MetaOpResult ChoreSetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<Chore*>(obj)->mName = *static_cast<const String*>(userData);
    return eMetaOpResultSuccess;
}

// Each resource's object loads its own dependants.
MetaOpResult ChoreLoadDependentResources(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                    void* userData) {
    auto* chore = static_cast<Chore*>(obj);
    if (chore == nullptr) return eMetaOpResultFailure;
    for (int i = 0; i < chore->GetNumResources(); ++i)
        PerformMetaOperation(&chore->GetResource(i)->mhObject, MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription(),
                             nullptr, eMetaOpLoadDependentResources, &HandleBase::MetaOperation_LoadDependentResources,
                             userData);
    return eMetaOpResultSuccess;
}

MetaOpResult ChorePreloadDependantResources(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    auto* chore = static_cast<Chore*>(obj);
    if (chore == nullptr) return eMetaOpResultFailure;
    for (int i = 0; i < chore->GetNumResources(); ++i)
        if (HandleObjectInfo* info = chore->GetResource(i)->mhObject.GetHandleObjectInfo()) info->Preload(0.0f);
    return eMetaOpResultSuccess;
}

// The default on the members, then on each resource (its control animation and properties).
MetaOpResult ChoreCollectTyped(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                          void* userData) {
    auto* chore = static_cast<Chore*>(obj);
    if (chore == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    for (int i = 0; i < chore->GetNumResources(); ++i)
        if (Meta::MetaOperation_CollectTyped(chore->GetResource(i), ChoreResourceType(), nullptr, userData) != eMetaOpResultSuccess)
            result = eMetaOpResultFailure;
    return result;
}

// The default; once it succeeds the chore refers to its own record.
MetaOpResult ChoreAddToCache(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (obj != nullptr && userData != nullptr)
        static_cast<Chore*>(obj)->SetHandle(Handle<Chore>(static_cast<HandleObjectInfo*>(userData)));
    return result;
}

// A nested chore plays under the resource's controller, inside the chore instance that adds it. A chore
// already playing further out is not played again inside itself.
MetaOpResult ChoreAddToChoreInst(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* chore = static_cast<Chore*>(obj);
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(userData);
    if (chore == nullptr || info == nullptr || info->mpController == nullptr) return eMetaOpResultNotHandled;
    ChoreInst* outer = info->mpChoreAgentInst != nullptr ? info->mpChoreAgentInst->mpChoreInst : nullptr;
    int depth = 0;
    for (ChoreInst* up = outer; up != nullptr && depth < 64; up = up->mpParentInst, ++depth)
        if (up->GetChore() == chore) return eMetaOpResultFailure;
    if (depth >= 64) return eMetaOpResultFailure;
    // One nested instance per resource: the first agent that lists it plays the whole nested chore.
    if (outer != nullptr) {
        for (int i = 0; i < static_cast<int>(outer->mAgentInsts.size()); ++i) {
            ChoreAgentInst* other = outer->mAgentInsts[static_cast<size_t>(i)];
            if (other == info->mpChoreAgentInst) continue;
            for (int j = 0; j < static_cast<int>(other->mResourceEntries.size()); ++j) {
                ChoreAgentInst::ResourceLoadEntry* entry = other->mResourceEntries[static_cast<size_t>(j)];
                if (entry->mpResource == info->mpChoreResource && entry->mpController &&
                    entry->mpController->HasChoreInstObjDataAssigned())
                    return eMetaOpResultSuccess;
            }
        }
    }
    Ptr<ChoreInst> nested = chore->CreateInstance(info->mpController->mPriority, outer != nullptr ? &outer->mAgentNameMap : nullptr,
                                                  info->mpController, nullptr, false, true, outer);
    if (!nested) return eMetaOpResultFailure;
    nested->mpParentInst = outer;
    return eMetaOpResultSuccess;
}

// Chore files written before the tool properties joined the members hold the other members in the same order:
// the program knows that layout's record, so such files read (the tool properties keep their cleared state)
// without a ".vers" file.
void KnowTheLayoutWithoutToolProps(const MetaClassDescription* type) {
    static const bool known = [type] {
        const SerializedVersionInfo* now = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
        if (now == nullptr) return false;
        auto earlier = std::make_unique<SerializedVersionInfo>();
        earlier->mTypeSymbolCrc = now->mTypeSymbolCrc;
        earlier->mSize = now->mSize;
        earlier->mbBlocked = now->mbBlocked;
        for (int i = 0; i < now->mMembers.GetSize(); ++i) {
            if (now->mMembers[i].mName == "mToolProps") continue;
            SerializedVersionInfo::MemberDesc* member = earlier->mMembers.AddElement();
            if (member == nullptr) return false;
            *member = now->mMembers[i];
        }
        earlier->mVersionCrc = earlier->ComputeVersionCrc();
        return SerializedVersionInfo::AddKnownVersionInfo(std::move(earlier));
    }();
    (void)known;
}

MetaOpResult ChoreSerializeAsync(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                            void* userData) {
    auto* chore = static_cast<Chore*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (chore == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (!stream->IsWrite()) KnowTheLayoutWithoutToolProps(MetaClassDescription_Typed<Chore>::GetMetaClassDescription());
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    return chore->SerializeContent(*stream);
}

MetaOpResult ChoreSerializeMain(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                           void* userData) {
    auto* chore = static_cast<Chore*>(obj);
    if (chore == nullptr || userData == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    for (int i = 0; i < chore->GetNumResources(); ++i) {
        const MetaOpResult r = PerformMetaOperation(chore->GetResource(i), ChoreResourceType(), nullptr, eMetaOpSerializeMain,
                                                    &Meta::MetaOperation_SerializeMain, userData);
        if (r != eMetaOpResultSuccess && result == eMetaOpResultSuccess) result = r;
    }
    return result;
}

}  // namespace

MetaOpResult Chore::SerializeContent(MetaStream& stream) {
    if (stream.IsWrite()) {
        stream.BeginBlock();
        MetaOpResult result = eMetaOpResultSuccess;
        for (size_t i = 0; i < mResources.size() && result == eMetaOpResultSuccess; ++i)
            result = PerformMetaOperation(mResources[i], ChoreResourceType(), nullptr, eMetaOpSerializeAsync,
                                          &Meta::MetaOperation_SerializeAsync, &stream);
        stream.EndBlock();
        if (result != eMetaOpResultSuccess) return result;
        stream.BeginBlock();
        for (size_t i = 0; i < mAgents.size() && result == eMetaOpResultSuccess; ++i)
            result = PerformMetaOperation(mAgents[i], ChoreAgentType(), nullptr, eMetaOpSerializeAsync,
                                          &Meta::MetaOperation_SerializeAsync, &stream);
        stream.EndBlock();
        return result;
    }

    // Reading: whatever goes wrong leaves an empty chore, never a part of one.
    const int32_t resourceCount = mNumResources;
    const int32_t agentCount = mNumAgents;
    DeleteContent();
    MetaOpResult result = eMetaOpResultSuccess;
    stream.BeginBlock();
    if (resourceCount < 0 || static_cast<uint64_t>(resourceCount) > stream.GetBytesLeftToRead() / kMinResourceBytes) {
        result = ChoreRefuse(*this, stream, "the resource count does not fit the file");
    }
    for (int32_t i = 0; i < resourceCount && result == eMetaOpResultSuccess; ++i) {
        auto* resource = new (std::nothrow) ChoreResource();
        if (resource == nullptr) {
            result = eMetaOpResultOutOfMemory;
            break;
        }
        resource->mpChore = this;
        result = PerformMetaOperation(resource, ChoreResourceType(), nullptr, eMetaOpSerializeAsync,
                                      &Meta::MetaOperation_SerializeAsync, &stream);
        if (result != eMetaOpResultSuccess) {
            delete resource;
            ChoreRefuse(*this, stream, "a resource could not be read");
            break;
        }
        mResources.push_back(resource);
    }
    stream.EndBlock();
    if (result == eMetaOpResultSuccess) {
        stream.BeginBlock();
        if (agentCount < 0 || static_cast<uint64_t>(agentCount) > stream.GetBytesLeftToRead() / kMinAgentBytes)
            result = ChoreRefuse(*this, stream, "the agent count does not fit the file");
        for (int32_t i = 0; i < agentCount && result == eMetaOpResultSuccess; ++i) {
            auto* agent = new (std::nothrow) ChoreAgent();
            if (agent == nullptr) {
                result = eMetaOpResultOutOfMemory;
                break;
            }
            agent->mpChore = this;
            result = PerformMetaOperation(agent, ChoreAgentType(), nullptr, eMetaOpSerializeAsync,
                                          &Meta::MetaOperation_SerializeAsync, &stream);
            if (result != eMetaOpResultSuccess) {
                delete agent;
                ChoreRefuse(*this, stream, "an agent could not be read");
                break;
            }
            mAgents.push_back(agent);
            for (int r = 0; r < agent->mResources.GetSize() && result == eMetaOpResultSuccess; ++r)
                if (agent->mResources[r] < 0 || agent->mResources[r] >= resourceCount)
                    result = ChoreRefuse(*this, stream, "an agent names a resource the chore does not have");
        }
        stream.EndBlock();
    }
    if (result == eMetaOpResultSuccess && (mMasterCutIndex < -1 || mMasterCutIndex >= mSubChores.GetSize()))
        result = ChoreRefuse(*this, stream, "the master cut names no linked chore");
    if (result != eMetaOpResultSuccess) {
        DeleteContent();
        mSubChores.Clear(0);
        mhBaseChore.Clear();
        mMasterCutIndex = -1;
        mFlags.mFlags = 0;
        mLength = 0.0f;
        return result;
    }
    mNumResources = GetNumResources();
    mNumAgents = GetNumAgents();
    return eMetaOpResultSuccess;
}

void ChoreResource::Block::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Block>(d, {}, META_MEMBER(Block, mStartTime, 0), META_MEMBER(Block, mEndTime, 0),
                        META_MEMBER(Block, mbLoopingBlock, 0), META_MEMBER(Block, mScale, 0),
                        META_MEMBER(Block, mbSelected, 0));
}

void ChoreResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ChoreResource>(
        d, {}, META_MEMBER(ChoreResource, mResName, 0), META_MEMBER(ChoreResource, mResLength, 0),
        META_MEMBER(ChoreResource, mPriority, 0), META_MEMBER(ChoreResource, mFlags, 0),
        META_MEMBER(ChoreResource, mResourceGroup, 0), META_MEMBER(ChoreResource, mhObject, 0),
        META_MEMBER(ChoreResource, mControlAnimation, 0), META_MEMBER(ChoreResource, mBlocks, 0),
        META_MEMBER(ChoreResource, mbNoPose, 0), META_MEMBER(ChoreResource, mbEnabled, 0),
        META_MEMBER(ChoreResource, mbIsAgentResource, 0), META_MEMBER(ChoreResource, mResourceProperties, 0),
        META_MEMBER(ChoreResource, mAAStatus, 0));
}

void ChoreAgent::Attachment::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Attachment>(d, {}, META_MEMBER(Attachment, mbDoAttach, 0), META_MEMBER(Attachment, mAttachTo, 0),
                             META_MEMBER(Attachment, mAttachToNode, 0), META_MEMBER(Attachment, mAttachPos, 0),
                             META_MEMBER(Attachment, mAttachQuat, 0), META_MEMBER(Attachment, mbAttachPreserveWorldPos, 0),
                             META_MEMBER(Attachment, mbLeaveAttachedWhenComplete, 0));
}

void ChoreAgent::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ChoreAgent>(d, {}, META_MEMBER(ChoreAgent, mAgentName, 0), META_MEMBER(ChoreAgent, mFlags, 0),
                             META_MEMBER(ChoreAgent, mResources, 0), META_MEMBER(ChoreAgent, mAttachment, 0));
}

void Chore::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Chore>(d, {.mpExtension = "chore"}, META_MEMBER(Chore, mName, 0), META_MEMBER(Chore, mFlags, 0),
                        META_MEMBER(Chore, mLength, 0), META_MEMBER(Chore, mNumResources, 0),
                        META_MEMBER(Chore, mNumAgents, 0), META_MEMBER(Chore, mExtentsMode, 0),
                        META_MEMBER(Chore, mhBaseChore, 0), META_MEMBER(Chore, mSubChores, 0),
                        META_MEMBER(Chore, mMasterCutIndex, 0),
                        META_MEMBER(Chore, mToolProps, 0x20u | eMemberFlagNoObjectState),
                        MetaOp{eMetaOpGetLength, &ChoreGetLength},
                        MetaOp{eMetaOpAddToChoreInst, &ChoreAddToChoreInst},
                        MetaOp{eMetaOpLoadDependentResources, &ChoreLoadDependentResources},
                        MetaOp{eMetaOpSetObjectName, &ChoreSetObjectName},
                        MetaOp{eMetaOpObjectState, &Meta::MetaOperation_ObjectState},
                        MetaOp{eMetaOpSerializeAsync, &ChoreSerializeAsync}, MetaOp{eMetaOpSerializeMain, &ChoreSerializeMain},
                        MetaOp{eMetaOpAddToCache, &ChoreAddToCache}, MetaOp{eMetaOpCollectTyped, &ChoreCollectTyped},
                        MetaOp{eMetaOpPreloadDependantResources, &ChorePreloadDependantResources});
}

VH_DEFINE_HANDLE_REGISTRATION(Chore)
