#include "gamelogic/choreplay/LineChoreInst.h"

#include <cstdio>
#include <new>

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/AnimOrChoreValues.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "localization/DialogInstanceID.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "subtitle/Subtitle.h"
#include "walking/WalkAnimator.h"

namespace {

constexpr uint32_t kLineNoMouthFlags = 0x400 | 0x2;  // chore resource flags: voice and subtitle only
constexpr uint32_t kLineSequenceBegin = 0x100;
constexpr uint32_t kLineSequenceEnd = 0x200;
constexpr Symbol kLineMumbleMouthValue("Mumble Mouth Animation");
constexpr Symbol kLineStyleIdleValue("Style Idle");
constexpr Symbol kLineMumbleMouthKey = kPropKeyMumbleMouth;
constexpr Symbol kLinePhonemeBaseKey = kPropKeyPhonemeBaseAnimation;

// Runs the object's own operation 3 (or the default) with the same add information: it plays under the same
// controller, as part of the same chore instance. Its answer is not needed.
template <class T>
void LineAddObject(Meta::AddToChoreInstInfo* info, const Handle<T>& handle) {
    if (handle.GetHandleObjectInfo() == nullptr) return;
    T* object = handle.GetObject();
    if (object == nullptr) return;
    PerformMetaOperation(object, MetaClassDescription_Typed<T>::GetMetaClassDescription(), nullptr,
                         eMetaOpAddToChoreInst, &Meta::MetaOperation_AddToChoreInst, info);
}

template <class T>
bool LineLoads(const Handle<T>& handle) {
    return handle.GetHandleObjectInfo() != nullptr && handle.GetObject() != nullptr;
}

// The animation of a reference when it loads, else its chore when that loads.
void LineAddAnimOrChore(Meta::AddToChoreInstInfo* info, const AnimOrChore& reference) {
    if (LineLoads(reference.mhAnim))
        LineAddObject(info, reference.mhAnim);
    else if (LineLoads(reference.mhChore))
        LineAddObject(info, reference.mhChore);
}

bool LineAnimOrChoreSet(const AnimOrChore& reference) {
    return reference.mhAnim.GetHandleObjectInfo() != nullptr || reference.mhChore.GetHandleObjectInfo() != nullptr;
}

// The steps both generations share: priority, voice bus, dialog instance id and subtitle.
template <class Line>
void LineSetUpController(Meta::AddToChoreInstInfo* info, int dialogInstanceID, const Handle<Line>& line) {
    PlaybackController* controller = info->mpController;
    controller->SetPriority(LanguageRes::kLipSyncAnimationPriority);
    controller->SetFlagBits(PlaybackController::eVoice);
    if (dialogInstanceID != -1) {
        auto* id = new (std::nothrow) DialogInstanceID(dialogInstanceID);
        if (id != nullptr) controller->AddObjData(id, Symbol(DialogInstanceID::kObjDataName));
    }
    auto* subtitle = new (std::nothrow) Subtitle();
    if (subtitle == nullptr) return;
    const uint32_t flags = info->mpChoreResource != nullptr ? info->mpChoreResource->mFlags.mFlags : 0u;
    if ((flags & kLineSequenceBegin) != 0) subtitle->mSequenceFlags |= Subtitle::eSequenceBegin;
    if ((flags & kLineSequenceEnd) != 0) subtitle->mSequenceFlags |= Subtitle::eSequenceEnd;
    ChoreAgent* choreAgent = info->mpChoreAgentInst->mpChoreAgent.get();
    if (choreAgent != nullptr)
        if (Ptr<Chore> chore = choreAgent->GetChore()) subtitle->mSequenceDescription = chore->mName;
    subtitle->Display(Ptr<PlaybackController>(controller), line);
    char name[40];
    std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(subtitle));
    controller->AddObjData(subtitle, Symbol(name));
}

// The sample of a keyframed reference in effect at t: the last one not after t, or the first when t
// precedes all; null without samples.
const AnimOrChore* LineSampleAt(KeyframedValue<AnimOrChore>& value, float t) {
    const int count = value.mSamples.GetSize();
    if (count == 0) return nullptr;
    int at = 0;
    for (int i = 0; i < count; ++i)
        if (value.mSamples[i].mTime <= t) at = i;
    return &value.mSamples[at].mValue;
}

// Step 9: the mumble mouth of a line without its own animation, from the agent-properties track, the agent's
// properties or its style guide. Sets `mouth` to the animation to hand over, or adds a chore.
void LineMumbleMouth(Meta::AddToChoreInstInfo* info, Agent* agent, Handle<Animation>& mouth) {
    ChoreAgent* choreAgent = info->mpChoreAgentInst->mpChoreAgent.get();
    ChoreResource* track = choreAgent != nullptr ? choreAgent->GetAgentPropertiesResource() : nullptr;
    Animation* control = track != nullptr ? track->GetControlAnimation() : nullptr;
    const int blocks = info->mpChoreResource != nullptr ? info->mpChoreResource->mBlocks.GetSize() : 0;
    const float start = blocks == 1 ? info->mpChoreResource->mBlocks[0].mStartTime : 0.0f;
    AnimOrChore m;
    Ptr<AnimationValueInterfaceBase> keyed =
        control != nullptr ? control->FindAnimatedValue(kLineMumbleMouthValue, nullptr, 0, 0) : nullptr;
    if (keyed) {
        if (blocks != 1) return;
        // A value of that name of another kind offers no sample.
        if (auto* mumble = dynamic_cast<KeyframedValue<AnimOrChore>*>(keyed.get()))
            if (const AnimOrChore* sample = LineSampleAt(*mumble, start)) m = *sample;
    } else {
        if (PropertySet* props = agent->GetAgentProps()) props->GetKeyValue<AnimOrChore>(kLineMumbleMouthKey, m);
        Ptr<AnimationValueInterfaceBase> style =
            control != nullptr ? control->FindAnimatedValue(kLineStyleIdleValue, nullptr, 0, 0) : nullptr;
        auto* styleIdle = dynamic_cast<KeyframedValue<String>*>(style.get());
        if (styleIdle != nullptr && blocks == 1) {
            KeyframedValue<String>::Sample* sample = Chore::FindSampleForTime(start, styleIdle);
            if (sample != nullptr && LineChoreInst::spStyleGuideMumbleMouth != nullptr) {
                AnimOrChore styled;
                if (LineChoreInst::spStyleGuideMumbleMouth(agent, sample->mValue, styled) && LineAnimOrChoreSet(styled))
                    m = styled;
            }
        }
    }
    if (!LineAnimOrChoreSet(m)) return;
    if (LineLoads(m.mhAnim))
        mouth = m.mhAnim;
    else if (LineLoads(m.mhChore))
        LineAddObject(info, m.mhChore);
}

