#pragma once

#include <cctype>
#include <initializer_list>
#include <map>
#include <string>
#include <memory>

#include "LipSyncFixture.h"
#include "acting/Acting.h"
#include "acting/ActingPaletteClass.h"
#include "acting/PaletteClassStatus.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"
#include "foundation/Periodic.h"
#include "reflection/properties/EngineProperties.h"

namespace style_test {

using Status = ActingPaletteClass::PaletteClassStatus;

// Scenes, the agent Bob, idle clips and guides in the object cache, master preferences of the test's own
// (mPrefs) and frames of 1/16 s. Every status is deleted and the style switches reset after each test.
class StyleIdleFixture : public lipsync_test::LipSyncFixture {
protected:
    void SetUp() override {
        LipSyncFixture::SetUp();
        mPrefs = std::make_unique<PropertySet>();
        spPrefs = mPrefs.get();
        EngineProperties::InstallPreferencesGetter([] { return spPrefs; });
        Style::ResetSwitches();
        mSavedGameName = ActingPaletteClass::spGameName;
    }
    void TearDown() override {
        ActingPaletteClass::ResetStatusMaps();
        Style::ResetSwitches();
        ActingPaletteClass::spGameName = mSavedGameName;
        mIdles.clear();
        // The scenes go first, so that the controllers their agents still play are collected below.
        Scene::ShutdownAll();
        LipSyncFixture::TearDown();
        EngineProperties::InstallPreferencesGetter(nullptr);
        spPrefs = nullptr;
        mPrefs.reset();
    }

    // One frame: controllers advance, property changes are delivered, periodic objects step (statuses, then
    // the monitor).
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            PlaybackController::UpdatePlaybackControllers(kFrame, kFrame);
            PropertySet::UpdatePropertyChanges();
            Periodic::CallAll();
        }
    }
    // An idle clip (it drives the agent key "Face") as an animation-or-chore.
    AnimOrChore Idle(const char* name, float length = 1.0f) {
        // Symbols ignore case: "happy.anm" and "Happy.anm" are one clip.
        std::string key(name);
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        auto found = mIdles.find(key);
        if (found != mIdles.end()) return found->second;
        AnimOrChore idle;
        idle.SetAnimation(MouthClip(name, length, "Face"));
        mIdles[key] = idle;
        return idle;
    }
    // A guide in the cache under `name` with one class per name; every class's default group idles on
    // "<class>.anm" and a group "Relaxed" on "<class>-relaxed.anm".
    StyleGuide* Guide(const char* name, std::initializer_list<const char*> classes) {
        auto* guide = new StyleGuide();
        for (const char* className : classes) {
            ActingPaletteClass* c = guide->AddPaletteClass(true);
            c->mName = className;
            c->GetDefaultActingPaletteGroup()->mIdle = Idle((String(className) + ".anm").c_str());
            c->AddActingPaletteGroup(String("Relaxed"))->mIdle = Idle((String(className) + "-relaxed.anm").c_str());
        }
        const MetaClassDescription* type = MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription();
        mhGuide = Handle<StyleGuide>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), guide, type));
        return guide;
    }
    static int GroupId(ActingPaletteClass* c, const char* group) {
        return c->FindActingPaletteGroup(String(group))->miUniqueID;
    }
    static ActingPaletteClass::StatusArray& Statuses(int slot, const char* agent) {
        return (*ActingPaletteClass::GetStatusMap(slot))[String(agent)];
    }
    static Status* Active(int slot, const char* agent) {
        Status* status = nullptr;
        ActingPaletteClass::GetAgentActivePaletteClassStatus(slot, String(agent), &status);
        return status;
    }
    bool Request(int slot, ActingPaletteClass* c, int group = -1, int dialog = -1, const char* agent = "Bob") {
        return ActingPaletteClass::AgentTransitionPaletteClass(slot, String(agent), mhGuide,
                                                               Ptr<ActingPaletteClass>(c), false, group, dialog);
    }

    static inline PropertySet* spPrefs = nullptr;
    std::unique_ptr<PropertySet> mPrefs;
    std::map<std::string, AnimOrChore> mIdles;
    Handle<StyleGuide> mhGuide;
    ActingPaletteClass::GameNameQuery mSavedGameName = nullptr;
};

}  // namespace style_test
