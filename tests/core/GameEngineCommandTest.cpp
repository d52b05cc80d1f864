#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "GameEngineTestSupport.h"
#include "core/GameEngineCommand.h"
#include "core/GameEngineEntry.h"

using namespace enginetest;

namespace {

// Hosted commands with the builders registered and a recording script runtime; the application loop
// ends at once because a quit is requested.
class GameEngineCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameEngineCommand::Initialize();
        ScriptRuntime::Install(&mRuntime);
        GameEngine::mbRequestedQuit = true;
        GameEngine::mbRunningFromMaya = false;
    }
    void TearDown() override {
        GameEngineCommand::Shutdown();
        ScriptRuntime::Install(nullptr);
        GameEngine::mbRequestedQuit = false;
    }
    RecordingScriptRuntime mRuntime;
};

TEST_F(GameEngineCommandTest, BuildersAreRegisteredInOrder) {
    EXPECT_EQ(GameEngineCommand::GetNumBuilders(), 3);
    DCArray<String> results;
    // The first builder whose name matches wins; names match exactly.
    EXPECT_FALSE(GameEngineCommand::Execute("run", results));
    EXPECT_FALSE(GameEngineCommand::Execute("Runs", results));
    EXPECT_EQ(results.GetSize(), 0);
}

TEST_F(GameEngineCommandTest, RunSelectsHostedModeOrRunsOneCommand) {
    struct Case {
        const char* mLine;
        int mRunsOfTheRunCommand;  // script shutdowns beyond the outer Run's own
        bool mHosted;
        bool mResult;
    };
    const Case cases[] = {
        {"Run ", 0, true, false},
        {"Run", 1, false, true},
        {"R", 0, false, false},
        {nullptr, 0, false, false},
        {"Unknown thing", 0, false, false},
    };
    for (const Case& c : cases) {
        mRuntime.mShutdowns = 0;
        EXPECT_EQ(GameEngine::Run(c.mLine), c.mResult) << (c.mLine ? c.mLine : "null");
        EXPECT_EQ(GameEngine::mbUseQtFromMaya, c.mHosted) << (c.mLine ? c.mLine : "null");
        // Every Run, the outer one and the one the "Run" command makes, shuts the scripts down once.
        EXPECT_EQ(mRuntime.mShutdowns, 1 + c.mRunsOfTheRunCommand) << (c.mLine ? c.mLine : "null");
    }
}

TEST_F(GameEngineCommandTest, LoadScriptSchedulesTheScriptAndRunsTheLoop) {
    EXPECT_TRUE(GameEngine::Run("LoadScript start.lua"));
    EXPECT_EQ(mRuntime.mLoads, std::vector<std::string>{"start.lua"});
    EXPECT_EQ(GameEngine::GetNumResults(), 0);
    EXPECT_TRUE(GameEngine::GetResultString(0).empty());
}

TEST_F(GameEngineCommandTest, CommandsWithoutTheirArgumentFailAndReadNothing) {
    DCArray<String> none;
    Cmd_LoadScript load;
    Cmd_SetLanguageDatabase language;
    EXPECT_FALSE(load.Execute(none));
    EXPECT_FALSE(language.Execute(none));
    EXPECT_TRUE(mRuntime.mLoads.empty());
    EXPECT_TRUE(mRuntime.mCalls.empty());
    DCArray<String> results;
    EXPECT_FALSE(GameEngineCommand::Execute("LoadScript", results));
}

TEST_F(GameEngineCommandTest, LanguageDatabaseNameReachesTheScriptAsOneString) {
    DCArray<String> results;
    EXPECT_TRUE(GameEngineCommand::Execute("SetLanguageDatabase english", results));
    EXPECT_EQ(results.GetSize(), 0);
    // Quotes and parentheses in the name stay part of the one string argument.
    DCArray<String> args;
    args.Push_Back(String("x\") os.exit() --(\""));
    Cmd_SetLanguageDatabase command;
    EXPECT_TRUE(command.Execute(args));
    EXPECT_EQ(mRuntime.mCalls, (std::vector<std::string>{"LanguageSetDatabase|english",
                                                         "LanguageSetDatabase|x\") os.exit() --(\""}));
}

TEST_F(GameEngineCommandTest, ThreadedIsFalseForEveryCommandAndUnknownNames) {
    for (const char* line : {"LoadScript x", "Run", "SetLanguageDatabase a", "Nothing here", "", (const char*)nullptr})
        EXPECT_FALSE(GameEngineCommand::Threaded(line)) << (line ? line : "null");
}

