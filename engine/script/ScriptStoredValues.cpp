#include "script/ScriptStoredValues.h"

#include <lua.hpp>

#include <algorithm>

#include "containers/ContainerInterface.h"
#include "containers/Set.h"
#include "core/GameEngine.h"
#include "foundation/memory/ChargedBlocks.h"
#include "foundation/text/String.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ScriptAskedLoads.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

int64_t sRefusals = 0;
bool sRefused = false;

bool IsPreferences(const PropertySet* set) {
    return set != nullptr && set == GameEngine::GetPreferences();
}

int64_t SetBytesBound(const PropertySet* set) {
    return IsPreferences(set) ? ScriptStoredValues::kMaxPreferencesBytes : ScriptStoredValues::kMaxSetBytes;
}

int SetKeysBound(const PropertySet* set) {
    return IsPreferences(set) ? ScriptStoredValues::kMaxPreferencesKeys : ScriptStoredValues::kMaxSetKeys;
}

// The walk of Measure: adds to `total` and gives up once it is past `limit`.
class Measurer {
public:
    explicit Measurer(int64_t limit) : mLimit(limit) {}

    void Add(const void* value, const MetaClassDescription* type) {
        if (value == nullptr || type == nullptr || mTotal > mLimit) return;
        mTotal += type->mClassSize;
        AddHeld(value, type);
    }
    int64_t Total() const { return mTotal > mLimit ? mLimit + 1 : mTotal; }

private:
    // What the value holds outside its own class: texts, elements, embedded values, members' holdings.
    void AddHeld(const void* value, const MetaClassDescription* type) {
        if (mTotal > mLimit || ++mDepth > kMaxDepth) {
            // Types nest this deep only by containers of containers: count it as past the limit.
            if (mDepth > kMaxDepth) mTotal = mLimit + 1;
            --mDepth;
            return;
        }
        if (type == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
            mTotal += static_cast<const String*>(value)->capacity();
        } else if (type == MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()) {
            for (const PropertySet::KeyInfo& key : static_cast<const PropertySet*>(value)->GetKeyMap()) {
                mTotal += sizeof(PropertySet::KeyInfo);
                const void* data = key.mValue.GetDataPtr();
                const MetaClassDescription* held = key.mValue.GetType();
                if (data != nullptr && held != nullptr) {
                    // A value in place is inside the key; one in a block is a class of its own.
                    if (const_cast<PropertyValue&>(key.mValue).GetInPlaceData() == nullptr) mTotal += held->mClassSize;
                    AddHeld(data, held);
                }
                if (mTotal > mLimit) break;
            }
        } else if (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagContainer) {
            AddElements(value, type);
        } else {
            for (const MetaMemberDescription* member = type->mpFirstMember; member && mTotal <= mLimit;
                 member = member->mpNextMember) {
                const MetaClassDescription* memberType = member->mpMemberType;
                // Only members that lie inside the value are read.
                if (memberType == nullptr || memberType == type || member->mOffset < 0 ||
                    static_cast<int64_t>(member->mOffset) + memberType->mClassSize > type->mClassSize)
                    continue;
                AddHeld(static_cast<const char*>(value) + member->mOffset, memberType);
            }
        }
        --mDepth;
    }

    void AddElements(const void* value, const MetaClassDescription* type) {
        auto* container = static_cast<ContainerInterface*>(
            type->CastToBase(value, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription()));
        if (container == nullptr) return;
        const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
        const MetaClassDescription* keyType = container->KeyedContainer() ? container->GetContainerKeyClassDescription()
                                                                          : nullptr;
        ContainerInterface::Iterator it = container->BeginIteration();
        for (; !container->IsIterationFinished(&it) && mTotal <= mLimit; container->AdvanceIteration(&it)) {
            // Each element costs its class and a node's worth of links besides what it holds.
            mTotal += kElementOverhead;
            Add(container->GetIteratedElement(&it), elementType);
            if (keyType != nullptr) Add(container->GetIteratedKey(&it), keyType);
        }
        if (it.mpDestroyFn != nullptr) it.mpDestroyFn(it.mpState);
    }

    static constexpr int kMaxDepth = 64;
    static constexpr int64_t kElementOverhead = 16;
    int64_t mLimit;
    int64_t mTotal = 0;
    int mDepth = 0;
};

// A refusal of this call; counted and reported with the memory budget's.
bool Refuse() {
    ScriptStoredValues::NoteRefusal();
    return false;
}

// Whether the set's script-stored bytes with `added` more stay within `bound`; the keys are walked only when
// all keys' charges together could pass it.
bool SetFits(const PropertySet& set, int64_t added, int64_t bound) {
    if (added <= 0 || PropertySet::KeyInfo::GetScriptBytesTotal() + added <= bound) return true;
    return ScriptStoredValues::GetSetBytes(set) + added <= bound;
}

}  // namespace

