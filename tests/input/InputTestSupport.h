#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/GameWindow.h"
#include "input/InputMapper.h"
#include "input/InputServices.h"
#include "input/PlatformInputMapper.h"
#include "reflection/Callbacks.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"

namespace inputtest {

// Joins values into one text (streams rather than string sums, which g++ 12 at -O3 warns about wrongly).
template <class... Parts>
std::string Text(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Resolves the names it was told about to fresh references and records every call and release.
class RecordingScripts : public InputScriptInterface {
public:
    int ReferenceFunction(const String& name) override {
        resolved.push_back(name.c_str());
        if (known.count(name.c_str()) == 0) return 0;
        const int reference = nextReference++;
        names[reference] = name.c_str();
        return reference;
    }
    void UnReferenceFunction(int reference) override { released.push_back(reference); }
    void PushInputEvent(int function, int code, int type, float, float, Agent* agent, int controller) override {
        calls.push_back(Text(names[function], " ", code, "/", type, " ", agent ? agent->GetAgentName().c_str() : "-",
                             " c", controller));
    }
    void PushInputEventToHandler(int code, int type, float, float, Agent*, int, int table,
                                 const String& name) override {
        calls.push_back(Text("table", table, ".", name.c_str(), " ", code, "/", type));
    }

    std::map<std::string, int> known;
    std::map<int, std::string> names;
    std::vector<std::string> resolved;
    std::vector<std::string> calls;
    std::vector<int> released;
    int nextReference = 100;
};

// One cursor, and the agent the test puts under it.
class FakeScene : public InputSceneInterface {
public:
    void UpdateCursors() override { ++updates; }
    bool GetCursorPosition(int cursor, int& x, int& y) override {
        if (cursor != 0) return false;
        x = cursorX;
        y = cursorY;
        return true;
    }
    Agent* FindSelectableAgent(int, int, bool) override { return under; }
    bool IsAgentBeneathDevicePos(Agent* agent, int, int) override { return agent == under; }
    Agent* FindSelectableAgentLogical(float, float, bool) override { return under; }
    bool IsAgentAtCameraPosition(Agent* agent, float, float) override { return agent == under; }
    void FindSelectableObjectsLogical(AgentDistanceSet& out, float x, float y, bool, Scene*) override {
        for (const auto& [agent, distance] : stacked) out.insert({agent, distance + x + y});
    }

    Agent* under = nullptr;
    // Agents at every logical position, with their distances (offset by x + y).
    std::vector<std::pair<Agent*, float>> stacked;
    int cursorX = 400;
    int cursorY = 225;
    int updates = 0;
};

// A window of 800 x 450 pixels with one pointer at a fixed place.
class TestGameWindow : public GameWindow {
public:
    TestGameWindow() {
        mDeviceRect.right = 800;
        mDeviceRect.bottom = 450;
    }
    int GetSystemPointerCount() override { return 1; }
    Vector2I GetSystemPointerPos(int pointer) override { return pointer == 0 ? Vector2I(200, 90) : Vector2I(); }
    int GetSystemPointerCursor(int pointer) override { return pointer == 0 ? 3 : 0; }
};

// An engine callback that records the events it receives under a tag and may run an action.
struct EventRecorder {
    void OnEvent(const InputMapper::RawEvent& event) {
        log->push_back(Text(tag, " ", event.mKey, "/", event.mType, event.mpAgent.get() ? " " : "",
                            event.mpAgent.get() ? event.mpAgent->GetAgentName().c_str() : ""));
        if (action) action();
    }
    FunctionBase* Make() { return new MethodOptimizedImpl<EventRecorder, void(const InputMapper::RawEvent&)>(this, &EventRecorder::OnEvent); }

    std::string tag;
    std::vector<std::string>* log = nullptr;
    std::function<void()> action;
};

// Fresh input state around each test: no mappers, an empty queue, mapping enabled, the platform table.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedScripts = InputScriptInterface::Get();
        mSavedScene = InputSceneInterface::Get();
        InputScriptInterface::Install(&scripts);
        InputSceneInterface::Install(&scene);
        PlatformInputMapper::Initialize();
        InputMapper::EnableInputMapping(true);
        RenderDevice::mbWindowed = true;
        RenderDevice::mWindowSize = Vector2(800.0f, 450.0f);
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::smPendingEvents.Clear(0);
        InputMapper::EnableInputMapping(false);
        PlatformInputMapper::Shutdown();
        // The engine's own interfaces (installed while the engine is statically initialised) come back.
        InputScriptInterface::Install(mSavedScripts);
        InputSceneInterface::Install(mSavedScene);
        RenderDevice::mbWindowed = false;
    }
    InputScriptInterface* mSavedScripts = nullptr;
    InputSceneInterface* mSavedScene = nullptr;
    // The queue as "code/type agent" texts.
    static std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (int i = 0; i < InputMapper::smPendingEvents.GetSize(); ++i) {
            const InputMapper::RawEvent& e = InputMapper::smPendingEvents[i];
            out.push_back(Text(e.mKey, "/", e.mType, e.mpAgent.get() ? " " : "",
                               e.mpAgent.get() ? e.mpAgent->GetAgentName().c_str() : ""));
        }
        return out;
    }
    EventRecorder Recorder(const std::string& tag) {
        EventRecorder recorder;
        recorder.tag = tag;
        recorder.log = &log;
        return recorder;
    }

    RecordingScripts scripts;
    FakeScene scene;
    std::vector<std::string> log;
};

}  // namespace inputtest