TEST(GameEngineCommandTypecasts, MarkedTextsBecomeQuoted) {
    struct Case {
        const char* mIn;
        const char* mOut;
    };
    const Case cases[] = {{"<s>abc", "\"abc\""}, {"<s>a<s>b", "\"ab\""}, {"abc<s>", "abc<s>"}, {"", ""}};
    for (const Case& c : cases) {
        String text(c.mIn);
        GameEngineCommand::DoScriptTypecasts(text);
        EXPECT_EQ(text, c.mOut) << c.mIn;
    }
}

TEST(ApplicationLoop, EndsWhenQuitIsSetOrTheEngineAsksToQuit) {
    GameEngine::mbRequestedQuit = false;
    GameEngine::mbSuspendGameLoop = true;  // passes run no frame
    CountingPlatform platform;
    VHPlatform::SetInstance(&platform);
    ManualClock clock;
    TimeStamp::SetTimeSource(&clock);
    struct QuitAfterThree : VHPlatform {
        void Update() override {
            if (++mUpdates == 3) GameEngine::mbRequestedQuit = true;
        }
        int mUpdates = 0;
    } quitting;
    VHPlatform::SetInstance(&quitting);
    Application::Run();
    EXPECT_EQ(quitting.mUpdates, 3);
    // Suspended passes in quick succession wait between them.
    EXPECT_GE(clock.Sleeps(), 2);
    VHPlatform::SetInstance(nullptr);
    TimeStamp::SetTimeSource(nullptr);
    GameEngine::mbRequestedQuit = false;
    GameEngine::mbSuspendGameLoop = false;
}

TEST(BuildVersionList, HoldsAtMostSixtyFourDistinctTexts) {
    int count = 0;
    GameEngine_GetBuildVersionInfo(&count);
    GameEngine_AddBuildVersionInfo(nullptr);
    GameEngine_AddBuildVersionInfo("");
    int n = 0;
    while (count < 64) {
        char text[32];
        std::snprintf(text, sizeof(text), "version %d", n++);
        GameEngine_AddBuildVersionInfo(text);
        GameEngine_AddBuildVersionInfo(text);  // a duplicate adds nothing
        int now = 0;
        GameEngine_GetBuildVersionInfo(&now);
        ASSERT_EQ(now, count + 1);
        count = now;
    }
    GameEngine_AddBuildVersionInfo("one too many");
    const char** list = GameEngine_GetBuildVersionInfo(&count);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(list[64], nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_STRNE(list[i], "one too many");
    EXPECT_NE(GameEngine_GetBuildVersionInfo(nullptr), nullptr);
}

TEST(BuildVersionText, HasTheDateTimeAndRevisionForm) {
    const std::string text = GameEngine::GetBuildVersionText().c_str();
    // "yyyy.mm.dd hh:mm:ss" and 40 hexadecimal digits.
    ASSERT_EQ(text.size(), 10u + 1 + 8 + 1 + 40) << text;
    EXPECT_EQ(text[4], '.');
    EXPECT_EQ(text[7], '.');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 20), std::string::npos) << text;
}

// Any thread may queue script calls while the main thread drains them: every call arrives once, and the
// calls of one thread keep their order.
TEST(QueuedScriptCallsStress, ManyThreadsQueueWhileTheMainThreadDrains) {
    constexpr int kThreads = 6;
    constexpr int kCallsPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            char function[16];
            std::snprintf(function, sizeof(function), "f%d", t);
            for (int i = 0; i < kCallsPerThread; ++i) {
                char argument[16];
                std::snprintf(argument, sizeof(argument), "%d", i);
                GameEngine_QueueLuaCall(function, argument);
            }
        });
    }
    std::vector<QueuedScriptCalls::Call> taken;
    while (static_cast<int>(taken.size()) < kThreads * kCallsPerThread) QueuedScriptCalls::TakeAll(taken);
    for (std::thread& thread : threads) thread.join();
    QueuedScriptCalls::TakeAll(taken);
    ASSERT_EQ(static_cast<int>(taken.size()), kThreads * kCallsPerThread);
    std::vector<int> next(kThreads, 0);
    for (const QueuedScriptCalls::Call& call : taken) {
        const int t = std::stoi(call.mFunction.c_str() + 1);
        ASSERT_EQ(std::stoi(call.mArgument.c_str()), next[t]);
        ++next[t];
    }
}

}  // namespace
