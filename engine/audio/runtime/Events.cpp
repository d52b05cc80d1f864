// The event layer over the runtime's voices and groups: banks register events and buses by GUID, instances
// play through a channel group of their own routed to their bus's group, and `update` carries out requests,
// fades, stop rules, snapshots and callbacks.
//
// An instance's group is made when it is first asked for: until then its voice plays straight into the bus's
// group with the instance's volume and pause on the voice, which mixes the same (a group at unity passes its
// submix untouched) without a submix per instance.
#include "audio/runtime/Events.h"

#include "audio/runtime/SystemState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace AudioRuntime {
namespace Events {

namespace {

struct EvSystem;
struct EvBank;
struct EvDesc;
struct EvInstance;

constexpr double kFramesPerMs = kOutputRate / 1000.0;

struct EvBus final : Bus {
    EvBus() {}
    EvSystem* sys = nullptr;
    EvBank* bank = nullptr;
    bool valid = false;
    Guid id, parentId;
    ChannelGroup* group = nullptr;
    float fader = 1;
    bool mute = false, paused = false;
    int locks = 0;
    float applied = -1;  // the group volume last sent
};

struct EvParamDesc {
    std::string name;
    BankData::Parameter record;
};

struct EvProperty {
    std::string name;
    uint32_t type = 0;
    uint32_t value = 0;
    std::string text;
};

struct EvDesc final : EventDescription {
    EvDesc() {}
    EvSystem* sys = nullptr;
    EvBank* bank = nullptr;
    bool valid = false;
    BankData::Event record;
    std::vector<EvParamDesc> parameters;
    std::vector<EvProperty> properties;
    std::vector<std::pair<Guid, float>> snapshot;  // bus, dB at intensity 100
    Sound* sample = nullptr;
    int sampleLoads = 0;
    LoadingState sampleState = kLoadingUnloaded;
    int instances = 0;

    bool Oneshot() const { return !(record.flags & (kBankEventLoop | kBankEventSustain | kBankEventSnapshot)); }
    bool LoadSample();
    void FreeSample();
};

struct EvParam final : ParameterInstance {
    EvParam() {}
    EvInstance* owner = nullptr;
    int index = 0;
    float value = 0;
};

struct EvCue final : CueInstance {
    EvCue() {}
    EvInstance* owner = nullptr;
};

struct EvInstance final : EventInstance {
    EvInstance() {}
    EvSystem* sys = nullptr;
    EvDesc* desc = nullptr;
    bool valid = false;
    PlaybackState state = kStopped;
    bool startWanted = false, stopWanted = false, stopImmediate = false, releaseWanted = false;
    ChannelGroup* group = nullptr;
    Channel* channel = nullptr;
    EvBus* bus = nullptr;
    bool voiceEnded = false;
    bool isVirtual = false;  // playing without a voice: every voice was busy with one at least as loud
    float volume = 1, fadeGain = 1;
    bool paused = false;
    Attributes3D attributes;
    void* userData = nullptr;
    EventCallback callback = nullptr;
    uint32_t callbackMask = 0;
    std::vector<EvParam> parameters;  // reserved to the description's count: pointers to them stay
    EvCue cue;
    bool cueTriggered = false;
    ProgrammerSoundProperties programmer;
    std::string programmerName;
    bool programmerHanded = false;
    bool fading = false;
    uint64_t fadeStart = 0, fadeFrames = 0;
    uint64_t timelineBase = 0, runningSince = 0;  // frames
    bool running = false;

    uint64_t Timeline() const;
    void Freeze();
    void Run();
    void KillVoice();
    void EndProgrammer();
    void ApplyGain() const;
    void ApplyPause() const;
    ChannelGroup* MakeGroup();
};

struct EvBank final : Bank {
    EvBank() {}
    EvSystem* sys = nullptr;
    bool valid = false;
    std::vector<uint8_t> bytes;
    BankData data;
    std::vector<EvDesc*> events;
    std::vector<EvBus*> buses;
    std::unordered_map<Guid, std::string, GuidHash> paths;
    std::unordered_map<std::string, Guid> ids;
    std::unordered_map<std::string, uint32_t> audioTable;  // key -> sample
    // The offset and length of each sample, handed out by `getSoundInfo` as a block of one sound.
    std::vector<unsigned int> sampleOffsets, sampleLengths;
};

template <typename T>
struct Pool {
    std::vector<std::unique_ptr<T>> all;
    std::vector<T*> free;
    T* Take() {
        if (!free.empty()) {
            T* t = free.back();
            free.pop_back();
            return t;
        }
        all.push_back(std::make_unique<T>());
        return all.back().get();
    }
};

struct EvSystem final : System {
    EvSystem() {}
    AudioRuntime::System* core = nullptr;
    Pool<EvBank> bankPool;
    Pool<EvDesc> descPool;
    Pool<EvBus> busPool;
    Pool<EvInstance> instancePool;
    std::vector<EvBank*> banks;  // in load order
    std::unordered_map<Guid, std::vector<EvDesc*>, GuidHash> eventIndex;  // the last loaded answers
    std::unordered_map<Guid, std::vector<EvBus*>, GuidHash> busIndex;
    std::vector<EvInstance*> instances;  // live, in creation order
    Attributes3D listener;
    std::string error;

