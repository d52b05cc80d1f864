#pragma once

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "foundation/Metrics.h"
#include "render/RenderDevice.h"
#include "scene/AgentScriptCalls.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Rollover.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

// The module defaults a module writes, copied into the cached set of that name.
inline PropertySet* gSelectionModuleTarget = nullptr;
inline void CopySelectionModuleDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& d) {
    if (gSelectionModuleTarget != nullptr) *gSelectionModuleTarget = d;
}

// What the trigger and cursor reports asked of the scripts: every existence question and every call, with
// the agents' names. Functions "exist" when listed in gScriptFunctions; a call runs gOnScriptCall first.
struct ScriptCallRecord {
    std::string mName;
    std::vector<std::string> mAgents;
};
inline std::vector<std::string> gScriptFunctions;
inline std::vector<std::string> gExistQuestions;
inline std::vector<ScriptCallRecord> gScriptCalls;
inline void (*gOnScriptCall)(const std::string& name) = nullptr;
inline AgentScriptCalls gRecordingScriptCalls{
    [](const String& name) {
        gExistQuestions.emplace_back(name.c_str());
        for (const std::string& f : gScriptFunctions)
            if (f == name.c_str()) return true;
        return false;
    },
    [](const String& name, Agent* first, Agent* second) {
        ScriptCallRecord call{name.c_str(), {first->GetName().c_str()}};
        if (second != nullptr) call.mAgents.emplace_back(second->GetName().c_str());
        gScriptCalls.push_back(call);
        if (gOnScriptCall != nullptr) gOnScriptCall(name.c_str());
    },
    [](const String& name) {
        gScriptCalls.push_back(ScriptCallRecord{name.c_str(), {}});
        if (gOnScriptCall != nullptr) gOnScriptCall(name.c_str());
    },
};

// A 640 x 480 game area centred in a 660 x 500 device (letterbox offset 10, 10), the camera, selectable,
// trigger and rollover module sets with their defaults, a frame number that is not 0, and recorded scripts.
class SelectionFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RenderDevice::mDeviceWidth = 660;
        RenderDevice::mDeviceHeight = 500;
        RenderDevice::mGameWidth = 640;
        RenderDevice::mGameHeight = 480;
        RenderDevice::mDepthSize = 24;
        mSavedWindow = Camera::spHasGameWindow;
        Camera::spHasGameWindow = [] { return true; };
        mSavedWriter = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopySelectionModuleDefaults;
        mCameraModule = WriteModule(kCameraPropName, &Camera::CreateModuleProps);
        mSelectableModule = WriteModule(kSelectablePropName, &Selectable::CreateModuleProps);
        mTriggerModule = WriteModule(kTriggerPropName, &Trigger::CreateModuleProps);
        mRolloverModule = WriteModule(kRolloverPropName, &Rollover::CreateModuleProps);
        AgentModules::spGenerateProps = mSavedWriter;
        InitializeAgentModules();
        mSavedScriptCalls = AgentScriptCalls::spHooks;
        AgentScriptCalls::spHooks = &gRecordingScriptCalls;
        gScriptFunctions.clear();
        gExistQuestions.clear();
        gScriptCalls.clear();
        gOnScriptCall = nullptr;
        mSavedFrame = Metrics::mFrameNum;
        Metrics::mFrameNum = 1;
    }
    void TearDown() override {
        AgentScriptCalls::spHooks = mSavedScriptCalls;
        gOnScriptCall = nullptr;
        Camera::spHasGameWindow = mSavedWindow;
        SceneFixture::TearDown();
        Metrics::mFrameNum = mSavedFrame;
        RenderDevice::mDeviceWidth = RenderDevice::mDeviceHeight = 0;
        RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
    }

    Handle<PropertySet> WriteModule(const String& name, void (*writer)(const Ptr<ResourceConcreteLocation>&)) {
        Handle<PropertySet> module = ModuleSet(name);
        gSelectionModuleTarget = SetOf(module);
        writer(nullptr);
        gSelectionModuleTarget = nullptr;
        return module;
    }

    // A scene with a base camera layer and a view camera at `cameraAt` looking along +Z.
    Scene* MakeViewedScene(const char* name, int priority = 0, const Vector3& cameraAt = Vector3()) {
        Scene* scene = MakeScene(name, priority);
        scene->CreateCameraLayer(name, 0);
        Handle<PropertySet> kind = Cached((std::string(name) + "_camera.prop").c_str());
        SetOf(kind)->AddParent(mCameraModule);
        SetOf(kind)->SetKeyValue<bool>(Symbol("Camera Push"), true);
        scene->CreateAgent(String(name) + "Camera", kind, cameraAt, Quaternion::kIdentity, false, false,
                           Map<String, String>());
        return scene;
    }
    // An agent at `at` whose class set inherits `module` (the selectable module by default) and sets the
    // box; `extra` sets more keys.
    Ptr<Agent> MakeBox(Scene* scene, const char* name, const Vector3& at, const Vector3& min = Vector3(-0.5f, -0.5f, -0.5f),
                       const Vector3& max = Vector3(0.5f, 0.5f, 0.5f), Handle<PropertySet> module = Handle<PropertySet>(),
                       void (*extra)(PropertySet&) = nullptr) {
        Handle<PropertySet> kind = Cached((std::string(scene->mName.c_str()) + "_" + name + "_kind.prop").c_str());
        SetOf(kind)->AddParent(module.IsEmpty() ? mSelectableModule : module);
        SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMin, min);
        SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMax, max);
        if (extra != nullptr) extra(*SetOf(kind));
        return scene->CreateAgent(name, kind, at, Quaternion::kIdentity, false, false, Map<String, String>());
    }
    static Selectable* SelectableOf(const Ptr<Agent>& agent) { return Selectable::Of(agent.get()); }
    static Trigger* TriggerOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<Trigger>(Symbol(), false);
    }
    static void Free(Scene* scene, const Ptr<Agent>& agent) {
        Agent::FreeAgent(scene->FindAgentInfo(agent->mNameSymbol)->mpAgent);
    }
    static void NextFrame() { ++Metrics::mFrameNum; }

    Handle<PropertySet> mCameraModule, mSelectableModule, mTriggerModule, mRolloverModule;
    AgentModules::GeneratePropsFunction mSavedWriter = nullptr;
    Camera::WindowQuery mSavedWindow = nullptr;
    AgentScriptCalls* mSavedScriptCalls = nullptr;
    int32_t mSavedFrame = 0;
};