bool LineHasTalkAnimation(Agent* agent) {
    Node* node = agent->GetNode();
    WalkAnimator* walk = node != nullptr ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
    return walk != nullptr && walk->HasTalkAnimation();
}

}  // namespace

MetaOpResult LineChoreInst::LanguageResAddToChoreInst(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(userData);
    LanguageRes* line = static_cast<LanguageRes*>(obj);
    if (info == nullptr || info->mpChoreAgentInst == nullptr || line == nullptr || info->mpController == nullptr)
        return eMetaOpResultNotHandled;
    if (line->mIDAlias != 0) {
        line = LanguageDB::FindResourceGlobal(line->mIDAlias, nullptr, true);
        if (line == nullptr) return eMetaOpResultNotHandled;
    }
    const int dialogInstance = spCurrentDialogInstanceID != nullptr ? spCurrentDialogInstanceID() : -1;
    Handle<LanguageRes> handle;
    handle = ResourceAddress(line->mResName);
    LineSetUpController(info, dialogInstance, handle);

    Agent* agent = info->mpChoreAgentInst->GetAgent();
    if (agent == nullptr) return eMetaOpResultSuccess;
    const uint32_t resourceFlags = info->mpChoreResource != nullptr ? info->mpChoreResource->mFlags.mFlags : 0u;
    if ((resourceFlags & kLineNoMouthFlags) == 0) {
        Handle<Animation> mouth = line->RetrieveAnimation(false);
        if (!LineLoads(mouth)) LineMumbleMouth(info, agent, mouth);
        const bool talk = LineHasTalkAnimation(agent);
        const bool lipSync20 = spLipSync2 != nullptr && spLipSync2->mpUseLipSync20 != nullptr && spLipSync2->mpUseLipSync20();
        if (talk || !lipSync20) {
            if (LineLoads(mouth)) LineAddObject(info, mouth);
            AnimOrChore base;
            PropertySet* props = agent->GetAgentProps();
            if (props != nullptr && props->GetKeyValue<AnimOrChore>(kLinePhonemeBaseKey, base) && LineAnimOrChoreSet(base))
                LineAddAnimOrChore(info, base);
        } else if (LineLoads(mouth) && spLipSync2->mpAddPhonemeAnimation != nullptr) {
            spLipSync2->mpAddPhonemeAnimation(agent, mouth.GetObject(), info->mpController);
        }
    }
    // Voice: the speaker's dialog event when the agent has one, otherwise the line's voice data.
    if ((line->mFlags.mFlags & LanguageRes::eIsSilent) == 0) {
        PropertySet* resourceProps = info->mpChoreResource != nullptr ? &info->mpChoreResource->mResourceProperties : nullptr;
        const Symbol dialogEvent = SoundEventData::GetDialogEventName(resourceProps, agent->GetAgentProps());
        if (dialogEvent.mCrc64 != 0) {
            const Handle<SoundEventData> event = SoundEventData::GetOrCreateHandleInCache(dialogEvent);
            if (LineLoads(event)) LineAddObject(info, event);
        } else {
            const Handle<SoundData> voice = line->RetrieveVoiceData(true);
            if (LineLoads(voice)) LineAddObject(info, voice);
        }
    }
    return eMetaOpResultSuccess;
}

MetaOpResult LineChoreInst::LanguageResourceAddToChoreInst(void* obj, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(userData);
    auto* line = static_cast<LanguageResource*>(obj);
    if (info == nullptr || info->mpChoreAgentInst == nullptr || line == nullptr || info->mpController == nullptr)
        return eMetaOpResultNotHandled;
    const int dialogInstance = spCurrentLegacyDialogInstanceID != nullptr ? spCurrentLegacyDialogInstanceID() : -1;
    Handle<LanguageResource> handle;
    handle = ResourceAddress(line->mResSymbol);
    LineSetUpController(info, dialogInstance, handle);
    const uint32_t resourceFlags = info->mpChoreResource != nullptr ? info->mpChoreResource->mFlags.mFlags : 0u;
    const bool silent = (line->mFlags.mFlags & LanguageResource::eIsSilent) != 0;
    if ((resourceFlags & kLineNoMouthFlags) == 0 && !silent) {
        const Handle<Animation> animation = line->RetrieveAnimation();
        if (LineLoads(animation)) LineAddObject(info, animation);
    }
    const Handle<SoundData> voice = line->RetrieveVoiceData();
    if (LineLoads(voice) && !silent) LineAddObject(info, voice);
    return eMetaOpResultSuccess;
}
