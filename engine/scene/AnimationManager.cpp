#include "scene/AnimationManager.h"

#include <cstring>

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/EventLogger.h"
#include "foundation/math/Node.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/memory/TempBuffer.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(17) LinkedList<AnimationManager, 0> AnimationManager::msAnimationManagerList;
AnimationManager* AnimationManager::smNextToUpdate = nullptr;

namespace {

using ManagerCallback = ControllerCallback<AnimationManager>;

// Where the start value sits in the scratch block; the computed-value record takes the bytes before it.
constexpr int kStartValueOffset = kComputedValueScratchSize;
// Value types up to this size share the fixed scratch; larger ones add their own size.
constexpr int kSmallValueSize = 16;
// RemoveAll gives up at this many passes that removed no controller.
constexpr int kMaxStalledPasses = 11;

bool ValuesEqual(void* value, void* other, const MetaClassDescription* type) {
    Meta::EquivalenceInfo info;
    info.mpOther = other;
    PerformMetaOperation(value, type, nullptr, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence, &info);
    return info.mbEqual;
}

// The value types whose keys the update may compare bytewise: plain numbers and math records of at most 16
// bytes, whose equal bytes mean an equal value.
bool IsBytewiseValueType(const MetaClassDescription* type) {
    static const MetaClassDescription* const kTypes[] = {
        MetaClassDescription_Typed<float>::GetMetaClassDescription(),
        MetaClassDescription_Typed<int>::GetMetaClassDescription(),
        MetaClassDescription_Typed<bool>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Vector3>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Color>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Polar>::GetMetaClassDescription(),
    };
    for (const MetaClassDescription* known : kTypes) {
        if (type == known) return type->mClassSize <= 16;
    }
    return false;
}

uint64_t MixStamp(uint64_t stamp, uint64_t word) {
    stamp ^= word + 0x9E3779B97F4A7C15ull + (stamp << 6) + (stamp >> 2);
    return stamp;
}

uint64_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// What a mixer's result depends on: its entries in order (active, then inactive) with each controller's
// time and weights and each value. Animated values compute from their controller's time and weights alone.
uint64_t MixerInputStamp(const AnimationMixerBase& mixer) {
    uint64_t stamp = MixStamp(static_cast<uint64_t>(mixer.mActiveCount), static_cast<uint64_t>(mixer.mInactiveCount));
    for (AnimationMixerValueInfo* list : {mixer.mpActiveFirst, mixer.mpInactiveFirst}) {
        for (const AnimationMixerValueInfo* info = list; info != nullptr; info = info->mpNext) {
            const PlaybackController* c = info->mpController;
            stamp = MixStamp(stamp, reinterpret_cast<uintptr_t>(c));
            stamp = MixStamp(stamp, reinterpret_cast<uintptr_t>(info->mpValue));
            if (info->mpValue != nullptr) stamp = MixStamp(stamp, static_cast<uint32_t>(info->mpValue->mFlags));
            if (c == nullptr) continue;
            stamp = MixStamp(stamp, FloatBits(c->mCachedTime) | FloatBits(c->mCachedMixerContribution) << 32);
            stamp = MixStamp(stamp, FloatBits(c->mAdditiveMix) | static_cast<uint64_t>(static_cast<uint32_t>(c->mPriority)) << 32);
            stamp = MixStamp(stamp, static_cast<uint32_t>(c->mFlags.mFlags));
        }
    }
    return stamp;
}

AnimationManagerTarget* FindTarget(AnimationManagerTarget* (*hook)(Agent*), Agent* agent) {
    return hook != nullptr && agent != nullptr ? hook(agent) : nullptr;
}

}  // namespace

// Entries ---------------------------------------------------------------------------------------------------

AnimationManager::AnimatedPropertyValue::~AnimatedPropertyValue() {
    delete mpKeyFunction;
    delete mpMixer;
}

void* AnimationManager::AnimatedPropertyValue::operator new(std::size_t size) noexcept {
    GPool* pool = GPoolHolder<sizeof(AnimatedPropertyValue)>::Get();
    return pool != nullptr ? pool->Alloc(static_cast<unsigned long>(size), "AnimatedPropertyValue") : nullptr;
}