int64_t ScriptStoredValues::Measure(const void* value, const MetaClassDescription* type, int64_t limit) {
    Measurer measurer(limit);
    measurer.Add(value, type);
    return measurer.Total();
}

namespace {

// A property set a script's call loaded (read again after a revert, or after it was unloaded) keeps the
// measure its bound judges: each own key is measured as a store would measure it.
void MeasureLoadedSet(HandleObjectInfo* info) {
    if (info->mpClassDescription != MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()) return;
    auto* set = static_cast<PropertySet*>(info->mpObject.load(std::memory_order_acquire));
    if (set == nullptr) return;
    for (const PropertySet::KeyInfo& entry : set->GetKeyMap()) {
        auto& key = const_cast<PropertySet::KeyInfo&>(entry);
        const int64_t bytes =
            ScriptStoredValues::Measure(key.mValue.GetDataPtr(), key.mValue.GetType(), ScriptStoredValues::kMaxSetBytes);
        key.SetScriptBytes(static_cast<uint32_t>(bytes));
    }
}

[[maybe_unused]] const bool sLoadedSetsMeasured = (ScriptAskedLoads::SetLoadedHook(&MeasureLoadedSet), true);

}  // namespace

int64_t ScriptStoredValues::GetSetBytes(const PropertySet& set) {
    int64_t total = 0;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) total += key.GetScriptBytes();
    return total;
}

bool ScriptStoredValues::AdmitStore(PropertySet* set, const Symbol& key, int64_t bytes) {
    if (set == nullptr) return true;
    const int64_t setBound = SetBytesBound(set);
    if (bytes > std::min(kMaxValueBytes, setBound)) return Refuse();
    PropertySet::KeyInfo* own = nullptr;
    PropertySet* holder = nullptr;
    set->GetKeyInfo(key, own, holder, PropertySet::eKeyOwnOnly);
    if (own == nullptr && set->GetNumOwnKeys() >= SetKeysBound(set)) return Refuse();
    const int64_t replaced = own ? own->GetScriptBytes() : 0;
    if (!SetFits(*set, bytes - replaced, setBound)) return Refuse();
    if (ScriptLimits::InRun() && bytes - replaced > ScriptLimits::GetMemoryLeft()) return Refuse();
    return true;
}

bool ScriptStoredValues::AdmitNewKey(PropertySet* set) {
    if (set == nullptr || set->GetNumOwnKeys() < SetKeysBound(set)) return true;
    return Refuse();
}

bool ScriptStoredValues::StoreCopy(PropertySet* set, const Symbol& key, const void* value,
                                   const MetaClassDescription* type) {
    if (set == nullptr) return false;
    const int64_t bytes = Measure(value, type, kMaxValueBytes);
    if (!AdmitStore(set, key, bytes)) return false;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set->GetKeyInfo(key, info, holder, PropertySet::eKeyCreate);
    if (info == nullptr || holder == nullptr) return true;
    info->SetValue(holder, value, type);
    info->SetScriptBytes(static_cast<uint32_t>(bytes));
    return true;
}

namespace {

// Each key an import copies from `source` with its value's bytes; false when they add up past `limit`.
template <class Each>
bool ForEachImported(PropertySet& source, bool withParents, int64_t limit, Each each) {
    Set<Symbol> keys;
    source.GetKeys(keys, withParents);
    int64_t total = 0;
    for (const Symbol& key : keys) {
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        source.GetKeyInfo(key, info, holder, withParents ? PropertySet::eKeySearchParents : PropertySet::eKeyOwnOnly);
        if (info == nullptr || info->mValue.GetType() == nullptr) continue;
        const int64_t bytes = ScriptStoredValues::Measure(info->mValue.GetDataPtr(), info->mValue.GetType(), limit);
        total += bytes;
        if (total > limit) return false;
        each(key, bytes);
    }
    return true;
}

}  // namespace

bool ScriptStoredValues::AdmitImport(PropertySet* set, PropertySet& source, bool withParents) {
    if (set == nullptr || set == &source) return true;
    const int64_t setBound = SetBytesBound(set);
    int64_t added = 0;
    int newKeys = 0;
    const bool fits = ForEachImported(source, withParents, setBound, [&](const Symbol& key, int64_t bytes) {
        PropertySet::KeyInfo* own = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key, own, holder, PropertySet::eKeyOwnOnly);
        added += bytes - (own ? own->GetScriptBytes() : 0);
        if (own == nullptr) ++newKeys;
    });
    if (!fits || set->GetNumOwnKeys() + newKeys > SetKeysBound(set) || !SetFits(*set, added, setBound))
        return Refuse();
    if (ScriptLimits::InRun() && added > ScriptLimits::GetMemoryLeft()) return Refuse();
    return true;
}

void ScriptStoredValues::ChargeImport(PropertySet* set, PropertySet& source, bool withParents) {
    if (set == nullptr || set == &source) return;
    ForEachImported(source, withParents, SetBytesBound(set), [&](const Symbol& key, int64_t bytes) {
        PropertySet::KeyInfo* own = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key, own, holder, PropertySet::eKeyOwnOnly);
        if (own != nullptr) own->SetScriptBytes(static_cast<uint32_t>(bytes));
    });
}

