// The scene file: the descriptions of Scene, its agent record and the record list, the stored form (the
// scene's hidden flag, name and referenced scenes, then a block of the records), the main phase that
// finishes a read, and the names of the scene's runtime data scene.
#include <cstring>

#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleLockDescription.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "stream/MetaStream.h"

template <class T, int N>
struct MetaTypeName<LinkedList<T, N>> {
    static constexpr auto value =
        MetaName{"LinkedList<"} + MetaTypeName<T>::value + MetaName{","} + MetaValueName<N>() + MetaName{">"};
};

template class HandleLock<Scene>;

namespace {

using AgentList = LinkedList<Scene::AgentInfo, 0>;

const MetaClassDescription* AgentInfoType() {
    return MetaClassDescription_Typed<Scene::AgentInfo>::GetMetaClassDescription();
}

const MetaClassDescription* PropertySetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

// The list's ObjectState: the records' own, head to tail; success only when every record succeeded.
MetaOpResult AgentListObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) {
    auto* list = static_cast<AgentList*>(obj);
    if (list == nullptr) return eMetaOpResultFailure;
    bool ok = true;
    for (Scene::AgentInfo* info = list->GetHead(); info != nullptr; info = AgentList::Next(info))
        if (PerformMetaOperation(info, AgentInfoType(), nullptr, eMetaOpObjectState, &Meta::MetaOperation_ObjectState,
                                 userData) != eMetaOpResultSuccess)
            ok = false;
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

// A name that could reach past a bare resource name (a scheme, a folder, a parent folder).
bool NamesMoreThanAResource(const String& name) {
    const char* text = name.c_str();
    return std::strpbrk(text, ":/\\") != nullptr || std::strstr(text, "..") != nullptr;
}

String RDSSuffix() {
    const MetaClassDescription* type =
        MetaClassDescription::FindMetaClassDescription(Symbol("PreloadPackage::RuntimeDataScene"));
    const char* extension = type != nullptr && type->mpExtension != nullptr ? type->mpExtension : "preloadpackagerts";
    return String(".") + extension;
}

// Stamps the record and loads the scene it names when due.
Scene* LoadedDeepReferenceScene(const HandleBase& handle) {
    if (handle.GetHandleObjectInfo() == nullptr) return nullptr;
    return Scene::ResolveScene(handle);
}

}  // namespace

// --- Agent record ---

Scene::AgentInfo::AgentInfo(const AgentInfo& other)
    : ListNode<AgentInfo, 0>(),
      IntrusiveSetHook(),
      mpAgent(other.mpAgent),
      mAgentName(other.mAgentName),
      mAgentNameSymbol(other.mAgentNameSymbol),
      mAgentSceneProps(other.mAgentSceneProps),
      mhAgentRuntimeProps(other.mhAgentRuntimeProps),
      mhDeepReferenceScene(other.mhDeepReferenceScene) {}

MetaOpResult Scene::AgentInfo::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                           const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<AgentInfo*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (info == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // The parents that deep references add never reach the file: they come off before and back after.
    if (writing && LoadedDeepReferenceScene(info->mhDeepReferenceScene) != nullptr) ClearDeepReferencedAgents(info);
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result == eMetaOpResultSuccess) info->mAgentNameSymbol = Symbol(info->mAgentName);
    if (writing && LoadedDeepReferenceScene(info->mhDeepReferenceScene) != nullptr)
        BuildDeepReferenceAgentParents(info);
    return result;
}

MetaOpResult Scene::AgentInfo::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeMain(obj, type, member, userData);
}

void Scene::AgentInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AgentInfo>(
        d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(AgentInfo, mpAgent), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(AgentInfo, mAgentName, 0), META_MEMBER(AgentInfo, mAgentSceneProps, 0),
        MetaOp{eMetaOpSerializeAsync, &AgentInfo::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &AgentInfo::MetaOperation_SerializeMain});
}