void AnimationManager::AnimatedPropertyValue::operator delete(void* block) noexcept {
    if (block != nullptr) GPoolHolder<sizeof(AnimatedPropertyValue)>::Get()->Free(block);
}

// Life cycle ------------------------------------------------------------------------------------------------

AnimationManager::AnimationManager() { msAnimationManagerList.PushBack(this); }

AnimationManager::~AnimationManager() {
    if (smNextToUpdate == this) smNextToUpdate = msAnimationManagerList.Next(this);
    msAnimationManagerList.RemoveIfLinked(this);
    RemoveAll();
    DestroyEntries(mRuntimeEntries);
    DestroyEntries(mTransientEntries);
}

void AnimationManager::DestroyEntries(EntrySet& entries) {
    while (AnimatedPropertyValue* entry = entries.First()) delete entry;
}

// Frame update ----------------------------------------------------------------------------------------------

void AnimationManager::UpdateAnimationManagers(int flags) {
    // A manager may be destroyed by what an update writes; the destructor moves the cursor past it.
    AnimationManager* const outer = smNextToUpdate;
    for (AnimationManager* m = msAnimationManagerList.GetHead(); m != nullptr; m = smNextToUpdate) {
        smNextToUpdate = msAnimationManagerList.Next(m);
        m->UpdateAnimation(flags);
    }
    smNextToUpdate = outer;
}

void AnimationManager::UpdateAnimation(int flags) {
    Agent* agent = mpAgent.get();
    if (agent == nullptr) return;
    if ((flags & eModeSkeleton) != 0 && !agent->mbHidden) {
        if (AnimationManagerTarget* skeleton = FindTarget(sTargets.mpSkeleton, agent)) skeleton->UpdateAnimation();
    }
    if ((flags & eModeMesh) != 0) {
        if (AnimationManagerTarget* mesh = FindTarget(sTargets.mpMesh, agent)) mesh->UpdateAnimation();
    }
    if ((flags & eModeProperties) != 0) {
        PropertySet* runtime = agent->GetRuntimeProps();
        if (runtime == nullptr) return;
        UpdatePropertyValues(runtime, runtime, mRuntimeEntries);
        UpdatePropertyValues(&agent->mAgentTransientProps, runtime, mTransientEntries);
    }
}

