#include "sound/modules/SoundSnapshot.h"

#include <new>

#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/AgentModules.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/modules/SoundModuleBinding.h"

void SoundSnapshot::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<SoundEventName<1>>(kSnapshotEventKey, SoundEventName<1>());
    d.SetKeyValue<float>(kIntensityKey, 1.0f);
    d.SetKeyValue<bool>(kActiveKey, false);
    AgentModules::GenerateProps(location, kSoundSnapshotPropName, d);
}

void SoundSnapshot::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* instance = new (std::nothrow) SoundSnapshotInstance(agent);
    if (instance != nullptr) agent->GetNode()->AddObjData(instance, Symbol());
}

SoundSnapshotInstance::SoundSnapshotInstance(const Ptr<Agent>& agent)
    : SoundGenericPlaybackModuleInstance<SoundSnapshotInstance>(agent) {
    mbLooped = true;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = SoundSnapshotInstance;
    SoundModuleBind<const SoundEventName<1>&>(props, this, SoundSnapshot::kSnapshotEventKey,
                                              &I::SetSnapshotEvent);
    SoundModuleBind<float>(props, this, SoundSnapshot::kIntensityKey, &I::SetVolume);
    SoundModuleBind<bool>(props, this, SoundSnapshot::kActiveKey, &I::SetPlay);
    props->CallAllCallbacks(this);
}

SoundSnapshotInstance::~SoundSnapshotInstance() {
    mSnapshotEvent = SoundEventName<1>();
}

void SoundSnapshotInstance::SetSnapshotEvent(const SoundEventName<1>& name) {
    if (name.mEventGuid == mSnapshotEvent.mEventGuid) return;
    mSnapshotEvent.mEventGuid = name.mEventGuid;
    mSnapshotEvent.mEventDisplayName = name.mEventDisplayName;
    RaiseDirtyLevel(3);
}

PlayableHandle SoundSnapshotInstance::GetPlayableHandle() const {
    if (!mSnapshotEvent.HasGuid()) return PlayableHandle();
    PlayableHandle handle(SoundEventSnapshotData::GetOrCreateHandleInCache(mSnapshotEvent.mEventGuid));
    handle.mHandleType = PlayableHandle::eSoundEventSnapshotData;
    return handle;
}