// The record list is never stored by the member rule: the scene stores it after its members.
template <>
void LinkedList<Scene::AgentInfo, 0>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AgentList>(d, {.mClassFlags = eClassFlagNotSerialized},
                            MetaOp{eMetaOpObjectState, &AgentListObjectState});
}

// --- Scene: stored form ---

MetaOpResult Scene::SerializeAgentListAsync(MetaStream& stream) {
    stream.BeginBlock();
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream.GetMode() == eMetaStream_Write) {
        int count = mAgentList.GetCount();
        stream.serialize_int32(count);
        for (AgentInfo* info = mAgentList.GetHead(); info != nullptr && result == eMetaOpResultSuccess;
             info = AgentList::Next(info))
            result = PerformMetaOperation(info, AgentInfoType(), nullptr, eMetaOpSerializeAsync,
                                          &Meta::MetaOperation_SerializeAsync, &stream);
        stream.EndBlock();
        return result;
    }
    int count = 0;
    stream.serialize_int32(count);
    // Every record takes at least its two size blocks: a count the block cannot hold is damage.
    if (count < 0 || static_cast<uint64_t>(count) > stream.GetBytesLeftToRead() / 8) {
        stream.Error(eMetaStreamError_Error, String("scene file: an agent record count does not fit the file"));
        stream.EndBlock();
        return eMetaOpResultFailure;
    }
    for (int i = 0; i < count; ++i) {
        auto* info = new (std::nothrow) AgentInfo();
        if (info == nullptr) {
            result = eMetaOpResultOutOfMemory;
            break;
        }
        result = PerformMetaOperation(info, AgentInfoType(), nullptr, eMetaOpSerializeAsync,
                                      &Meta::MetaOperation_SerializeAsync, &stream);
        if (result != eMetaOpResultSuccess) {
            delete info;
            break;
        }
        mAgentList.PushBack(info);
    }
    stream.EndBlock();
    if (result != eMetaOpResultSuccess) return result;
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info))
        if (mAgentInfoSet.Find(info->mAgentNameSymbol.mCrc64) == nullptr) mAgentInfoSet.Insert(*info);
    return eMetaOpResultSuccess;
}

MetaOpResult Scene::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData) {
    auto* scene = static_cast<Scene*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (scene == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    return scene->SerializeAgentListAsync(*stream);
}

MetaOpResult Scene::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* scene = static_cast<Scene*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (scene == nullptr || stream == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_SerializeMain(obj, type, member, userData);

    // Every record is finished; a failure is named and the first one is the result.
    MetaOpResult first = eMetaOpResultSuccess;
    for (AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info)) {
        const MetaOpResult result = PerformMetaOperation(info, AgentInfoType(), nullptr, eMetaOpSerializeMain,
                                                         &Meta::MetaOperation_SerializeMain, userData);
        if (result == eMetaOpResultSuccess) continue;
        Console_Printf("scene \"%s\": agent record \"%s\" did not finish loading\n", scene->mName.c_str(),
                       info->mAgentName.c_str());
        if (first == eMetaOpResultSuccess) first = result;
    }
    if (stream->GetMode() != eMetaStream_Read) return first;

    // Transient records live only while their scene runs.
    for (AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr;) {
        AgentInfo* next = AgentList::Next(info);
        bool transient = false;
        if (info->mAgentSceneProps.GetKeyValue<bool>(kSceneTransientKey, transient) && transient) {
            scene->mAgentList.Remove(info);
            delete info;  // leaves the name set with its hook
        }
        info = next;
    }

    // The runtime data scene: a bare resource name derived from the scene's name.
    scene->mhRuntimeDataScene.Clear();
    if (NamesMoreThanAResource(scene->mName)) {
        Console_Printf("scene \"%s\": the name is not a plain resource name; no runtime data scene\n",
                       scene->mName.c_str());
        return first;
    }
    const MetaClassDescription* rdsType =
        MetaClassDescription::FindMetaClassDescription(Symbol("PreloadPackage::RuntimeDataScene"));
    const ResourceAddress address = ResourceAddress::FromDataName(RDSNameFromSceneName(scene->mName));
    if (rdsType == nullptr || address.IsEmpty()) return first;
    scene->mhRuntimeDataScene.SetObject(address, rdsType);
    if (HandleObjectInfo* info = scene->mhRuntimeDataScene.GetHandleObjectInfo())
        if (info->mObjectName.mCrc64 != 0) scene->mhRuntimeDataScene.GetHandleObjectPointer();
    return first;
}

