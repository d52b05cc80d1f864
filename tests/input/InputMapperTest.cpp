#include <gtest/gtest.h>

#include <memory>

#include "input/InputMapper.h"
#include "InputTestSupport.h"

using inputtest::EventRecorder;
using inputtest::InputTest;
using inputtest::TestGameWindow;

namespace {

using InputMapperTest = InputTest;
using Log = std::vector<std::string>;

void Queue(int code, int type = 0, Agent* agent = nullptr, InputMapper* mapper = nullptr) {
    InputMapper::QueueEvent(code, InputMapper::EventType(type), 0.5f, 0.5f, agent, -1, mapper);
}

TEST_F(InputMapperTest, MappersRunInActivationOrderAndAddressedEventsReachOnlyTheirMapper) {
    InputMapper first, second;
    EventRecorder a = Recorder("A"), b = Recorder("B");
    second.AddEvent(32, InputMapper::eEventPress, b.Make(), -1);
    first.AddEvent(32, InputMapper::eEventPress, a.Make(), -1);
    second.SetActive(true);  // activated first, so it runs first
    first.SetActive(true);
    Queue(32);
    Queue(32, 0, nullptr, &first);
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"B 32/0", "A 32/0", "A 32/0"}));
    EXPECT_EQ(InputMapper::smPendingEvents.GetSize(), 0);
}

TEST_F(InputMapperTest, HandlerThatDeactivatesItsMapperStopsItsLaterMappingsOnly) {
    InputMapper self, later;
    EventRecorder one = Recorder("self1"), two = Recorder("self2"), other = Recorder("later");
    one.action = [&] { self.SetActive(false); };
    self.AddEvent(13, InputMapper::eEventPress, one.Make(), -1);
    self.AddEvent(13, InputMapper::eEventPress, two.Make(), -1);
    later.AddEvent(13, InputMapper::eEventPress, other.Make(), -1);
    self.SetActive(true);
    later.SetActive(true);
    Queue(13);
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"self1 13/0", "later 13/0"}));
    EXPECT_FALSE(self.IsActive());
}

TEST_F(InputMapperTest, HandlerThatDestroysAnotherMapperLeavesTheDispatchSound) {
    auto victim = std::make_unique<InputMapper>();
    InputMapper killer;
    EventRecorder k = Recorder("killer"), v = Recorder("victim");
    k.action = [&] { victim.reset(); };
    killer.AddEvent(27, InputMapper::eEventPress, k.Make(), -1);
    victim->AddEvent(27, InputMapper::eEventPress, v.Make(), -1);
    killer.SetActive(true);
    victim->SetActive(true);
    Queue(27);
    Queue(27, 0, nullptr, victim.get());  // addressed to the mapper that dies
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"killer 27/0"}));
    EXPECT_EQ(InputMapper::smActiveInputMapperList.mCount, 1);
}

TEST_F(InputMapperTest, HandlerThatDestroysItsOwnMapperOrMappingLeavesTheDispatchSound) {
    auto self = std::make_unique<InputMapper>();
    InputMapper later;
    EventRecorder suicide = Recorder("self"), after = Recorder("self-after"), other = Recorder("later");
    suicide.action = [&] { self.reset(); };
    self->AddEvent(27, InputMapper::eEventPress, suicide.Make(), -1);
    self->AddEvent(27, InputMapper::eEventPress, after.Make(), -1);
    later.AddEvent(27, InputMapper::eEventPress, other.Make(), -1);
    EventRecorder dropper = Recorder("drop");
    dropper.action = [&] { later.DeleteEvent(1); };  // removes its own mapping while its list is called
    later.AddEvent(28, InputMapper::eEventPress, String("x"), -1);
    later.SetCCallback(1, dropper.Make());
    self->SetActive(true);
    later.SetActive(true);
    Queue(27);
    Queue(28);
    Queue(28);
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"self 27/0", "later 27/0", "drop 28/0"}));
    EXPECT_EQ(later.mMappedEvents.GetSize(), 1);
}

TEST_F(InputMapperTest, MapperActivatedByAHandlerWaitsForTheNextFrameAndHearsTheRolloverFirst) {
    TestGameWindow window;
    Agent door("Door");
    scene.under = &door;
    InputMapper first, joined;
    EventRecorder starter = Recorder("first"), late = Recorder("joined"), roll = Recorder("joined-roll");
    starter.action = [&] { joined.SetActive(true); };
    first.AddEvent(65, InputMapper::eEventPress, starter.Make(), -1);
    joined.AddEvent(65, InputMapper::eEventPress, late.Make(), -1);
    joined.AddEvent(800, InputMapper::eEventPress, roll.Make(), -1);
    first.SetActive(true);
    Queue(65);
    InputMapper::ProcessEvents();  // the pointer enters Door now; `joined` is activated by the handler
    EXPECT_EQ(log, (Log{"first 65/0"}));
    InputMapper::ProcessEvents();  // the rollover is addressed to the joining mapper alone
    Queue(65);
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"first 65/0", "joined-roll 800/0 Door", "first 65/0", "joined 65/0"}));
}

