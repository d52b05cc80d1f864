#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/Application.h"
#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "core/GameWindow.h"
#include "core/QueuedScriptCalls.h"
#include "core/ScriptRuntime.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "platform/VHPlatform.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/GameRender.h"
#include "render/RenderDevice.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

// Reaches the engine's private statics so each test starts from the state of a fresh process.
struct GameEngineTestAccess {
    static void ResetProcessState() {
        GameEngine::sbReset = false;
        GameEngine::sResetCode = GameEngine::kResetKindStart;
        GameEngine::msEncryptionKeyOverride = String();
        GameEngine::msShutdownLuaCB = String();
        GameEngine::msSuspendLuaCB = String();
        GameEngine::sProjectName[0] = 0;
        GameEngine::mApplicationBootTimeStamp = 0;
    }
};

namespace enginetest {

// Every recorded step as "section|step|callee", with " (not built)" after a hook.
class StepRecorder {
public:
    StepRecorder() { EngineSteps::SetObserver(&Record, this); }
    ~StepRecorder() { EngineSteps::SetObserver(nullptr, nullptr); }

    // The steps of one section as "step callee[ (not built)]", in order.
    std::vector<std::string> Section(const std::string& section) const {
        std::vector<std::string> out;
        for (const Entry& e : mEntries)
            if (e.mSection == section) out.push_back(e.mLine);
        return out;
    }
    std::vector<std::string> Callees(const std::string& section) const {
        std::vector<std::string> out;
        for (const Entry& e : mEntries)
            if (e.mSection == section) out.push_back(e.mCallee);
        return out;
    }
    int Count(const std::string& section, const std::string& callee) const {
        int n = 0;
        for (const Entry& e : mEntries) n += (e.mSection == section && e.mCallee == callee) ? 1 : 0;
        return n;
    }
    void Clear() { mEntries.clear(); }

private:
    struct Entry {
        std::string mSection;
        std::string mCallee;
        std::string mLine;
    };
    static void Record(void* context, const char* section, const char* step, const char* callee, bool built) {
        std::string line = std::string(step) + " " + callee + (built ? "" : " (not built)");
        static_cast<StepRecorder*>(context)->mEntries.push_back({section, callee, line});
    }
    std::vector<Entry> mEntries;
};

// A committed order table: one "step callee" line per call, "#" lines are comments.
inline std::vector<std::string> LoadTable(const std::string& name) {
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// A clock that moves only when told to or when the engine sleeps on it. The engine's other threads (the
// render thread's frame clock) read it while the test advances it: each count is one atomic word, and
// nothing else is ordered by it (relaxed).
class ManualClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mNanoseconds.load(std::memory_order_relaxed); }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int milliseconds) override {
        mSleeps.fetch_add(1, std::memory_order_relaxed);
        mNanoseconds.fetch_add(static_cast<uint64_t>(milliseconds) * 1000000u, std::memory_order_relaxed);
    }
    int64_t GetCalendarSeconds() override { return 1700000000; }
    void Advance(double seconds) {
        mNanoseconds.fetch_add(static_cast<uint64_t>(seconds * 1e9), std::memory_order_relaxed);
    }
    int Sleeps() const { return mSleeps.load(std::memory_order_relaxed); }

    std::atomic<uint64_t> mNanoseconds{1000000000};
    std::atomic<int> mSleeps{0};
};

// The state an engine start-up meets in a fresh process: the engine's statics reset, one job group, no
// thread system, the frame clocks at zero and every clock reading from `clock`.
inline void StartFromFreshProcess(ManualClock& clock) {
    GameEngineTestAccess::ResetProcessState();
    GameEngine::smJobGroupCount = 1;
    if (Thread::IsInitialized()) Thread::Shutdown();
    TimeStamp::SetTimeSource(&clock);
    Metrics::mFrameNum = 0;
    Metrics::mScale = 1.0f;
    Metrics::mMinFrameTime = 0.0f;
    Metrics::mFrameStamp = clock.mNanoseconds.load();
}

// Writes `set` as a property file at `path` (the engine must be up for the serializers).
inline void WritePropertyFile(const std::string& path, PropertySet& set) {
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeMain, nullptr, &out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(file->Read(op));
    std::ofstream written(path, std::ios::binary);
    ASSERT_TRUE(written.good()) << path;
    written.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RecordingScriptRuntime : public ScriptRuntime {
public:
    void Load(const String& fileName) override { mLoads.push_back(fileName.c_str()); }
    void CallFunction(const String& function, const String& argument) override {
        mCalls.push_back(std::string(function.c_str()) + "|" + argument.c_str());
    }
    void CallFunctionWithBool(const String& function, bool value) override {
        mBoolCalls.push_back(std::string(function.c_str()) + (value ? "|true" : "|false"));
    }
    void CallFunctionNoThread(const String& function) override { mCalls.push_back(function.c_str()); }
    bool ExistFunction(const String&) override { return true; }
    void Update(float) override { ++mUpdates; }
    void Shutdown() override {
        ++mShutdowns;
        mOrder.push_back("Shutdown");
    }
    void CallFunctionWithoutArguments(const String& function) override { mExecuted.push_back(function.c_str()); }
    void LoadSavedGame(const String& fileName) override { mLoads.push_back(std::string("saved:") + fileName.c_str()); }
    void GarbageCollect(int mode) override { mOrder.push_back("GarbageCollect " + std::to_string(mode)); }
    void ShutdownReferences() override { mOrder.push_back("ShutdownReferences"); }
    void SetUseAgentMetatables(bool use) override { mAgentMetatables.push_back(use); }

    std::vector<std::string> mLoads;
    std::vector<std::string> mExecuted;
    std::vector<std::string> mOrder;  // shutdowns, collections and reference drops, in call order
    std::vector<bool> mAgentMetatables;
    std::vector<std::string> mCalls;
    std::vector<std::string> mBoolCalls;
    int mUpdates = 0;
    int mShutdowns = 0;
};

class CountingPlatform : public VHPlatform {
public:
    void Update() override { ++mUpdates; }
    void ProcessError(int error) override { mErrors.push_back(error); }
    void OnPreSave() override { mSaveNotices.push_back("pre"); }
    void OnPostSave() override { mSaveNotices.push_back("post"); }
    int mUpdates = 0;
    std::vector<std::string> mSaveNotices;
    std::vector<int> mErrors;
};

class TestWindow : public GameWindow {
public:
    int ProcessMessage(int message, int a, int b, int c) override { return message + a + b + c; }
    static GameWindow* Create() { return new TestWindow(); }
};

// A fresh process made ready for the engine to start as the shell starts it, in a test window, on `clock`.
inline void PrepareShellStart(ManualClock& clock) {
    StartFromFreshProcess(clock);
    GameEngine::mbSuspendGameLoop = false;
    GameEngine::mbRequestedQuit = false;
    RenderDevice::mbEnableRendering = true;
    RenderDevice::mbWindowed = false;
    Metrics::smpIsApplicationPaused = nullptr;
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
}

// Shuts an engine started after PrepareShellStart down and puts back what the start installed.
inline void ShutdownShellStart() {
    GameEngine::SetReset(false);
    GameEngine::Shutdown();
    delete GameEngine::spGW;
    GameEngine::spGW = nullptr;
    GameWindow::spCreatePlatformWindow = nullptr;
    ScriptRuntime::Install(nullptr);
    TimeStamp::SetTimeSource(nullptr);
    std::vector<QueuedScriptCalls::Call> drop;
    QueuedScriptCalls::TakeAll(drop);
}

}  // namespace enginetest