    uint64_t Now() const {
        uint64_t frames = 0;
        core->getMixedFrames(&frames);
        return frames;
    }
    EvBus* FindBus(const Guid& id) const {
        auto it = busIndex.find(id);
        return it == busIndex.end() || it->second.empty() ? nullptr : it->second.back();
    }
    EvDesc* FindEvent(const Guid& id) const {
        auto it = eventIndex.find(id);
        return it == eventIndex.end() || it->second.empty() ? nullptr : it->second.back();
    }
    const std::string* FindPath(const Guid& id) const {
        for (auto b = banks.rbegin(); b != banks.rend(); ++b) {
            auto it = (*b)->paths.find(id);
            if (it != (*b)->paths.end()) return &it->second;
        }
        return nullptr;
    }
    Result Load(std::vector<uint8_t> bytes, Bank** out);
    void Unload(EvBank* bank);
    void StartInstance(EvInstance& inst);
    void PlayVoice(EvInstance& inst, Sound* sound);
    // Voices free at the start of this update less those taken since; the quietest playing voice's
    // audibility, found when first needed (-1: not yet).
    int freeVoices = 0;
    float quietest = -1;
    void DestroyInstance(EvInstance& inst);
    void LevelBuses();
};

EvSystem* Sys(System* s) { return static_cast<EvSystem*>(s); }
const EvSystem* Sys(const System* s) { return static_cast<const EvSystem*>(s); }

Result WriteText(const std::string& text, char* out, int size, int* retrieved) {
    if (retrieved) *retrieved = static_cast<int>(text.size()) + 1;
    if (!out || size <= 0) return out || size ? ErrInvalidParam : Ok;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n < text.size() ? ErrInvalidParam : Ok;
}

Result EndOfVoice(ChannelControl* control, ChannelControlType type, ChannelCallbackType kind, void*, void*) {
    if (type != kControlChannel || kind != kChannelCallbackEnd) return Ok;
    void* data = nullptr;
    control->getUserData(&data);
    auto* inst = static_cast<EvInstance*>(data);
    if (inst && inst->channel == control) {
        inst->channel = nullptr;
        inst->voiceEnded = true;
    }
    return Ok;
}

// ---- descriptions ----

bool EvDesc::LoadSample() {
    if (sample) return true;
    if (record.sample < 0 || sampleState == kLoadingError) return false;  // a damaged sample is tried once
    const BankData::Sample& s = bank->data.samples[static_cast<size_t>(record.sample)];
    CreateSoundExInfo ex;
    ex.length = s.length;
    Sound* sound = nullptr;
    const Result r = sys->core->createSound(reinterpret_cast<const char*>(bank->bytes.data() + s.offset),
                                            kModeOpenMemory | kModeCreateSample | kModeLoopOff | kMode2D, &ex, &sound);
    if (r != Ok || !sound) {
        sampleState = kLoadingError;
        return false;
    }
    sample = sound;
    sampleState = kLoadingLoaded;
    return true;
}

void EvDesc::FreeSample() {
    if (sample) sample->release();
    sample = nullptr;
    sampleState = kLoadingUnloaded;
}

// ---- instances ----

uint64_t EvInstance::Timeline() const {
    return timelineBase + (running ? sys->Now() - runningSince : 0);
}

void EvInstance::Freeze() {
    if (!running) return;
    timelineBase = Timeline();
    running = false;
}

void EvInstance::Run() {
    if (running) return;
    runningSince = sys->Now();
    running = true;
}

void EvInstance::KillVoice() {
    if (channel) {
        channel->setCallback(nullptr);
        channel->setUserData(nullptr);
        channel->stop();
        channel = nullptr;
    }
}

void EvInstance::EndProgrammer() {
    if (!programmerHanded) return;
    programmerHanded = false;
    if (callback && (callbackMask & kCallbackDestroyProgrammerSound)) {
        callback(kCallbackDestroyProgrammerSound, this, &programmer);
    }
    programmer = {};
}

void EvInstance::ApplyGain() const {
    if (group) {
        group->setVolume(volume * fadeGain);
    } else if (channel) {
        channel->setVolume(volume * fadeGain);
    }
}

void EvInstance::ApplyPause() const {
    if (group) {
        group->setPaused(paused);
    } else if (channel) {
        channel->setPaused(paused);
    }
}

ChannelGroup* EvInstance::MakeGroup() {
    if (group) return group;
    ChannelGroup* made = nullptr;
    if (sys->core->createChannelGroup("event", &made) != Ok) return nullptr;
    if (bus) bus->group->addGroup(made, true, nullptr);
    group = made;
    // The instance's volume and pause move from its voice to its group.
    if (volume * fadeGain != 1) group->setVolume(volume * fadeGain);
    if (paused) group->setPaused(true);
    if (channel) {
        channel->setChannelGroup(group);
        if (volume * fadeGain != 1) channel->setVolume(1);
        if (paused) channel->setPaused(false);
    }
    return group;
}

void EvSystem::StartInstance(EvInstance& inst) {
    EvDesc& d = *inst.desc;
    inst.KillVoice();
    inst.EndProgrammer();
    inst.voiceEnded = false;
    inst.isVirtual = false;
    inst.fading = false;
    inst.fadeGain = 1;
    inst.cueTriggered = false;
    inst.timelineBase = 0;
    inst.running = false;
    inst.state = kPlaying;
    inst.Run();
    if (inst.paused) inst.Freeze();
    if (d.record.flags & kBankEventSnapshot) return;

    EvBus* bus = FindBus(d.record.bus);
    if (inst.group && bus && bus != inst.bus) bus->group->addGroup(inst.group, true, nullptr);
    inst.bus = bus;
    inst.ApplyGain();
    inst.ApplyPause();

    Sound* sound = nullptr;
    if (d.record.flags & kBankEventProgrammer) {
        inst.programmer = {};
        const std::string* path = FindPath(d.record.id);
        inst.programmerName = path ? *path : d.record.id.Text();
        inst.programmer.name = inst.programmerName.c_str();
        if (inst.callback && (inst.callbackMask & kCallbackCreateProgrammerSound)) {
            inst.callback(kCallbackCreateProgrammerSound, &inst, &inst.programmer);
        }
        if (inst.programmer.sound) {
            inst.programmerHanded = true;
            sound = inst.programmer.sound;
            if (inst.programmer.subsoundIndex >= 0) {
                Sound* sub = nullptr;
                sound = sound->getSubSound(inst.programmer.subsoundIndex, &sub) == Ok ? sub : nullptr;
            }
        }
    } else if (d.LoadSample()) {
        sound = d.sample;
    }
    if (!sound) return;
    PlayVoice(inst, sound);
}

void EvSystem::PlayVoice(EvInstance& inst, Sound* sound) {
    const EvDesc& d = *inst.desc;
    EvBus* bus = inst.bus;
    ChannelGroup* into = inst.group ? inst.group : bus ? bus->group : nullptr;
    SystemState& st = *core->State();
    inst.isVirtual = false;
    if (freeVoices <= 0) {
        // Every voice is busy: the start takes the quietest one only when it is louder than that.
        if (quietest < 0) quietest = st.QuietestAudibility();
        const float gain = inst.volume * inst.fadeGain * st.GroupAudibility(into);
        if (gain <= quietest) {
            inst.isVirtual = true;
            return;
        }
        quietest = -1;  // the quietest voice goes
    }
    Channel* ch = nullptr;
    const bool holdVoice = !inst.group && inst.paused;
    if (core->playSound(sound, into, holdVoice, &ch) != Ok || !ch) return;
    if (freeVoices > 0) --freeVoices;
    const bool loops = (d.record.flags & (kBankEventLoop | kBankEventSustain)) != 0;
    const bool is3D = (d.record.flags & kBankEvent3D) != 0;
    if (loops || is3D) {
        ch->setMode((loops ? kModeLoopNormal : kModeLoopOff) | (is3D ? kMode3D | kMode3DLinearSquareRolloff : kMode2D));
    }
    if (loops) ch->setLoopCount(-1);
    if (!inst.group && inst.volume * inst.fadeGain != 1) ch->setVolume(inst.volume * inst.fadeGain);
    if (is3D) {
        ch->set3DMinMaxDistance(d.record.minDistance, d.record.maxDistance);
        ch->set3DAttributes(&inst.attributes.position, &inst.attributes.velocity, nullptr);
    }
    ch->setCallback(EndOfVoice);
    ch->setUserData(&inst);
    inst.channel = ch;
}

void EvSystem::DestroyInstance(EvInstance& inst) {
    inst.KillVoice();
    inst.EndProgrammer();
    if (inst.group) inst.group->release();
    inst.group = nullptr;
    if (inst.desc) --inst.desc->instances;
    inst.desc = nullptr;
    inst.bus = nullptr;
    inst.valid = false;
    inst.parameters.clear();
    inst.userData = nullptr;
    inst.callback = nullptr;
    instancePool.free.push_back(&inst);
}

void EvSystem::LevelBuses() {
    if (banks.empty()) return;  // no buses
    std::unordered_map<EvBus*, float> offsets;
    for (EvInstance* inst : instances) {
        if (!inst->desc || inst->desc->snapshot.empty()) continue;
        if (inst->state == kStopped || inst->state == kStarting) continue;
        float scale = inst->fadeGain;
        for (const EvParam& p : inst->parameters) {
            if (inst->desc->parameters[static_cast<size_t>(p.index)].name == "Intensity") scale *= p.value / 100.0f;
        }
        for (const auto& [busId, db] : inst->desc->snapshot) {
            if (EvBus* bus = FindBus(busId)) offsets[bus] += db * scale;
        }
    }
    for (EvBank* bank : banks) {
        for (EvBus* bus : bank->buses) {
            auto it = offsets.find(bus);
            const float db = it == offsets.end() ? 0.0f : it->second;
            const float volume = bus->fader * std::pow(10.0f, db * 0.05f);
            if (volume != bus->applied) bus->group->setVolume(volume);
            bus->applied = volume;
        }
    }
}

Result EvSystem::Load(std::vector<uint8_t> bytes, Bank** out) {
    if (!core->State()->initialised) return ErrUninitialized;
    BankData data;
    error.clear();
    if (!BankReader::Read(bytes.data(), bytes.size(), &data, &error)) return ErrFileBad;
    // Every reference must resolve before anything is registered.
    std::unordered_map<Guid, int, GuidHash> own;
    for (size_t i = 0; i < data.buses.size(); ++i) own[data.buses[i].id] = static_cast<int>(i);
    auto known = [&](const Guid& id) { return own.count(id) || FindBus(id); };
    for (const auto& b : data.buses) {
        if (!b.parent.IsZero() && !known(b.parent)) {
            error = "bus " + b.id.Text() + ": parent " + b.parent.Text() + " is not loaded";
            return ErrFileBad;
        }
    }
    for (const auto& b : data.buses) {  // no cycles among the bank's own buses
        Guid at = b.parent;
        for (size_t steps = 0; !at.IsZero() && own.count(at); ++steps) {
            if (steps > data.buses.size()) {
                error = "bus " + b.id.Text() + ": its parents form a loop";
                return ErrFileBad;
            }
            at = data.buses[static_cast<size_t>(own[at])].parent;
        }
    }
    for (const auto& e : data.events) {
        if (!(e.flags & kBankEventSnapshot) && !known(e.bus)) {
            error = "event " + e.id.Text() + ": bus " + e.bus.Text() + " is not loaded";
            return ErrFileBad;
        }
    }
    for (const auto& s : data.snapshots) {
        if (!known(s.bus)) {
            error = "snapshot entry: bus " + s.bus.Text() + " is not loaded";
            return ErrFileBad;
        }
    }
    std::vector<ChannelGroup*> groups;
    for (size_t i = 0; i < data.buses.size(); ++i) {
        ChannelGroup* g = nullptr;
        if (core->createChannelGroup("bus", &g) != Ok) {
            for (ChannelGroup* made : groups) made->release();
            error = "no channel group left for a bus";
            return ErrMemory;
        }
        groups.push_back(g);
    }

    EvBank* bank = bankPool.Take();
    *bank = EvBank();
    bank->sys = this;
    bank->valid = true;
    bank->bytes = std::move(bytes);
    bank->data = std::move(data);
    const BankData& d = bank->data;
    for (size_t i = 0; i < d.buses.size(); ++i) {
        EvBus* bus = busPool.Take();
        *bus = EvBus();
        bus->sys = this;
        bus->bank = bank;
        bus->valid = true;
        bus->id = d.buses[i].id;
        bus->parentId = d.buses[i].parent;
        bus->group = groups[i];
        bank->buses.push_back(bus);
        busIndex[bus->id].push_back(bus);
    }
    for (EvBus* bus : bank->buses) {
        if (bus->parentId.IsZero()) continue;
        EvBus* parent = FindBus(bus->parentId);
        if (parent) parent->group->addGroup(bus->group, true, nullptr);
    }
    for (const auto& e : d.events) {
        EvDesc* desc = descPool.Take();
        *desc = EvDesc();
        desc->sys = this;
        desc->bank = bank;
        desc->valid = true;
        desc->record = e;
        bank->events.push_back(desc);
        eventIndex[e.id].push_back(desc);
    }
    for (const auto& p : d.parameters) bank->events[p.event]->parameters.push_back({d.strings[p.name], p});
    for (const auto& p : d.properties) {
        bank->events[p.event]->properties.push_back(
            {d.strings[p.name], p.type, p.value, p.type == kPropertyString ? d.strings[p.value] : std::string()});
    }
    for (const auto& s : d.snapshots) bank->events[s.event]->snapshot.push_back({s.bus, s.decibels});
    for (const auto& p : d.paths) {
        bank->paths[p.id] = d.strings[p.path];
        bank->ids[d.strings[p.path]] = p.id;
    }
    for (const auto& a : d.audioTable) bank->audioTable[d.strings[a.key]] = a.sample;
    for (const auto& s : d.samples) {
        bank->sampleOffsets.push_back(0);
        bank->sampleLengths.push_back(s.length);
    }
    banks.push_back(bank);
    LevelBuses();
    if (out) *out = bank;
    return Ok;
}

void EvSystem::Unload(EvBank* bank) {
    // Instances of its events stop at once; they go in the next update (with their callbacks).
    for (EvInstance* inst : instances) {
        if (!inst->desc || inst->desc->bank != bank) continue;
        inst->KillVoice();
        --inst->desc->instances;
        inst->desc = nullptr;
        inst->state = kStopped;
        inst->Freeze();
        inst->startWanted = inst->stopWanted = false;
        inst->releaseWanted = true;
    }
    for (EvDesc* desc : bank->events) {
        desc->FreeSample();
        auto& list = eventIndex[desc->record.id];
        list.erase(std::remove(list.begin(), list.end(), desc), list.end());
        if (list.empty()) eventIndex.erase(desc->record.id);
        desc->valid = false;
        desc->parameters.clear();
        desc->properties.clear();
        descPool.free.push_back(desc);
    }
    for (EvBus* bus : bank->buses) {
        auto& list = busIndex[bus->id];
        list.erase(std::remove(list.begin(), list.end(), bus), list.end());
        if (list.empty()) busIndex.erase(bus->id);
        for (EvInstance* inst : instances) {
            if (inst->bus == bus) inst->bus = nullptr;
        }
        bus->group->release();
        bus->group = nullptr;
        bus->valid = false;
        busPool.free.push_back(bus);
    }
    banks.erase(std::remove(banks.begin(), banks.end(), bank), banks.end());
    bank->valid = false;
    bank->bytes = {};
    bank->data = {};
    bank->events.clear();
    bank->buses.clear();
    bank->paths.clear();
    bank->ids.clear();
    bank->audioTable.clear();
    bankPool.free.push_back(bank);
    LevelBuses();
}

EvInstance* Inst(EventInstance* i) { return static_cast<EvInstance*>(i); }
const EvInstance* Inst(const EventInstance* i) { return static_cast<const EvInstance*>(i); }
EvDesc* Desc(EventDescription* d) { return static_cast<EvDesc*>(d); }
const EvDesc* Desc(const EventDescription* d) { return static_cast<const EvDesc*>(d); }
EvBus* BusOf(Bus* b) { return static_cast<EvBus*>(b); }
const EvBus* BusOf(const Bus* b) { return static_cast<const EvBus*>(b); }
EvBank* BankOf(Bank* b) { return static_cast<EvBank*>(b); }
const EvBank* BankOf(const Bank* b) { return static_cast<const EvBank*>(b); }

void FillParameter(const EvParamDesc& p, int index, ParameterDescription* out) {
    out->name = p.name.c_str();
    out->index = index;
    out->minimum = p.record.minimum;
    out->maximum = p.record.maximum;
    out->defaultValue = p.record.defaultValue;
    out->type = static_cast<int>(p.record.type);
}

void FillProperty(const EvProperty& p, UserProperty* out) {
    *out = UserProperty{};
    out->name = p.name.c_str();
    out->type = static_cast<int>(p.type);
    switch (p.type) {
    case kPropertyInteger: out->intValue = static_cast<int>(p.value); break;
    case kPropertyBoolean: out->boolValue = p.value != 0; break;
    case kPropertyFloat: std::memcpy(&out->floatValue, &p.value, 4); break;
    default: out->stringValue = p.text.c_str(); break;
    }
}

// Sets a parameter's value; a stop rule that the value reaches moves the instance to stopping.
void SetParam(EvParam& p, float value) {
    EvInstance& inst = *p.owner;
    const BankData::Parameter& r = inst.desc->parameters[static_cast<size_t>(p.index)].record;
    p.value = std::clamp(value, r.minimum, r.maximum);
    if ((r.flags & kBankParameterStopRule) && p.value >= r.stopValue &&
        (inst.state == kPlaying || inst.state == kStarting || inst.state == kSustaining)) {
        inst.state = kStopping;
        inst.stopWanted = true;
        inst.stopImmediate = false;
    }
}

}  // namespace

#define VH_INSTANCE(...)                                     \
    const auto* self = Inst(this);                           \
    if (!self->valid || !self->desc) return ErrInvalidHandle; \
    (void)self

// ---- ParameterInstance, CueInstance ----

Result ParameterInstance::getDescription(ParameterDescription* description) const {
    const auto* p = static_cast<const EvParam*>(this);
    if (!p->owner || !p->owner->valid || !p->owner->desc) return ErrInvalidHandle;
    if (!description) return ErrInvalidParam;
    FillParameter(p->owner->desc->parameters[static_cast<size_t>(p->index)], p->index, description);
    return Ok;
}

Result ParameterInstance::getValue(float* value) const {
    const auto* p = static_cast<const EvParam*>(this);
    if (!p->owner || !p->owner->valid || !p->owner->desc) return ErrInvalidHandle;
    if (!value) return ErrInvalidParam;
    *value = p->value;
    return Ok;
}

Result ParameterInstance::setValue(float value) {
    auto* p = static_cast<EvParam*>(this);
    if (!p->owner || !p->owner->valid || !p->owner->desc) return ErrInvalidHandle;
    if (!std::isfinite(value)) return ErrInvalidParam;
    if (p->owner->desc->parameters[static_cast<size_t>(p->index)].record.type != kParameterGameControlled) {
        return ErrInvalidParam;
    }
    SetParam(*p, value);
    return Ok;
}

Result CueInstance::trigger() {
    auto* c = static_cast<EvCue*>(this);
    EvInstance* inst = c->owner;
    if (!inst || !inst->valid || !inst->desc) return ErrInvalidHandle;
    if (inst->cueTriggered) return Ok;
    inst->cueTriggered = true;
    if (inst->channel) inst->channel->setLoopCount(0);  // out of the loop region at its end, into the tail
    return Ok;
}

// ---- EventInstance ----

bool EventInstance::isValid() const { return Inst(this)->valid && Inst(this)->desc; }

Result EventInstance::getDescription(EventDescription** description) const {
    VH_INSTANCE();
    if (!description) return ErrInvalidParam;
    *description = self->desc;
    return Ok;
}

Result EventInstance::start() {
    VH_INSTANCE();
    auto* me = Inst(this);
    me->startWanted = true;
    me->stopWanted = false;
    me->state = kStarting;
    return Ok;
}

Result EventInstance::stop(StopMode mode) {
    VH_INSTANCE();
    auto* me = Inst(this);
    if (me->state == kStopped && !me->startWanted) return Ok;
    if (me->startWanted && !me->channel && me->state == kStarting && !me->running) {
        // A start that never happened: nothing to fade.
        me->startWanted = false;
        me->state = kStopped;
        return Ok;
    }
    me->startWanted = false;
    me->stopWanted = true;
    me->stopImmediate = mode == kStopImmediate || me->stopImmediate;
    me->state = kStopping;
    return Ok;
}

Result EventInstance::release() {
    VH_INSTANCE();
    Inst(this)->releaseWanted = true;
    return Ok;
}

Result EventInstance::setPaused(bool paused) {
    VH_INSTANCE();
    auto* me = Inst(this);
    me->paused = paused;
    me->ApplyPause();
    if (me->state != kStopped) paused ? me->Freeze() : me->Run();
    return Ok;
}

Result EventInstance::getPaused(bool* paused) const {
    VH_INSTANCE();
    if (!paused) return ErrInvalidParam;
    *paused = self->paused;
    return Ok;
}

Result EventInstance::setVolume(float volume) {
    VH_INSTANCE();
    if (!std::isfinite(volume) || volume < 0) return ErrInvalidParam;
    Inst(this)->volume = volume;
    Inst(this)->ApplyGain();
    return Ok;
}

Result EventInstance::getVolume(float* volume) const {
    VH_INSTANCE();
    if (!volume) return ErrInvalidParam;
    *volume = self->volume;
    return Ok;
}

Result EventInstance::set3DAttributes(const Attributes3D* attributes) {
    VH_INSTANCE();
    if (!attributes) return ErrInvalidParam;
    auto* me = Inst(this);
    me->attributes = *attributes;
    if (me->channel) me->channel->set3DAttributes(&attributes->position, &attributes->velocity, nullptr);
    return Ok;
}

Result EventInstance::get3DAttributes(Attributes3D* attributes) const {
    VH_INSTANCE();
    if (!attributes) return ErrInvalidParam;
    *attributes = self->attributes;
    return Ok;
}

Result EventInstance::setTimelinePosition(int milliseconds) {
    VH_INSTANCE();
    if (milliseconds < 0) return ErrInvalidParam;
    auto* me = Inst(this);
    me->timelineBase = static_cast<uint64_t>(std::llround(milliseconds * kFramesPerMs));
    me->runningSince = me->sys->Now();
    if (me->channel) me->channel->setPosition(static_cast<unsigned int>(milliseconds), kTimeUnitMs);
    return Ok;
}

Result EventInstance::getTimelinePosition(int* milliseconds) const {
    VH_INSTANCE();
    if (!milliseconds) return ErrInvalidParam;
    *milliseconds = static_cast<int>(static_cast<double>(self->Timeline()) / kFramesPerMs);
    return Ok;
}

Result EventInstance::getPlaybackState(PlaybackState* state) const {
    VH_INSTANCE();
    if (!state) return ErrInvalidParam;
    PlaybackState s = self->state;
    if (s == kPlaying && (self->desc->record.flags & kBankEventSustain) && !self->cueTriggered && self->channel) {
        unsigned int position = 0, loopStart = 0, loopEnd = 0;
        Sound* sound = nullptr;
        if (self->channel->getPosition(&position, kTimeUnitPcm) == Ok && self->channel->getCurrentSound(&sound) == Ok &&
            sound->getLoopPoints(&loopStart, kTimeUnitPcm, &loopEnd, kTimeUnitPcm) == Ok && position >= loopStart) {
            s = kSustaining;
        }
    }
    *state = s;
    return Ok;
}

Result EventInstance::setUserData(void* userData) {
    VH_INSTANCE();
    Inst(this)->userData = userData;
    return Ok;
}

Result EventInstance::getUserData(void** userData) const {
    VH_INSTANCE();
    if (!userData) return ErrInvalidParam;
    *userData = self->userData;
    return Ok;
}

Result EventInstance::setCallback(EventCallback callback, uint32_t mask) {
    VH_INSTANCE();
    Inst(this)->callback = callback;
    Inst(this)->callbackMask = callback ? mask : 0;
    return Ok;
}

Result EventInstance::getParameterCount(int* count) const {
    VH_INSTANCE();
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(self->parameters.size());
    return Ok;
}

Result EventInstance::getParameterByIndex(int index, ParameterInstance** parameter) {
    VH_INSTANCE();
    if (!parameter || index < 0 || index >= static_cast<int>(self->parameters.size())) return ErrInvalidParam;
    *parameter = &Inst(this)->parameters[static_cast<size_t>(index)];
    return Ok;
}

Result EventInstance::getParameter(const char* name, ParameterInstance** parameter) {
    VH_INSTANCE();
    if (!name || !parameter) return ErrInvalidParam;
    for (size_t i = 0; i < self->desc->parameters.size(); ++i) {
        if (self->desc->parameters[i].name == name) {
            *parameter = &Inst(this)->parameters[i];
            return Ok;
        }
    }
    return ErrFileNotFound;
}

Result EventInstance::setParameterValue(const char* name, float value) {
    ParameterInstance* p = nullptr;
    const Result r = getParameter(name, &p);
    return r == Ok ? p->setValue(value) : r;
}

Result EventInstance::getParameterValue(const char* name, float* value) const {
    VH_INSTANCE();
    if (!name || !value) return ErrInvalidParam;
    for (size_t i = 0; i < self->desc->parameters.size(); ++i) {
        if (self->desc->parameters[i].name == name) {
            *value = self->parameters[i].value;
            return Ok;
        }
    }
    return ErrFileNotFound;
}

Result EventInstance::setParameterValueByIndex(int index, float value) {
    ParameterInstance* p = nullptr;
    const Result r = getParameterByIndex(index, &p);
    return r == Ok ? p->setValue(value) : r;
}

Result EventInstance::getCueCount(int* count) const {
    VH_INSTANCE();
    if (!count) return ErrInvalidParam;
    *count = (self->desc->record.flags & kBankEventSustain) ? 1 : 0;
    return Ok;
}

Result EventInstance::getCueByIndex(int index, CueInstance** cue) {
    VH_INSTANCE();
    if (!cue) return ErrInvalidParam;
    if (index != 0 || !(self->desc->record.flags & kBankEventSustain)) return ErrInvalidParam;
    *cue = &Inst(this)->cue;
    return Ok;
}

Result EventInstance::getChannelGroup(ChannelGroup** group) const {
    VH_INSTANCE();
    if (!group) return ErrInvalidParam;
    auto* me = const_cast<EvInstance*>(self);
    if (!me->group && !me->channel && me->state == kStopped) return ErrNotReady;
    if (!me->MakeGroup()) return ErrMemory;
    *group = me->group;
    return Ok;
}

// ---- EventDescription ----

#define VH_DESC()                                 \
    const auto* self = Desc(this);                \
    if (!self->valid) return ErrInvalidHandle;    \
    (void)self

bool EventDescription::isValid() const { return Desc(this)->valid; }

Result EventDescription::getID(Guid* id) const {
    VH_DESC();
    if (!id) return ErrInvalidParam;
    *id = self->record.id;
    return Ok;
}

Result EventDescription::getPath(char* path, int size, int* retrieved) const {
    VH_DESC();
    const std::string* text = self->sys->FindPath(self->record.id);
    if (!text) return ErrFileNotFound;
    return WriteText(*text, path, size, retrieved);
}

Result EventDescription::getLength(int* milliseconds) const {
    VH_DESC();
    if (!milliseconds) return ErrInvalidParam;
    *milliseconds = static_cast<int>(self->record.lengthMs);
    return Ok;
}

Result EventDescription::createInstance(EventInstance** instance) {
    VH_DESC();
    if (!instance) return ErrInvalidParam;
    auto* me = Desc(this);
    EvSystem* sys = me->sys;
    EvInstance* inst = sys->instancePool.Take();
    inst->sys = sys;
    inst->desc = me;
    inst->valid = true;
    inst->state = kStopped;
    inst->startWanted = inst->stopWanted = inst->stopImmediate = inst->releaseWanted = false;
    inst->group = nullptr;
    inst->channel = nullptr;
    inst->bus = nullptr;
    inst->voiceEnded = false;
    inst->volume = 1;
    inst->fadeGain = 1;
    inst->paused = false;
    inst->attributes = {};
    inst->userData = nullptr;
    inst->callback = nullptr;
    inst->callbackMask = 0;
    inst->parameters.clear();
    inst->parameters.reserve(me->parameters.size());
    for (size_t i = 0; i < me->parameters.size(); ++i) {
        inst->parameters.emplace_back();
        EvParam& p = inst->parameters.back();
        p.owner = inst;
        p.index = static_cast<int>(i);
        p.value = me->parameters[i].record.defaultValue;
    }
    inst->cue.owner = inst;
    inst->cueTriggered = false;
    inst->programmer = {};
    inst->programmerHanded = false;
    inst->fading = false;
    inst->timelineBase = inst->runningSince = 0;
    inst->running = false;
    ++me->instances;
    sys->instances.push_back(inst);
    *instance = inst;
    return Ok;
}

Result EventDescription::getInstanceCount(int* count) const {
    VH_DESC();
    if (!count) return ErrInvalidParam;
    *count = self->instances;
    return Ok;
}

Result EventDescription::is3D(bool* is3D) const {
    VH_DESC();
    if (!is3D) return ErrInvalidParam;
    *is3D = (self->record.flags & kBankEvent3D) != 0;
    return Ok;
}

Result EventDescription::isOneshot(bool* oneshot) const {
    VH_DESC();
    if (!oneshot) return ErrInvalidParam;
    *oneshot = self->Oneshot();
    return Ok;
}

Result EventDescription::isSnapshot(bool* snapshot) const {
    VH_DESC();
    if (!snapshot) return ErrInvalidParam;
    *snapshot = (self->record.flags & kBankEventSnapshot) != 0;
    return Ok;
}

Result EventDescription::getMinimumDistance(float* distance) const {
    VH_DESC();
    if (!distance) return ErrInvalidParam;
    *distance = self->record.minDistance;
    return Ok;
}

Result EventDescription::getMaximumDistance(float* distance) const {
    VH_DESC();
    if (!distance) return ErrInvalidParam;
    *distance = self->record.maxDistance;
    return Ok;
}

Result EventDescription::getParameterCount(int* count) const {
    VH_DESC();
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(self->parameters.size());
    return Ok;
}

Result EventDescription::getParameterByIndex(int index, ParameterDescription* parameter) const {
    VH_DESC();
    if (!parameter || index < 0 || index >= static_cast<int>(self->parameters.size())) return ErrInvalidParam;
    FillParameter(self->parameters[static_cast<size_t>(index)], index, parameter);
    return Ok;
}

Result EventDescription::getParameter(const char* name, ParameterDescription* parameter) const {
    VH_DESC();
    if (!name || !parameter) return ErrInvalidParam;
    for (size_t i = 0; i < self->parameters.size(); ++i) {
        if (self->parameters[i].name == name) {
            FillParameter(self->parameters[i], static_cast<int>(i), parameter);
            return Ok;
        }
    }
    return ErrFileNotFound;
}

Result EventDescription::getUserPropertyCount(int* count) const {
    VH_DESC();
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(self->properties.size());
    return Ok;
}

Result EventDescription::getUserPropertyByIndex(int index, UserProperty* property) const {
    VH_DESC();
    if (!property || index < 0 || index >= static_cast<int>(self->properties.size())) return ErrInvalidParam;
    FillProperty(self->properties[static_cast<size_t>(index)], property);
    return Ok;
}

Result EventDescription::getUserProperty(const char* name, UserProperty* property) const {
    VH_DESC();
    if (!name || !property) return ErrInvalidParam;
    for (const auto& p : self->properties) {
        if (p.name == name) {
            FillProperty(p, property);
            return Ok;
        }
    }
    return ErrFileNotFound;
}

Result EventDescription::loadSampleData() {
    VH_DESC();
    auto* me = Desc(this);
    ++me->sampleLoads;
    if (me->record.sample >= 0) me->LoadSample();
    return me->sampleState == kLoadingError ? ErrFileBad : Ok;
}

Result EventDescription::unloadSampleData() {
    VH_DESC();
    auto* me = Desc(this);
    if (me->sampleLoads == 0) return ErrInvalidParam;
    if (--me->sampleLoads == 0 && me->instances == 0) me->FreeSample();
    return Ok;
}

Result EventDescription::getSampleLoadingState(LoadingState* state) const {
    VH_DESC();
    if (!state) return ErrInvalidParam;
    *state = self->record.sample < 0 ? kLoadingLoaded : self->sampleState;
    return Ok;
}

// ---- Bus ----

#define VH_BUS()                                 \
    const auto* self = BusOf(this);              \
    if (!self->valid) return ErrInvalidHandle;   \
    (void)self

bool Bus::isValid() const { return BusOf(this)->valid; }

Result Bus::getID(Guid* id) const {
    VH_BUS();
    if (!id) return ErrInvalidParam;
    *id = self->id;
    return Ok;
}

Result Bus::getPath(char* path, int size, int* retrieved) const {
    VH_BUS();
    const std::string* text = self->sys->FindPath(self->id);
    if (!text) return ErrFileNotFound;
    return WriteText(*text, path, size, retrieved);
}

Result Bus::setFaderLevel(float level) {
    VH_BUS();
    if (!std::isfinite(level) || level < 0) return ErrInvalidParam;
    BusOf(this)->fader = level;
    BusOf(this)->sys->LevelBuses();
    return Ok;
}

Result Bus::getFaderLevel(float* level) const {
    VH_BUS();
    if (!level) return ErrInvalidParam;
    *level = self->fader;
    return Ok;
}

Result Bus::setMute(bool mute) {
    VH_BUS();
    BusOf(this)->mute = mute;
    return self->group->setMute(mute);
}

Result Bus::getMute(bool* mute) const {
    VH_BUS();
    if (!mute) return ErrInvalidParam;
    *mute = self->mute;
    return Ok;
}

Result Bus::setPaused(bool paused) {
    VH_BUS();
    BusOf(this)->paused = paused;
    return self->group->setPaused(paused);
}

Result Bus::getPaused(bool* paused) const {
    VH_BUS();
    if (!paused) return ErrInvalidParam;
    *paused = self->paused;
    return Ok;
}

Result Bus::stopAllEvents(StopMode mode) {
    VH_BUS();
    for (EvInstance* inst : self->sys->instances) {
        if (inst->valid && inst->desc && inst->bus == self) inst->stop(mode);
    }
    return Ok;
}

Result Bus::lockChannelGroup() {
    VH_BUS();
    ++BusOf(this)->locks;
    return Ok;
}

Result Bus::unlockChannelGroup() {
    VH_BUS();
    if (self->locks == 0) return ErrInvalidParam;
    --BusOf(this)->locks;
    return Ok;
}

Result Bus::getChannelGroup(ChannelGroup** group) const {
    VH_BUS();
    if (!group) return ErrInvalidParam;
    bool used = self->locks > 0;
    for (const EvInstance* inst : self->sys->instances) {
        used = used || (inst->bus == self && inst->state != kStopped);
    }
    if (!used) return ErrNotReady;
    *group = self->group;
    return Ok;
}

// ---- Bank ----

#define VH_BANK()                                \
    const auto* self = BankOf(this);             \
    if (!self->valid) return ErrInvalidHandle;   \
    (void)self

bool Bank::isValid() const { return BankOf(this)->valid; }

Result Bank::unload() {
    VH_BANK();
    BankOf(this)->sys->Unload(BankOf(this));
    return Ok;
}

Result Bank::getLoadingState(LoadingState* state) const {
    if (!state) return ErrInvalidParam;
    *state = BankOf(this)->valid ? kLoadingLoaded : kLoadingUnloaded;
    return BankOf(this)->valid ? Ok : ErrInvalidHandle;
}

Result Bank::getEventCount(int* count) const {
    VH_BANK();
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(self->events.size());
    return Ok;
}

Result Bank::getEventList(EventDescription** array, int capacity, int* count) const {
    VH_BANK();
    if (!array || capacity < 0) return ErrInvalidParam;
    const int n = std::min(capacity, static_cast<int>(self->events.size()));
    for (int i = 0; i < n; ++i) array[i] = self->events[static_cast<size_t>(i)];
    if (count) *count = n;
    return Ok;
}

Result Bank::getBusCount(int* count) const {
    VH_BANK();
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(self->buses.size());
    return Ok;
}

Result Bank::getBusList(Bus** array, int capacity, int* count) const {
    VH_BANK();
    if (!array || capacity < 0) return ErrInvalidParam;
    const int n = std::min(capacity, static_cast<int>(self->buses.size()));
    for (int i = 0; i < n; ++i) array[i] = self->buses[static_cast<size_t>(i)];
    if (count) *count = n;
    return Ok;
}

Result Bank::loadSampleData() {
    VH_BANK();
    Result result = Ok;
    for (EvDesc* d : self->events) {
        if (d->loadSampleData() != Ok) result = ErrFileBad;
    }
    return result;
}

Result Bank::unloadSampleData() {
    VH_BANK();
    for (EvDesc* d : self->events) {
        if (d->sampleLoads > 0) d->unloadSampleData();
    }
    return Ok;
}

Result Bank::getSampleLoadingState(LoadingState* state) const {
    VH_BANK();
    if (!state) return ErrInvalidParam;
    LoadingState worst = kLoadingLoaded;
    for (const EvDesc* d : self->events) {
        LoadingState s = kLoadingLoaded;
        d->getSampleLoadingState(&s);
        if (s == kLoadingError) worst = kLoadingError;
        else if (s != kLoadingLoaded && worst != kLoadingError) worst = kLoadingUnloaded;
    }
    *state = worst;
    return Ok;
}

// ---- System ----

Result System::create(AudioRuntime::System* core, System** system) {
    if (!core || !system) return ErrInvalidParam;
    auto* s = new EvSystem();
    s->core = core;
    *system = s;
    return Ok;
}

Result System::initialize(int maxChannels, uint32_t flags, const InitSettings* settings) {
    EvSystem* s = Sys(this);
    if (s->core->State()->initialised) return Ok;
    return s->core->init(maxChannels, flags, settings);
}

Result System::getCoreSystem(AudioRuntime::System** core) const {
    if (!core) return ErrInvalidParam;
    *core = Sys(this)->core;
    return Ok;
}

Result System::update() {
    EvSystem* s = Sys(this);
    if (!s->core->State()->initialised) return ErrUninitialized;
    s->core->update();  // voice ends reach their instances here
    // Only the instance pass below asks for it (nothing can join an empty list during the pass).
    s->quietest = -1;
    if (s->instances.empty()) {  // no instance to step or sweep: only the buses' levels
        s->freeVoices = 0;
        s->LevelBuses();
        return Ok;
    }
    s->freeVoices = s->core->State()->FreeVoices();
    const uint64_t now = s->Now();
    const Vector& lp = s->listener.position;
    // Instances started in a callback join the list; they are visited in this same pass.
    for (size_t i = 0; i < s->instances.size(); ++i) {
        EvInstance& inst = *s->instances[i];
        if (!inst.desc) continue;
        if (inst.startWanted) {
            inst.startWanted = false;
            s->StartInstance(inst);
        }
        if (inst.stopWanted) {
            inst.stopWanted = false;
            if (inst.stopImmediate || inst.desc->record.fadeOutMs == 0 || inst.state == kStopped) {
                inst.KillVoice();
                inst.state = kStopped;
                inst.Freeze();
            } else if (!inst.fading) {
                inst.fading = true;
                inst.fadeStart = now;
                inst.fadeFrames = static_cast<uint64_t>(std::llround(inst.desc->record.fadeOutMs * kFramesPerMs));
            }
            inst.stopImmediate = false;
        }
        if (inst.fading && inst.state == kStopping) {
            const double t = static_cast<double>(now - inst.fadeStart) / static_cast<double>(inst.fadeFrames);
            inst.fadeGain = static_cast<float>(std::max(0.0, 1.0 - t));
            if (inst.fadeGain <= 0) {
                inst.KillVoice();
                inst.state = kStopped;
                inst.fading = false;
                inst.Freeze();
            } else {
                inst.ApplyGain();
            }
        }
        if (inst.voiceEnded) {
            inst.voiceEnded = false;
            inst.state = kStopped;
            inst.fading = false;
            inst.Freeze();
        } else if (inst.state == kPlaying && !inst.channel && inst.desc->Oneshot() &&
                   inst.Timeline() >= static_cast<uint64_t>(inst.desc->record.lengthMs * kFramesPerMs)) {
            inst.state = kStopped;  // a oneshot without a voice lasts its length
            inst.Freeze();
        }
        if (inst.state == kStopped) {
            inst.EndProgrammer();
            inst.isVirtual = false;
        } else if (inst.isVirtual && inst.state == kPlaying && s->freeVoices > 0 && !inst.desc->Oneshot() &&
                   !(inst.desc->record.flags & kBankEventProgrammer) && inst.desc->sample) {
            s->PlayVoice(inst, inst.desc->sample);  // a virtual loop takes a voice that came free
        }
        if (inst.state != kStopped && (inst.desc->record.flags & kBankEvent3D)) {
            const Vector& p = inst.attributes.position;
            const float distance = std::sqrt((p.x - lp.x) * (p.x - lp.x) + (p.y - lp.y) * (p.y - lp.y) +
                                             (p.z - lp.z) * (p.z - lp.z));
            for (EvParam& param : inst.parameters) {
                if (inst.desc->parameters[static_cast<size_t>(param.index)].record.type == kParameterDistance) {
                    param.value = distance;
                }
            }
        }
    }
    s->LevelBuses();
    // Released instances go once they stopped; unloaded ones are gone already.
    size_t kept = 0;
    for (size_t i = 0; i < s->instances.size(); ++i) {
        EvInstance* inst = s->instances[i];
        if (inst->releaseWanted && inst->state == kStopped && !inst->startWanted) {
            s->DestroyInstance(*inst);
        } else {
            s->instances[kept++] = inst;
        }
    }
    s->instances.resize(kept);
    return Ok;
}

Result System::flushCommands() { return Sys(this)->core->State()->initialised ? Ok : ErrUninitialized; }

Result System::release() {
    EvSystem* s = Sys(this);
    while (!s->banks.empty()) s->Unload(s->banks.back());
    for (EvInstance* inst : s->instances) {
        if (inst->group && s->core->State()->initialised) inst->group->release();
        inst->group = nullptr;
        inst->channel = nullptr;
    }
    delete s;
    return Ok;
}

Result System::loadBankFile(const char* name, uint32_t, Bank** bank) {
    EvSystem* s = Sys(this);
    SystemState& st = *s->core->State();
    if (!st.initialised) return ErrUninitialized;
    if (!name) return ErrInvalidParam;
    if (!st.fileOpen || !st.fileRead) {
        s->error = std::string(name) + ": no file system";
        return ErrFileNotFound;
    }
    unsigned int size = 0;
    void* handle = nullptr;
    if (st.fileOpen(name, &size, &handle, st.fileUserData) != Ok) {
        s->error = std::string(name) + ": not found";
        return ErrFileNotFound;
    }
    std::vector<uint8_t> bytes(size);
    unsigned int read = 0;
    Result r = size ? st.fileRead(handle, bytes.data(), size, &read, st.fileUserData) : Ok;
    if (st.fileClose) st.fileClose(handle, st.fileUserData);
    if ((r != Ok && r != ErrFileEof) || read != size) {
        s->error = std::string(name) + ": read failed";
        return ErrFileBad;
    }
    r = s->Load(std::move(bytes), bank);
    if (r != Ok) s->error = std::string(name) + ": " + s->error;
    return r;
}

Result System::loadBankMemory(const char* data, int length, uint32_t, Bank** bank) {
    if (!data || length < 0) return ErrInvalidParam;
    return Sys(this)->Load(std::vector<uint8_t>(data, data + length), bank);
}

const char* System::lastError() const { return Sys(this)->error.c_str(); }

Result System::getBankCount(int* count) const {
    if (!count) return ErrInvalidParam;
    *count = static_cast<int>(Sys(this)->banks.size());
    return Ok;
}

Result System::getBankList(Bank** array, int capacity, int* count) const {
    if (!array || capacity < 0) return ErrInvalidParam;
    const auto& banks = Sys(this)->banks;
    const int n = std::min(capacity, static_cast<int>(banks.size()));
    for (int i = 0; i < n; ++i) array[i] = banks[static_cast<size_t>(i)];
    if (count) *count = n;
    return Ok;
}

Result System::getEventByID(const Guid* id, EventDescription** description) const {
    if (!id || !description) return ErrInvalidParam;
    EvDesc* d = Sys(this)->FindEvent(*id);
    if (!d) return ErrFileNotFound;
    *description = d;
    return Ok;
}

Result System::getBusByID(const Guid* id, Bus** bus) const {
    if (!id || !bus) return ErrInvalidParam;
    EvBus* b = Sys(this)->FindBus(*id);
    if (!b) return ErrFileNotFound;
    *bus = b;
    return Ok;
}

Result System::lookupPath(const Guid* id, char* path, int size, int* retrieved) const {
    if (!id) return ErrInvalidParam;
    const std::string* text = Sys(this)->FindPath(*id);
    if (!text) return ErrFileNotFound;
    return WriteText(*text, path, size, retrieved);
}

Result System::lookupID(const char* path, Guid* id) const {
    if (!path || !id) return ErrInvalidParam;
    const auto& banks = Sys(this)->banks;
    for (auto b = banks.rbegin(); b != banks.rend(); ++b) {
        auto it = (*b)->ids.find(path);
        if (it != (*b)->ids.end()) {
            *id = it->second;
            return Ok;
        }
    }
    return ErrFileNotFound;
}

Result System::getSoundInfo(const char* key, SoundInfo* info) const {
    if (!key || !info) return ErrInvalidParam;
    const auto& banks = Sys(this)->banks;
    for (auto b = banks.rbegin(); b != banks.rend(); ++b) {
        auto it = (*b)->audioTable.find(key);
        if (it == (*b)->audioTable.end()) continue;
        const EvBank& bank = **b;
        const BankData::Sample& s = bank.data.samples[it->second];
        *info = SoundInfo{};
        info->nameOrData = reinterpret_cast<const char*>(bank.bytes.data() + s.offset);
        info->mode = kModeOpenMemory;
        info->exInfo.length = s.length;
        info->exInfo.numSubSounds = 1;
        info->exInfo.subSoundOffsets = &bank.sampleOffsets[it->second];
        info->exInfo.subSoundLengths = &bank.sampleLengths[it->second];
        info->subsoundIndex = 0;
        return Ok;
    }
    return ErrFileNotFound;
}

Result System::setListenerAttributes(int listener, const Attributes3D* attributes) {
    if (listener != 0 || !attributes) return ErrInvalidParam;
    EvSystem* s = Sys(this);
    s->listener = *attributes;
    return s->core->set3DListenerAttributes(0, &attributes->position, &attributes->velocity, &attributes->forward,
                                            &attributes->up);
}

Result System::getListenerAttributes(int listener, Attributes3D* attributes) const {
    if (listener != 0 || !attributes) return ErrInvalidParam;
    *attributes = Sys(this)->listener;
    return Ok;
}

}  // namespace Events
}  // namespace AudioRuntime