bool ScriptStoredValues::ChargePromoted(PropertySet* set, const Symbol& key) {
    PropertySet::KeyInfo* own = nullptr;
    PropertySet* holder = nullptr;
    if (set == nullptr) return true;
    set->GetKeyInfo(key, own, holder, PropertySet::eKeyOwnOnly);
    if (own == nullptr || own->mValue.GetType() == nullptr) return true;
    const int64_t bytes = Measure(own->mValue.GetDataPtr(), own->mValue.GetType(), kMaxValueBytes);
    // The own copy is there already: it is weighed as the store it was, without itself.
    own->SetScriptBytes(0);
    const bool fits = bytes <= std::min(kMaxValueBytes, SetBytesBound(set)) &&
                      set->GetNumOwnKeys() <= SetKeysBound(set) && SetFits(*set, bytes, SetBytesBound(set)) &&
                      (!ScriptLimits::InRun() || bytes <= ScriptLimits::GetMemoryLeft());
    if (!fits) {
        set->RemoveKey(key);
        return Refuse();
    }
    own->SetScriptBytes(static_cast<uint32_t>(bytes));
    return true;
}

bool ScriptStoredValues::Charge(PropertySet* set, PropertySet::KeyInfo* key, int64_t bytes) {
    if (bytes <= 0) return true;
    if (ScriptLimits::InRun() && bytes > ScriptLimits::GetMemoryLeft()) return Refuse();
    // What has no key is counted by the heap alone, as it is made and as it goes.
    if (key == nullptr) return true;
    const int64_t after = key->GetScriptBytes() + bytes;
    const int64_t setBound = SetBytesBound(set);
    if (after > std::min(kMaxValueBytes, setBound)) return Refuse();
    if (set != nullptr && !SetFits(*set, bytes, setBound)) return Refuse();
    key->SetScriptBytes(static_cast<uint32_t>(after));
    return true;
}

bool ScriptStoredValues::AdmitRecord(int64_t bytes, int64_t maxBytes, int count, int maxCount) {
    if (bytes > maxBytes || count > maxCount) return Refuse();
    if (ScriptLimits::InRun() && bytes > ScriptLimits::GetMemoryLeft()) return Refuse();
    return true;
}

PropertySet::KeyInfo* ScriptStoredValues::FindKeyHolding(PropertySet* set, const ContainerInterface* container) {
    if (set == nullptr || container == nullptr) return nullptr;
    const MetaClassDescription* containerType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    for (PropertySet::KeyInfo& key : const_cast<PropertySet::KeyMap&>(set->GetKeyMap())) {
        const MetaClassDescription* type = key.mValue.GetType();
        if (type == nullptr || (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagContainer) == 0) continue;
        if (type->CastToBase(key.mValue.GetDataPtr(), containerType) == container) return &key;
    }
    return nullptr;
}

PropertySet::KeyInfo* ScriptStoredValues::KeyOfContainer(lua_State* L, int index, const ContainerInterface* container,
                                                         PropertySet*& set) {
    set = nullptr;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, false);
    HandleObjectInfo* info = record ? record->mHandle.GetHandleObjectInfo() : nullptr;
    if (info == nullptr || info->mpClassDescription != MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription())
        return nullptr;
    auto* holder = static_cast<PropertySet*>(info->mpObject.load());
    PropertySet::KeyInfo* key = FindKeyHolding(holder, container);
    if (key != nullptr) set = holder;
    return key;
}

void ScriptStoredValues::ContainerShrunk(lua_State* L, int index, const ContainerInterface* container) {
    PropertySet* set = nullptr;
    PropertySet::KeyInfo* key = KeyOfContainer(L, index, container, set);
    if (key == nullptr || key->GetScriptBytes() == 0) return;
    const int64_t now = Measure(key->mValue.GetDataPtr(), key->mValue.GetType(), key->GetScriptBytes());
    if (now < key->GetScriptBytes()) key->SetScriptBytes(static_cast<uint32_t>(now));
}

int64_t ScriptStoredValues::GetStoredBytes() {
    return ChargedBlocks::GetBytes();
}

int64_t ScriptStoredValues::GetRefusals() {
    return sRefusals;
}

void ScriptStoredValues::NoteRefusal() {
    ++sRefusals;
    sRefused = true;
    ScriptLimits::RefuseMemory();
}

bool ScriptStoredValues::HasRefusal() {
    return sRefused;
}

int ScriptStoredValues::RaiseIfRefused(lua_State* L, int results) {
    if (!sRefused) return results;
    sRefused = false;
    if (!ScriptLimits::InRun()) return results;
    lua_settop(L, 0);
    lua_pushliteral(L, "not enough memory");
    return lua_error(L);
}
