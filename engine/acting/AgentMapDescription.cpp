#include <cstring>
#include <new>

#include "acting/AgentMap.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

namespace {

// The entry's typed functions: New and Construct clear the bytes before the constructor runs, so nothing of
// an entry (padding included) is left as the heap handed it out.
struct AgentMapEntryTypedOps {
    using T = AgentMap::AgentMapEntry;
    static void* New() {
        void* memory = ::operator new(sizeof(T), std::nothrow);
        if (memory == nullptr) return nullptr;
        Construct(memory);
        return memory;
    }
    static void Delete(void* obj) {
        if (obj != nullptr) delete static_cast<T*>(obj);
    }
    static void Construct(void* obj) {
        std::memset(obj, 0, sizeof(T));
        new (obj) T();
    }
    static void CopyConstruct(void* dst, void* src) { new (dst) T(*static_cast<const T*>(src)); }
    static void Destroy(void* obj) {
        if (obj != nullptr) static_cast<T*>(obj)->~T();
    }
    static constexpr MetaTypedFunctionTable kTable{&New,           &Delete,  &Construct,
                                                   &CopyConstruct, &Destroy, nullptr};
};

}  // namespace

void AgentMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The entry type is described with the map, so that stored data can name it from start-up on.
    MetaClassDescription_Typed<AgentMapEntry>::GetMetaClassDescription();
    MetaDescribe<AgentMap>(d, {.mpExtension = "amap"}, META_MEMBER(AgentMap, maAgents, 0));
}

void AgentMap::AgentMapEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = AgentMap::AgentMapEntry;
    MetaDescribe<E>(d, {.mpTypedOps = &AgentMapEntryTypedOps::kTable}, META_MEMBER(E, mzName, 0),
                    META_MEMBER(E, mzActor, 0), META_MEMBER(E, mazModels, 0), META_MEMBER(E, mazGuides, 0),
                    META_MEMBER(E, mazStyleIdles, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(AgentMap)