void AnimationManager::UpdatePropertyValues(PropertySet* compare, PropertySet* source, EntrySet& entries) {
    if (compare == nullptr || source == nullptr) return;
    AnimatedPropertyValue* next = nullptr;
    for (AnimatedPropertyValue* entry = entries.First(); entry != nullptr; entry = next) {
        next = EntrySet::Next(entry);
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* holder = nullptr;
        source->GetKeyInfo(entry->mName, key, holder, PropertySet::eKeySearchParents);
        if (key == nullptr) continue;
        AnimationMixerBase* mixer = entry->mpMixer;
        // Nothing moved since the last update of this runtime key: the result is what the key holds.
        const bool bytewise = compare == source && IsBytewiseValueType(key->mValue.GetType());
        if (bytewise && entry->mbInputsKnown && entry->mpSeenKey == key &&
            (mixer->mFlags & (AnimationValueInterfaceBase::eForceWrite | AnimationValueInterfaceBase::eMixerDirty)) == 0 &&
            std::memcmp(entry->mSeenValue, key->mValue.GetDataPtr(), key->mValue.GetType()->mClassSize) == 0 &&
            MixerInputStamp(*mixer) == entry->mInputStamp)
            continue;
        entry->mbInputsKnown = false;
        const MetaClassDescription* keyType = key->mValue.GetType();
        const MetaClassDescription* type = keyType != nullptr && (keyType->mClassFlags.load(std::memory_order_relaxed) & eClassFlagScriptEnum) != 0
                                               ? keyType
                                               : mixer->GetValueClassDescription();
        if (type == nullptr) return;
        if (keyType != type) {
            // Never read or write a key as a type it does not hold.
            if (!entry->mbTypeMismatchReported) {
                entry->mbTypeMismatchReported = true;
                Console_Printf("AnimationManager: key %s of agent %s holds %s, its animation computes %s; not written\n",
                               entry->mName.CRCAsCstr(), mpAgent ? mpAgent->GetName().c_str() : "",
                               keyType != nullptr ? keyType->mpTypeName : "nothing", type->mpTypeName);
            }
            continue;
        }

        const int size = static_cast<int>(type->mClassSize) > kSmallValueSize
                             ? kStartValueOffset + static_cast<int>(type->mClassSize)
                             : kStartValueOffset + kSmallValueSize;
        TempBuffer scratch;
        auto* block = static_cast<char*>(scratch.Allocate(size, 16));
        if (block == nullptr) continue;
        void* start = block + kStartValueOffset;
        type->CopyConstruct(start, key->mValue.GetDataPtr());
        ComputedValueCreateInfo create;
        create.mpBuffer = block;
        create.mBufferSize = kStartValueOffset;
        PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateComputedValue, &Meta::MetaOperation_CreateComputedValue,
                             &create);
        ComputedValueBase* record = create.mpOutput;
        if (record != nullptr) {
            mixer->ComputeValue(record->GetComputedValue(), nullptr, 0.0f, kDefaultContribution);
            const float contribution = record->GetContribution();
            void* result = start;
            if (contribution >= 1.0f) {
                result = record->GetValue();
            } else if (contribution > 0.0f) {
                record->Interpolate(start, contribution);
            }
            bool write = (mixer->mFlags & AnimationValueInterfaceBase::eForceWrite) != 0;
            if (!write) {
                PropertySet::KeyInfo* current = nullptr;
                PropertySet* currentHolder = nullptr;
                compare->GetKeyInfo(entry->mName, current, currentHolder, PropertySet::eKeySearchParents);
                write = current == nullptr || current->mValue.GetType() != type ||
                        !ValuesEqual(result, current->mValue.GetDataPtr(), type);
            }
            if (write) {
                if (mbLogsEvents) EventLogger::BeginEvent("AnimationManager", 197);
                entry->mpKeyFunction->Call(result, type);
                mixer->mFlags &= ~AnimationValueInterfaceBase::eForceWrite;
                if (mbLogsEvents) LogWrite(*entry);
            }
            if (bytewise) RememberInputs(*entry, source, type);
            if (reinterpret_cast<char*>(record) >= block && reinterpret_cast<char*>(record) < block + kStartValueOffset) {
                record->~ComputedValueBase();
            } else {
                delete record;
            }
        }
        type->Destroy(start);
    }
}

void AnimationManager::RememberInputs(AnimatedPropertyValue& entry, PropertySet* source,
                                      const MetaClassDescription* type) {
    PropertySet::KeyInfo* key = nullptr;
    PropertySet* holder = nullptr;
    source->GetKeyInfo(entry.mName, key, holder, PropertySet::eKeySearchParents);
    if (key == nullptr || key->mValue.GetType() != type) return;
    entry.mbInputsKnown = true;
    entry.mInputStamp = MixerInputStamp(*entry.mpMixer);
    entry.mpSeenKey = key;
    std::memcpy(entry.mSeenValue, key->mValue.GetDataPtr(), type->mClassSize);
}

void AnimationManager::LogWrite(AnimatedPropertyValue& entry) {
    const auto severity = static_cast<eEventSeverity>(10);
    const auto update = static_cast<EventDataUpdateType>(0);
    if (mpAgent) EventLogger::AddEventData(Symbol("Agent"), mpAgent->mNameSymbol, severity, update);
    float remaining = 1.0f;
    for (AnimationMixerValueInfo* info = entry.mpMixer->mpActiveFirst; info != nullptr && remaining > 1e-4f;
         info = info->mpNext) {
        PlaybackController* controller = info->mpController;
        if (controller == nullptr || !(controller->mCachedContribution > 0.0f)) continue;
        EventLogger::AddEventData(Symbol("Controller"), controller->mName, severity, update);
        remaining -= controller->mCachedContribution;
    }
    EventLogger::EndEvent();
}

// Applying and removing -------------------------------------------------------------------------------------

