// Applies property text to an agent's style slot in both playback modes. The first byte chooses: bit 0 the idle
// manager mode (else the acting palette mode), bits 1-3 the slot (1 to 5, through the slot's keys), bit 4 a
// second value applied directly, bit 5 the end of the dialog instance -1 afterwards. Then comes the guide name
// up to the first NUL, the idle value up to the next NUL, and the second value. The game has one guide with
// classes and groups, an agent map with a face and a body set of moods and a few clips and a chore, all in
// the object cache; no resource location is registered, so any name the module would resolve beyond them
// finds nothing. A few frames run after the values. Never a crash or a hang; the module's idle manager
// holds at most the idles its slot keys can have, and every status lives in slots 1 to 4.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "acting/Acting.h"
#include "acting/AgentMap.h"
#include "acting/PaletteClassStatus.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "foundation/Periodic.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

PropertySet* gSivPrefs = nullptr;
Handle<PropertySet> gSivModule;

void SivStop() {
    ActingPaletteClass::DeleteAllPaletteClassStatus();
    EngineProperties::InstallPreferencesGetter(nullptr);
    delete gSivPrefs;
    gSivPrefs = nullptr;
    gSivModule = Handle<PropertySet>();
    Acting::Shutdown();
    StopObjectCache();
}

template <class T>
HandleBase SivCache(const char* name, T* object) {
    return HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name)), object, MetaClassDescription_Typed<T>::GetMetaClassDescription());
}

AnimOrChore SivClip(const char* name, float length) {
    auto* clip = new Animation();
    clip->mName = Symbol(name);
    clip->mLength = length;
    AnimOrChore idle;
    idle.SetAnimation(Handle<Animation>(SivCache(name, clip)));
    return idle;
}

void SivStart() {
    StartPropertySetReading();
    auto* guide = new StyleGuide();
    for (const char* name : {"Happy", "Sad", "b(x)"}) {
        ActingPaletteClass* c = guide->AddPaletteClass(true);
        c->mName = name;
        c->GetDefaultActingPaletteGroup()->mIdle = SivClip((std::string(name) + ".anm").c_str(), 1.0f);
        c->AddActingPaletteGroup(String("Relaxed"))->mIdle = SivClip((std::string(name) + "-r.anm").c_str(), 2.0f);
    }
    SivCache("guard.style", guide);
    auto* chore = new Chore();
    chore->mName = "wave.chore";
    chore->SetHandle(Handle<Chore>(SivCache("wave.chore", chore)));
    SivClip("nod.anm", 0.0f);
    auto* map = new AgentMap();
    map->MapStyleIdleToAgent(String("bob-face.prop"), String("Bob"));
    map->MapStyleIdleToAgent(String("bob-BODY.prop"), String("Bob"));
    SivCache("fuzz.amap", map);
    const char* const moods[] = {"calm", "Happy", "User Idle 1"};
    AnimOrChore moodIdles[3];
    for (int i = 0; i < 3; ++i) moodIdles[i] = SivClip((std::string(moods[i]) + "-m.anm").c_str(), 1.0f);
    for (const char* setName : {"bob-face.prop", "bob-BODY.prop"}) {
        auto* set = static_cast<PropertySet*>(MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()->New());
        for (int i = 0; i < 3; ++i) {
            const char* mood = moods[i];
            PropertySet moodSet;
            moodSet.SetKeyValue<AnimOrChore>(Style::kStyleIdleMoodIdleKey, moodIdles[i]);
            moodSet.SetKeyValue<float>(Style::kStyleIdleTransitionTimeOverrideKey, mood[0] == 'c' ? -1.0f : 0.25f);
            moodSet.SetKeyValue<int32_t>(Style::kStyleIdleTransitionKindKey, 2);
            set->SetKeyValue<PropertySet>(Symbol(mood), moodSet);
        }
        SivCache(setName, set);
    }
    gSivModule = Handle<PropertySet>(SivCache(kStylePropName.c_str(), static_cast<PropertySet*>(MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()->New())));
    gSivPrefs = new PropertySet();
    gSivPrefs->SetKeyValue<String>(Symbol(AgentMap::mszPropertyKey), String("fuzz.amap"));
    EngineProperties::InstallPreferencesGetter([] { return gSivPrefs; });
    Style::SetUsePersistentBehavior(true, 0);
    Style::SetUsePersistentBehavior(true, 3);
    std::atexit(&SivStop);
}