TEST_F(InputMapperTest, RolloverLeavesBeforeItEnters) {
    TestGameWindow window;
    Agent a("A"), b("B");
    InputMapper mapper;
    EventRecorder enter = Recorder("enter"), leave = Recorder("leave");
    mapper.AddEvent(800, InputMapper::eEventPress, enter.Make(), -1);
    mapper.AddEvent(800, InputMapper::eEventRelease, leave.Make(), -1);
    mapper.SetActive(true);
    scene.under = &a;
    InputMapper::ProcessEvents();
    InputMapper::ProcessEvents();  // still over A: nothing
    scene.under = &b;
    InputMapper::ProcessEvents();
    scene.under = nullptr;
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"enter 800/0 A", "leave 800/1 A", "enter 800/0 B", "leave 800/1 B"}));
    EXPECT_EQ(InputMapper::smMouseOverAgent.get(), nullptr);
}

// The rollover follows the pointer only while a game window exists: once the window is gone, nothing leaves
// or enters, and the agent last entered stays the one the pointer is over.
TEST_F(InputMapperTest, RolloverStopsWhenTheWindowGoes) {
    Agent a("A");
    InputMapper mapper;
    EventRecorder enter = Recorder("enter"), leave = Recorder("leave");
    mapper.AddEvent(800, InputMapper::eEventPress, enter.Make(), -1);
    mapper.AddEvent(800, InputMapper::eEventRelease, leave.Make(), -1);
    mapper.SetActive(true);
    scene.under = &a;
    {
        TestGameWindow window;
        InputMapper::ProcessEvents();
    }
    scene.under = nullptr;
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"enter 800/0 A"}));
    EXPECT_EQ(InputMapper::smMouseOverAgent.get(), &a);
    InputMapper::smMouseOverAgent.reset();
}

TEST_F(InputMapperTest, EventsQueuedByHandlersRunInTheSamePassAndDisabledQueuesAreDropped) {
    InputMapper mapper;
    EventRecorder first = Recorder("first"), second = Recorder("second");
    first.action = [] { Queue(66); };
    mapper.AddEvent(65, InputMapper::eEventPress, first.Make(), -1);
    mapper.AddEvent(66, InputMapper::eEventPress, second.Make(), -1);
    mapper.SetActive(true);
    for (int i = 0; i < 12; ++i) Queue(65);  // the handlers' events make the queue grow during the pass
    InputMapper::ProcessEvents();
    EXPECT_EQ(log.size(), 24u);
    EXPECT_EQ(log.back(), "second 66/0");

    // The queue keeps its storage from frame to frame.
    const void* storage = InputMapper::smPendingEvents.mpStorage;
    EXPECT_NE(storage, nullptr);
    for (int i = 0; i < 12; ++i) Queue(65);
    InputMapper::ProcessEvents();
    EXPECT_EQ(InputMapper::smPendingEvents.mpStorage, storage);

    log.clear();
    Queue(65);
    InputMapper::EnableInputMapping(false);
    InputMapper::ProcessEvents();
    InputMapper::EnableInputMapping(true);
    InputMapper::ProcessEvents();
    EXPECT_TRUE(log.empty());
}

TEST_F(InputMapperTest, GlobalModeResolvesOncePerActivationWithTheAgentName) {
    scripts.known = {{"UseOld_Door", 1}, {"OnKey", 1}};
    Agent door("Old Door");
    InputMapper mapper;
    mapper.AddEvent(69, InputMapper::eEventPress, String("Use<AGENT>"), -1);
    mapper.AddEvent(70, InputMapper::eEventPress, String("OnKey"), 4);
    mapper.AddEvent(71, InputMapper::eEventPress, String("Missing"), -1);
    mapper.SetActive(true);
    Queue(69, 0, &door);
    Queue(70);
    Queue(70);
    Queue(71);
    Queue(71);
    InputMapper::ProcessEvents();
    EXPECT_EQ(scripts.calls, (Log{"UseOld_Door 69/0 Old Door c-1", "OnKey 70/0 - c4", "OnKey 70/0 - c4"}));
    // Resolved once; a name that resolves to nothing is tried again at every event.
    EXPECT_EQ(scripts.resolved, (Log{"UseOld_Door", "OnKey", "Missing", "Missing"}));
    mapper.SetActive(false);
    EXPECT_EQ(scripts.released, (std::vector<int>{100, 101}));
}