void AnimationManager::ApplyAnimation(Ptr<PlaybackController>& controller, Ptr<Animation> animation, int mode,
                                      const char*, const char*) {
    Agent* agent = mpAgent.get();
    if (agent == nullptr || !controller) return;
    if (!controller->GetScene() && agent->GetScene() != nullptr) controller->SetScene(Ptr<Scene>(agent->GetScene()));

    AnimationManagerTarget* skeleton = (mode & eModeSkeleton) != 0 ? FindTarget(sTargets.mpSkeleton, agent) : nullptr;
    if (skeleton == nullptr) mode &= ~eModeSkeleton;
    AnimationManagerTarget* mover = (mode & eModeMover) != 0 ? FindTarget(sTargets.mpMover, agent) : nullptr;
    if (mover == nullptr) {
        mode &= ~eModeMover;
    } else {
        mover->ApplyAnimation(controller, animation.get());
    }
    AnimationManagerTarget* mesh = (mode & eModeMesh) != 0 ? FindTarget(sTargets.mpMesh, agent) : nullptr;
    if (mesh == nullptr) mode &= ~eModeMesh;

    mpControllers.insert(controller);
    if (animation && animation->GetResourceInfo() != nullptr)
        controller->LockResource(Ptr<HandleObjectInfo>(animation->GetResourceInfo()));

    AnimationManagerTarget* style = nullptr;
    if (animation) {
        for (int i = 0; i < animation->mValues.mSize; ++i) {
            AnimationValueInterfaceBase* value = animation->mValues[i].get();
            if (value == nullptr) continue;
            const int code = value->GetType();
            using V = AnimationValueInterfaceBase;
            if ((mode & eModeSkeleton) != 0 &&
                (code == V::eTypeSkeletonBone || code == V::eTypeSkeletonPose || code == V::eTypeRootBoneCopy))
                skeleton->AddAnimatedValue(controller.get(), value);
            if ((mode & eModeMover) != 0 && code == V::eTypeAbsoluteNode) mover->AddAnimatedValue(controller.get(), value);
            if ((mode & eModeMesh) != 0) {
                if (code >= V::eTypeMeshTextureFirst && code <= V::eTypeMeshTextureLast)
                    mesh->AddAnimatedValue(controller.get(), value);
                else if (code >= V::eTypeMeshVertexFirst && code <= V::eTypeMeshVertexLast)
                    mesh->AddAnimatedVertexValue(controller.get(), value);
            }
            if ((value->mFlags & V::eStyleValue) != 0) {
                if (style == nullptr) style = FindTarget(sTargets.mpStyle, agent);
                if (style != nullptr) style->AddAnimatedValue(controller.get(), value);
            }
            if ((mode & eModeProperties) != 0 && code == V::eTypeProperty) ApplyPropertyValue(controller, value);
        }
    }
    // Once per controller, however often its animations are applied here.
    ManagerCallback probe(this, &AnimationManager::RemoveAnimation);
    if (!controller->mCompletedCallbacks.HasCallback(&probe))
        ManagerCallback::AddCompleted(controller.get(), this, &AnimationManager::RemoveAnimation);
}