void SivWriteSeeds(const char* folder) {
    struct Seed {
        const char* name;
        unsigned char flags;
        const char* guide;
        const char* value;
        const char* second;
    };
    const Seed seeds[] = {
        {"class-group", 0x00 | (0 << 1), "guard", "Happy (Relaxed)", ""},
        {"bad-parens", 0x10 | (1 << 1), "guard", "a)b(c", "((Happy))"},
        {"file", 0x10 | (2 << 1), "guard", "wave.chore", "nod.anm"},
        {"outside", 0x11 | (0 << 1), "../guard", "file:/x.chore", "/etc/passwd.anm"},
        {"moods", 0x31 | (0 << 1), "guard", "calm", "Happy"},
        {"body", 0x11 | (1 << 1), "guard", "User Idle 1", " "},
        {"slot5", 0x10 | (4 << 1), "guard", "Sad", "nod.anm"},
    };
    for (const Seed& seed : seeds) {
        std::ofstream out(std::string(folder) + "/" + seed.name, std::ios::binary);
        out << seed.flags << seed.guide << '\0' << seed.value << '\0' << seed.second;
    }
}

String SivText(const std::string& text) { return String(text.data(), static_cast<String::size_type>(text.size())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&SivStart, &SivWriteSeeds);
    if (size < 1 || size > 0x1000) return 0;
    const unsigned flags = data[0];
    const int slot = static_cast<int>((flags >> 1) & 7) % Style::kNumSlots + 1;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t first = rest.find('\0');
    const std::string guide = rest.substr(0, first);
    const std::string tail = first == std::string::npos ? std::string() : rest.substr(first + 1);
    const size_t second = tail.find('\0');
    const std::string value = tail.substr(0, second);
    const std::string more = second == std::string::npos ? std::string() : tail.substr(second + 1);
    gSivPrefs->SetKeyValue<bool>(kUseNewStyleIdle, (flags & 1) != 0);

    auto scene = std::make_unique<Scene>();
    scene->mName = "FuzzRoom";
    scene->mbActive = true;
    Scene::msActiveSceneList.PushBack(scene.get());
    Ptr<Agent> agent = scene->CreateAgent("Bob", gSivModule);
    Style::OnSetupAgent(agent, gSivModule);
    Style* style = agent->GetNode() != nullptr ? agent->GetNode()->GetObjData<Style>(Symbol(), false) : nullptr;
    Check(style != nullptr);
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue<String>(styleUser1Key, SivText(more));
    props->SetKeyValue<bool>(styleIdlesOnKey, true);
    const Symbol guideKeys[] = {styleGuideKey1, styleGuideKey2, styleGuideKey3, styleGuideKey4, styleGuideKey5};
    const Symbol idleKeys[] = {styleIdleKey1, styleIdleKey2, styleIdleKey3, styleIdleKey4, styleIdleKey5};
    props->SetKeyValue<String>(guideKeys[slot - 1], SivText(guide));
    PropertySet::UpdatePropertyChanges();
    props->SetKeyValue<String>(idleKeys[slot - 1], SivText(value));
    PropertySet::UpdatePropertyChanges();
    style->ProcessIdleVal(slot, SivText(guide), SivText(value), true);
    if ((flags & 0x10) != 0) style->ProcessIdleVal(slot, SivText(guide), SivText(more), false);
    for (int frame = 0; frame < 4; ++frame) {
        PlaybackController::UpdatePlaybackControllers(1.0f / 16.0f, 1.0f / 16.0f);
        PropertySet::UpdatePropertyChanges();
        Periodic::CallAll();
    }
    if ((flags & 0x20) != 0) ActingPaletteClass::TerminateActivePaletteClasses(-1);
    for (const Symbol& key : {styleIdlePropsKey1, styleIdlePropsKey2, Symbol()})
        Check(style->mIdleManager.CountControllers(key) <= 3);
    Check(ActingPaletteClass::GetAgentActivePaletteClassStatus(5, String("Bob"), nullptr) == false);

    ActingPaletteClass::DeleteAllPaletteClassStatus();
    Scene::ShutdownAll();
    scene.reset();
    PlaybackController::GarbageCollect();
    return 0;
}