TEST_F(InputMapperTest, HandlerModeCallsEachTableAndASecondTableDoesNotReactivate) {
    scripts.known = {{"OnKey", 1}};
    InputMapper mapper;
    mapper.AddEvent(70, InputMapper::eEventPress, String("OnKey"), -1);
    mapper.SetActive(true);
    Queue(70);
    InputMapper::ProcessEvents();
    mapper.AddHandlingTableRef(7);  // the mapper is already active: its resolved function stays
    mapper.AddHandlingTableRef(5);
    EXPECT_TRUE(scripts.released.empty());
    Queue(70);
    InputMapper::ProcessEvents();
    mapper.RemoveHandlingTableRef(7);
    EXPECT_TRUE(mapper.IsActive());
    mapper.RemoveHandlingTableRef(5);
    EXPECT_FALSE(mapper.IsActive());
    EXPECT_EQ(scripts.calls, (Log{"OnKey 70/0 - c-1", "table5.OnKey 70/0", "table7.OnKey 70/0"}));
}

TEST_F(InputMapperTest, SetCallbackCutsTheArgumentList) {
    InputMapper mapper;
    mapper.AddEvent(1, InputMapper::eEventPress, String("x"), -1);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"OnPress(a)(b)", "OnPress(a)"}, {"OnPress(x)", "OnPress"}, {"OnPress", "OnPress"}};
    for (const auto& c : cases) {
        mapper.SetCallback(0, String(c.in));
        EXPECT_STREQ(mapper.mMappedEvents[0].mScriptFunction.c_str(), c.out);
    }
    mapper.SetCallback(0, String("Named(a)"), 42);
    EXPECT_EQ(mapper.mMappedEvents[0].mScriptFunctionRef, 42);
}

TEST_F(InputMapperTest, MappingsKeepTheirReferencesAndCallbacksWhenTheArrayShiftsAndGrows) {
    scripts.known = {{"F0", 1}, {"F1", 1}, {"F2", 1}};
    InputMapper mapper;
    EventRecorder r0 = Recorder("cb0"), r1 = Recorder("cb1"), r2 = Recorder("cb2");
    EventRecorder* recorders[] = {&r0, &r1, &r2};
    for (int i = 0; i < 3; ++i) {
        mapper.AddEvent(80 + i, InputMapper::eEventPress, String(inputtest::Text("F", i).c_str()), -1);
        mapper.SetCCallback(i, recorders[i]->Make());
    }
    mapper.SetActive(true);
    for (int i = 0; i < 3; ++i) Queue(80 + i);
    InputMapper::ProcessEvents();  // resolves 100, 101, 102
    mapper.DeleteEvent(0);
    EXPECT_EQ(scripts.released, (std::vector<int>{100}));
    for (int i = 0; i < 20; ++i) mapper.AddEvent(500 + i, InputMapper::eEventPress, String("none"), -1);  // regrows
    EXPECT_EQ(mapper.mMappedEvents[0].mScriptFunctionRef, 101);
    EXPECT_EQ(mapper.mMappedEvents[1].mScriptFunctionRef, 102);
    log.clear();
    scripts.calls.clear();
    Queue(81);
    Queue(82);
    InputMapper::ProcessEvents();
    EXPECT_EQ(log, (Log{"cb1 81/0", "cb2 82/0"}));
    EXPECT_EQ(scripts.calls, (Log{"F1 81/0 - c-1", "F2 82/0 - c-1"}));

    // A copy starts unresolved and without callbacks, so nothing is released twice.
    {
        InputMapper::EventMapping copy(mapper.mMappedEvents[0]);
        EXPECT_EQ(copy.mScriptFunctionRef, 0);
        EXPECT_EQ(copy.GetCallbacks(), nullptr);
        EXPECT_STREQ(copy.mScriptFunction.c_str(), "F1");
    }
    mapper.DeleteEvent(0);
    mapper.DeleteEvent(0);
    EXPECT_EQ(scripts.released, (std::vector<int>{100, 101, 102}));
    InputMapper empty;
    empty.DeleteEvent(0);  // nothing on an empty list
}

TEST_F(InputMapperTest, ShutdownDeactivatesEveryMapperAndClearLuaReferencesReleasesTables) {
    InputMapper active, pending;
    active.AddHandlingTableRef(3);
    InputMapper::ProcessEvents();
    pending.AddHandlingTableRef(-1);
    pending.AddHandlingTableRef(9);
    InputMapper::ClearLuaReferences();
    EXPECT_EQ(scripts.released, (std::vector<int>{3, 9}));
    EXPECT_TRUE(active.mHandlerTableRefs.empty());
    EXPECT_TRUE(active.IsActive());
    InputMapper::Shutdown();
    EXPECT_FALSE(active.IsActive());
    EXPECT_FALSE(pending.IsActive());
    EXPECT_EQ(InputMapper::smActiveInputMapperList.mCount + InputMapper::smPendingInputMapperList.mCount, 0);
}

}  // namespace