void AnimationManager::ApplyPropertyValue(Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value) {
    Agent* agent = mpAgent.get();
    PropertySet* agentProps = agent->GetAgentProps();
    if (agentProps == nullptr) return;
    const Symbol name = value->mName;
    if (!agentProps->ExistKey(name, true)) {
        AnimationManagerTarget* mesh = FindTarget(sTargets.mpMesh, agent);
        if (mesh == nullptr) return;
        mesh->PrepareToDraw();
        if (!agentProps->ExistKey(name, true)) return;
    }
    const bool transient = (value->mFlags & AnimationValueInterfaceBase::eTransientProperty) != 0;
    PropertySet* runtime = agent->GetRuntimeProps();
    PropertySet* target = transient ? &agent->mAgentTransientProps : runtime;
    if (target == nullptr) return;
    EntrySet& entries = transient ? mTransientEntries : mRuntimeEntries;
    target->PromoteKeyToLocal(name);
    if (transient && name == Scene::kSceneLocationInfo && runtime != nullptr) {
        LocationInfo info;
        runtime->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        if (Node* node = agent->GetNode()) info.SetInitialLocalTransform(node->mLocalXform);
        runtime->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info, true);
    }

    AnimatedPropertyValue* entry = entries.Find(name.mCrc64);
    if (entry == nullptr) {
        MetaClassDescription* valueType = value->GetValueClassDescription();
        if (valueType == nullptr) return;
        Meta::CreateAnimMixerInfo create;
        PerformMetaOperation(nullptr, valueType, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                             &create);
        // A value type that cannot be mixed cannot drive a key.
        if (create.mpMixer == nullptr) return;
        PropertyKeyFunction* write = target->AllocateKeyFunction(name);
        entry = write != nullptr ? new AnimatedPropertyValue() : nullptr;
        if (entry == nullptr) {
            delete write;
            delete create.mpMixer;
            return;
        }
        entry->mName = name;
        entry->mpMixer = create.mpMixer;
        entry->mpMixer->mName = name;
        entry->mpKeyFunction = write;
        entries.Insert(*entry);
    }
    entry->mpMixer->AddValue(controller.get(), Ptr<AnimationValueInterfaceBase>(value), Handle<TransitionMap>(),
                             kDefaultContribution, 1);
    entry->mpMixer->mFlags |= AnimationValueInterfaceBase::eForceWrite;
}

void AnimationManager::RemoveAnimation(PlaybackController* controller) {
    if (controller == nullptr) return;
    // Removing the set's reference must not be the last word on the controller while this runs.
    Ptr<PlaybackController> hold(controller);
    mpControllers.erase(hold);
    Agent* agent = mpAgent.get();
    // The mover too: whoever made the controller's values (a chore instance) may free them once removed.
    for (auto hook : {sTargets.mpSkeleton, sTargets.mpMover, sTargets.mpMesh, sTargets.mpStyle}) {
        if (AnimationManagerTarget* target = FindTarget(hook, agent)) target->RemoveAnimation(controller);
    }
    RemoveFromEntries(mRuntimeEntries, controller, nullptr);
    RemoveFromEntries(mTransientEntries, controller, agent != nullptr ? &agent->mAgentTransientProps : nullptr);
    ManagerCallback::RemoveCompleted(controller, this, &AnimationManager::RemoveAnimation);
}

void AnimationManager::RemoveFromEntries(EntrySet& entries, PlaybackController* controller, PropertySet* transient) {
    AnimatedPropertyValue* next = nullptr;
    for (AnimatedPropertyValue* entry = entries.First(); entry != nullptr; entry = next) {
        next = EntrySet::Next(entry);
        AnimationMixerBase* mixer = entry->mpMixer;
        mixer->RemoveValue(controller);
        if (mixer->mActiveCount + mixer->mInactiveCount != 0) continue;
        // A transient key falls back to what the parents hold; a runtime key keeps its last value.
        if (transient != nullptr) transient->RemoveKey(entry->mName);
        delete entry;
    }
}

void AnimationManager::RemoveAll() {
    int stalled = 0;
    while (!mpControllers.empty()) {
        const size_t before = mpControllers.size();
        Ptr<PlaybackController> controller = *mpControllers.begin();
        controller->Stop();
        controller->DoPlaybackEndAndComplete();
        controller->mCompletedCallbacks.RemoveCallbacks(this);
        if (mpControllers.size() == before && ++stalled >= kMaxStalledPasses) break;
    }
    // Controllers that would not leave keep no callback into this manager.
    for (const Ptr<PlaybackController>& left : mpControllers) left->mCompletedCallbacks.RemoveCallbacks(this);
}

Ptr<PlaybackController> AnimationManager::FindAnimation(const Symbol& name) const {
    for (const Ptr<PlaybackController>& controller : mpControllers) {
        if (controller && controller->mName == name) return controller;
    }
    return Ptr<PlaybackController>();
}

// Reflection ------------------------------------------------------------------------------------------------

void AnimationManager::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimationManager>(
        d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(AnimationManager, mpAgent), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(AnimationManager, mpControllers, 0), META_MEMBER(AnimationManager, mbLogsEvents, 0));
}