MetaOpResult Scene::MetaOperation_GetLength(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void* userData) {
    if (userData != nullptr) *static_cast<float*>(userData) = 1.0f;
    return eMetaOpResultSuccess;
}

MetaOpResult Scene::MetaOperation_SetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Scene::MetaOperation_GetName(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                          void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<String*>(userData) = String("Scene: ") + static_cast<Scene*>(obj)->mName;
    return eMetaOpResultSuccess;
}

MetaOpResult Scene::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess)
        static_cast<Scene*>(obj)->mpHandleObjectInfo = Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(userData));
    return result;
}

// A record that lets go of the scene leaves it no handle to hand out.
MetaOpResult Scene::MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_RemoveFromCache(obj, type, member, userData);
    auto* scene = static_cast<Scene*>(obj);
    if (scene != nullptr && scene->mpHandleObjectInfo.get() == userData) scene->mpHandleObjectInfo = nullptr;
    return result;
}

MetaOpResult Scene::MetaOperation_AddToChore(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Scene::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void* userData) {
    auto* scene = static_cast<Scene*>(obj);
    if (scene == nullptr) return eMetaOpResultFailure;
    for (AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info))
        PerformMetaOperation(&info->mAgentSceneProps, PropertySetType(), nullptr, eMetaOpPreloadDependantResources,
                             &Meta::MetaOperation_PreloadDependantResources, userData);
    return eMetaOpResultSuccess;
}

void Scene::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Scene>(
        d, {.mpExtension = "scene"}, META_MEMBER(Scene, mTimeScale, eMemberFlagNotSerialized),
        META_MEMBER(Scene, mbActive, eMemberFlagNotSerialized), META_MEMBER(Scene, mbHidden, 0),
        META_MEMBER(Scene, mName, 0), META_MEMBER(Scene, mAgentList, eMemberFlagNotSerialized),
        META_MEMBER(Scene, mReferencedScenes, 0), MetaOp{eMetaOpSerializeAsync, &Scene::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &Scene::MetaOperation_SerializeMain},
        MetaOp{eMetaOpGetLength, &Scene::MetaOperation_GetLength},
        MetaOp{eMetaOpSetObjectName, &Scene::MetaOperation_SetObjectName},
        MetaOp{eMetaOpGetObjectName, &Scene::MetaOperation_GetName},
        MetaOp{eMetaOpAddToCache, &Scene::MetaOperation_AddToCache},
        MetaOp{eMetaOpRemoveFromCache, &Scene::MetaOperation_RemoveFromCache},
        MetaOp{eMetaOpAddToChore, &Scene::MetaOperation_AddToChore},
        MetaOp{eMetaOpPreloadDependantResources, &Scene::MetaOperation_PreloadDependantResources});
}

VH_DEFINE_HANDLE_REGISTRATION(Scene)

// --- Self handle and runtime data scene names ---

Handle<Scene> Scene::GetSceneHandle() const { return Handle<Scene>(mpHandleObjectInfo.get()); }

String Scene::RDSNameFromSceneName(const String& name) { return name + RDSSuffix(); }

Symbol Scene::RDSSymbolFromSceneSymbol(const Symbol& symbol) { return symbol.AsConcat(RDSSuffix().c_str()); }
