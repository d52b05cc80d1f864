#include "audio/LowLevelBus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>

#include "audio/SoundSystemUtil.h"
#include "foundation/Metrics.h"

namespace SoundSystemInternal {
namespace AudioThread {

namespace {

String LowerCase(const String& name) {
    String lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

float DecibelsToGain(float dB) {
    return std::pow(10.0f, dB * 0.05f);
}

// The head DSP of a new group mixes in the runtime's output format.
void SetHeadFormat(AudioRuntime::System* system, AudioRuntime::ChannelGroup* group) {
    if (group == nullptr) return;
    AudioRuntime::Dsp* head = nullptr;
    if (group->getDSP(-1, &head) != AudioRuntime::Ok || head == nullptr) return;
    int rate = 0, channels = 0;
    system->getSoftwareFormat(&rate, &channels);
    head->setChannelFormat(0, channels, 0);
}

LowLevelBus* AsLowLevel(const Ptr<Bus>& bus) {
    return bus ? bus->AsLowLevelBus() : nullptr;
}

}  // namespace

LowLevelBus::LowLevelBus(Context& context, LowLevelBus* parent, const String& name,
                         const SoundBusSystem::BusDescription* description, UserControlVolumeType type)
    : mpContext(&context),
      mpParent(parent),
      mLastUpdateTime(TimeStamp::GetCycles()),
      mpDescription(description),
      mfVolume(DecibelsToGain(description->fVolumedB)),
      mfAccumulatedReverbWetLeveldB((parent != nullptr ? parent->mfAccumulatedReverbWetLeveldB : 0.0f) +
                                    description->fReverbWetLeveldB),
      mfAccumulatedReverbWetLevelGain(DecibelsToGain(mfAccumulatedReverbWetLeveldB)),
      mfLowPassCutoff(description->fLowPassFrequencyCutoff),
      mfHighPassCutoff(description->fHighPassFrequencyCutoff) {
    mName = name;
    mUserControlVolumeType = type;
    AudioRuntime::System* system = context.GetLowLevelSystem();
    if (system == nullptr) return;
    system->createChannelGroup(LowerCase(name).c_str(), &mpChannelGroup);
    SetHeadFormat(system, mpChannelGroup);
    mpEndPoint = mpChannelGroup;
    if (type != eUserControl_None && mpChannelGroup != nullptr) {
        system->createChannelGroup((name + "_User").c_str(), &mpUserChannelGroup);
        SetHeadFormat(system, mpUserChannelGroup);
        if (mpUserChannelGroup != nullptr) {
            mpChannelGroup->addGroup(mpUserChannelGroup, true, nullptr);
            mpEndPoint = mpUserChannelGroup;
        }
    }
    if (parent != nullptr && mpChannelGroup != nullptr && parent->mpEndPoint != nullptr &&
        mpChannelGroup != parent->mpEndPoint)
        parent->mpEndPoint->addGroup(mpChannelGroup, true, nullptr);
    if (mpChannelGroup == nullptr) return;
    if (description->bEnableLowPass) {
        system->createDSPByType(AudioRuntime::kDspLowPass, &mpLowPassDsp);
        if (mpLowPassDsp != nullptr) {
            mpChannelGroup->addDSP(0, mpLowPassDsp);
            mpLowPassDsp->setParameterFloat(0, GetLowPassDspCutoff());
        }
    }
    if (description->bEnableHighPass) {
        system->createDSPByType(AudioRuntime::kDspHighPass, &mpHighPassDsp);
        if (mpHighPassDsp != nullptr) {
            mpChannelGroup->addDSP(0, mpHighPassDsp);
            mpHighPassDsp->setParameterFloat(0, GetHighPassDspCutoff());
        }
    }
    VolumeAutomationCallback(1.0f);
}

LowLevelBus::~LowLevelBus() {
    if (mpHighPassDsp != nullptr) mpHighPassDsp->release();
    if (mpLowPassDsp != nullptr) mpLowPassDsp->release();
    if (mpChannelGroup != nullptr) mpChannelGroup->release();
    if (mpUserChannelGroup != nullptr) mpUserChannelGroup->release();
}

Context::BusMap::iterator LowLevelBus::sCreateBus(Context& context, LowLevelBus* parent, const String& name,
                                                  SoundBusSystem::BusDescription& description,
                                                  UserControlVolumeType type, int depth) {
    // A name met a second time keeps the bus it has; the repeat and its sub-tree are left out (a child must
    // never point at a bus the map dropped).
    auto existing = context.mBuses.find(Symbol(name));
    if (existing != context.mBuses.end()) return existing;
    if (SoundBusSystem::SameName(name, kBusMusicString.c_str())) type = eUserControl_Music;
    auto* bus = new LowLevelBus(context, parent, name, &description, type);
    auto inserted = context.mBuses.emplace(Symbol(name), Ptr<Bus>()).first;
    inserted->second = static_cast<Bus*>(bus);
    bus->mKey = inserted->first;
    if (parent != nullptr) parent->mChildren.push_back(bus);
    // Trees deeper than a stored one may be are cut (they are built by recursion).
    if (depth < SoundBusSystem::BusHolder::kMaxDepth)
        for (auto& [childName, child] : description.children)
            sCreateBus(context, bus, childName, child, eUserControl_None, depth + 1);
    return inserted;
}

Context::BusMap::iterator LowLevelBus::sGetOrCreateBus(Context& context, const String& name,
                                                       UserControlVolumeType type) {
    auto it = context.mBuses.find(Symbol(name));
    if (it != context.mBuses.end()) return it;
    // A bus the data lacks: an empty one under the master bus, built from a description kept for the run.
    static SoundBusSystem::BusDescription tBusDesc;
    LowLevelBus* master = AsLowLevel(context.mUserControlBuses[eUserControl_Master]);
    return sCreateBus(context, master, name, tBusDesc, type, 1);
}

void LowLevelBus::CreateBuses(Context& context) {
    SoundBusSystem::BusDescription* empty = SoundBusSystem::BusDescription::spEmptyBusDescription;
    static SoundBusSystem::BusDescription tFallback;
    if (empty == nullptr) empty = &tFallback;
    Ptr<Bus>* slots = context.mUserControlBuses;
    if (!sgpMasterBusData) {
        LowLevelBus* master = AsLowLevel(
            sCreateBus(context, nullptr, kBusMasterString, *empty, eUserControl_Master, 0)->second);
        slots[eUserControl_Master] = static_cast<Bus*>(master);
        slots[eUserControl_Music] =
            sCreateBus(context, master, kBusMusicString, *empty, eUserControl_Music, 1)->second;
        slots[eUserControl_Sfx] =
            sCreateBus(context, master, kBusSfxString, *empty, eUserControl_Sfx, 1)->second;
        slots[eUserControl_Ambient] =
            sCreateBus(context, master, kBusAmbientString, *empty, eUserControl_Ambient, 1)->second;
        slots[eUserControl_Voice] =
            sCreateBus(context, master, kBusVoxString, *empty, eUserControl_Voice, 1)->second;
        context.mbHasMasterBusData = false;
        return;
    }
    sCreateBus(context, nullptr, kBusMasterString, sgpMasterBusData->masterBus, eUserControl_Master, 0);
    auto master = context.mBuses.find(Symbol(kBusMasterString));
    if (master == context.mBuses.end())
        master = sCreateBus(context, nullptr, kBusMasterString, *empty, eUserControl_Master, 0);
    slots[eUserControl_Master] = master->second;
    slots[eUserControl_Music] = sGetOrCreateBus(context, kBusMusicString, eUserControl_Music)->second;
    slots[eUserControl_Sfx] = sGetOrCreateBus(context, kBusSfxString, eUserControl_None)->second;
    slots[eUserControl_Voice] = sGetOrCreateBus(context, kBusVoxString, eUserControl_Voice)->second;
    slots[eUserControl_Ambient] = sGetOrCreateBus(context, kBusAmbientString, eUserControl_Ambient)->second;
    context.mbHasMasterBusData = true;
}

void LowLevelBus::ReportBuses(Context& context) {
    for (const auto& [key, base] : context.mBuses) {
        const LowLevelBus* bus = AsLowLevel(base);
        if (bus == nullptr) continue;
        Messages::AudioToMain::CreateBus m{};
        m.SetName(bus->mName.c_str());
        m.mKey = key;
        m.mParentKey = bus->mpParent != nullptr ? Symbol(bus->mpParent->mName) : Symbol();
        m.mUserControlType = bus->GetUserControlVolumeType();
        m.mbLowPassEnabled = bus->LowPassFilterEnabled();
        m.mbHighPassEnabled = bus->HighPassFilterEnabled();
        (void)context.PushToMain(m);
    }
}

void LowLevelBus::UnloadBuses(Context& context) {
    if (context.mbEventSystemActive) return;
    context.CleanupBuses();
}

void LowLevelBus::ReloadBuses(Context& context) {
    if (context.mbEventSystemActive) return;
    context.CleanupBuses();
    CreateBuses(context);
}

float LowLevelBus::GetSnapshotFaderGain() const {
    return DecibelsToGain(mSnapshotFader.GetCurrentValue());
}

float LowLevelBus::GetAutomationVolumePercent() const {
    float volume = 1.0f;
    if (mpChannelGroup == nullptr || mpChannelGroup->getVolume(&volume) != AudioRuntime::Ok) volume = 1.0f;
    return volume / (mfVolume * GetSnapshotFaderGain());
}

void LowLevelBus::VolumeAutomationCallback(float value) {
    if (mpChannelGroup != nullptr) mpChannelGroup->setVolume(mfVolume * value * GetSnapshotFaderGain());
}

void LowLevelBus::SetUserControlVolumePercent(float percent) {
    if (mpUserChannelGroup != nullptr) mpUserChannelGroup->setVolume(percent);
}

void LowLevelBus::DoSetMute() {
    if (mpChannelGroup != nullptr) mpChannelGroup->setMute(mbSystemMute || mbUserMute);
}

void LowLevelBus::SetPause(bool pause) {
    if (mpChannelGroup != nullptr) mpChannelGroup->setPaused(pause);
}

float LowLevelBus::GetReverbWetLevel() const {
    return mfAccumulatedReverbWetLevelAutomation * mfAccumulatedReverbWetLevelGain;
}

float LowLevelBus::CalculateAccumulatedReverbWetLevelAutomation() const {
    return mfReverbWetLevelAutomation *
           (mpParent != nullptr ? mpParent->CalculateAccumulatedReverbWetLevelAutomation() : 1.0f);
}

void LowLevelBus::ReverbWetLevelAutomationCallback(float value) {
    const float old = mfReverbWetLevelAutomation;
    mfReverbWetLevelAutomation = value;
    std::deque<LowLevelBus*> queue{this};
    while (!queue.empty()) {
        LowLevelBus* bus = queue.front();
        queue.pop_front();
        if (value > 1e-6f && old > 1e-6f)
            bus->mfAccumulatedReverbWetLevelAutomation *= value / old;
        else if (value > 1e-6f)
            bus->mfAccumulatedReverbWetLevelAutomation = bus->CalculateAccumulatedReverbWetLevelAutomation();
        else
            bus->mfAccumulatedReverbWetLevelAutomation = 0.0f;
        queue.insert(queue.end(), bus->mChildren.begin(), bus->mChildren.end());
    }
}

void LowLevelBus::LowPassCutoffAutomationCallback(float value) {
    mfLowPassCutoffAutomation = value;
    if (mpLowPassDsp != nullptr) mpLowPassDsp->setParameterFloat(0, GetLowPassDspCutoff());
}

void LowLevelBus::HighPassCutoffAutomationCallback(float value) {
    mfHighPassCutoffAutomation = value;
    if (mpHighPassDsp != nullptr) mpHighPassDsp->setParameterFloat(0, GetHighPassDspCutoff());
}

void LowLevelBus::Update() {
    // The round's clock, read once for every bus.
    uint64_t now = 0;
    double secondsPerCycle = 0.0;
    if (!mpContext->GetBusPassClock(&now, &secondsPerCycle)) {
        now = TimeStamp::GetCycles();
        secondsPerCycle = TimeStamp::SecondsPerCycle();
    }
    const float dt = static_cast<float>(static_cast<double>(now - mLastUpdateTime) * secondsPerCycle);
    mLastUpdateTime = now;
    if (mSnapshotFader.mfElapsedTime < mSnapshotFader.mfFadeTime) {
        // Read before the fader moves: the automation is the group's volume less the fader's gain.
        const float automation = GetAutomationVolumePercent();
        mSnapshotFader.mfElapsedTime =
            std::min(std::max(mSnapshotFader.mfElapsedTime + dt, 0.0f), mSnapshotFader.mfFadeTime);
        VolumeAutomationCallback(automation);
    }
}

void LowLevelBus::ApplyLegacySnapshots(Context& context) {
    struct Winner {
        int id = -1;
        float value = 0.0f;
    };
    std::map<Symbol, Winner> winners;
    for (const auto& [id, instance] : context.mLegacySnapshots) {
        if (instance.mbPendingDestroy || !instance.mpSnapshot) continue;
        for (const auto& [bus, level] : instance.mpSnapshot->mBusVolumes) {
            const float value = level * instance.mIntensity;
            auto [it, added] = winners.emplace(bus, Winner{id, value});
            if (!added && value < it->second.value) it->second = Winner{id, value};
        }
    }
    // The round's bus pass runs only while a fade moves: a bus's clock starts again with its fade.
    auto restart = [&context](LowLevelBus* bus, float target, float fadeTime) {
        AudioFader& fader = bus->mSnapshotFader;
        bus->mLastUpdateTime = context.mChannelPassCycles;
        context.mbBusFadesMoving = true;
        fader.mfStartVolumedB = fader.GetCurrentValue();
        fader.mfTargetVolumedB = target;
        fader.mfFadeTime = std::max(fadeTime, 0.001f);
        fader.mfElapsedTime = 0.0f;
    };
    auto fadeTimeOf = [&context](int id) {
        auto it = context.mLegacySnapshots.find(id);
        return it != context.mLegacySnapshots.end() && it->second.mpSnapshot
                   ? it->second.mpSnapshot->mfFadeTime
                   : 0.0f;
    };
    for (auto& [key, base] : context.mBuses) {
        LowLevelBus* bus = AsLowLevel(base);
        auto winner = winners.find(key);
        if (bus == nullptr || winner == winners.end() || bus->mLegacySnapshotId == winner->second.id)
            continue;
        const Context::LegacySnapshotInstance& won = context.mLegacySnapshots[winner->second.id];
        float fadeTime = 0.0f;
        if (won.mbNew) {
            fadeTime = won.mpSnapshot->mfFadeTime;
        } else {
            auto previous = context.mLegacySnapshots.find(bus->mLegacySnapshotId);
            if (previous != context.mLegacySnapshots.end() && previous->second.mbPendingDestroy)
                fadeTime = fadeTimeOf(bus->mLegacySnapshotId);
        }
        restart(bus, winner->second.value, fadeTime);
        bus->mLegacySnapshotId = winner->second.id;
    }
    for (auto& [key, base] : context.mBuses) {
        LowLevelBus* bus = AsLowLevel(base);
        if (bus == nullptr || bus->mLegacySnapshotId < 0) continue;
        auto it = context.mLegacySnapshots.find(bus->mLegacySnapshotId);
        if (it == context.mLegacySnapshots.end() || !it->second.mbPendingDestroy) continue;
        restart(bus, 0.0f, fadeTimeOf(bus->mLegacySnapshotId));
        bus->mLegacySnapshotId = -1;
    }
}

}  // namespace AudioThread
}  // namespace SoundSystemInternal
