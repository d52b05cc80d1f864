#pragma once
// The network fixture with the back end's side: the "HTTP" pool, preferences whose "Vornholm API URL" is the
// loopback server, a platform object the test steers (identity, the launcher's shared data, the network
// probe), and the main thread's conditional queue, through which answers are applied.
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "NetFixture.h"
#include "core/GameEngine.h"
#include "foundation/services/ThreadPool.h"
#include "jobs/MainThreadActions.h"
#include "net/NetworkVornholmAPI.h"
#include "platform/VHPlatform.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace nettest {

class SteeredPlatform : public VHPlatform {
public:
    String GetMachineID() const override { return String("0a1b2c3d4e5f"); }
    String GetUserID() const override { return String("76561"); }
    String GetBuildVersion() const override { return String("1.2.3"); }
    String GetOSString() override { return String("Linux: test"); }
    String GetCPUString() override { return String("cpu 1:2 3.00Ghz"); }
    bool IsNetworkAvailable() override { return mbNetwork; }
    bool SharedData_Get(const String& group, const String& key, String& value) override {
        auto found = mShared.find(std::string(group.c_str()) + ":" + key.c_str());
        if (found == mShared.end()) return false;
        value = found->second.c_str();
        return true;
    }

    std::map<std::string, std::string> mShared;
    bool mbNetwork = true;
};

class BackendFixture : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ThreadPool::Initialize();
        mpPrefsInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("prefs.prop")),
                                              MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(),
                                              &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpPrefsInfo);
        mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String(mServer.Url("").c_str()));
        VHPlatform::SetInstance(&mPlatform);
        NetworkVornholmAPI::ClearCachedVHHeaders();
    }
    void TearDown() override {
        Http::Shutdown();  // waits for every request and its completion
        ThreadPool::Shutdown();
        Pump();
        NetworkVornholmAPI::ClearCachedVHHeaders();
        VHPlatform::SetInstance(nullptr);
        mpPrefsInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
        NetFixture::TearDown();
    }

    // Runs the main thread's queued actions and the finished saves' callbacks.
    static void Pump() {
        MainThreadActions::UpdateConditionalQueue(64);
        if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
    }
    // Pumps until every request has completed and `done` holds (bounded: about 10 s).
    template <class Done>
    static bool PumpUntil(Done done) {
        for (int i = 0; i < 10000; ++i) {
            // A completion queues its main-thread work before its request stops counting.
            const bool idle = Http::GetPendingAsyncRequests() == 0;
            Pump();
            if (idle && done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    static bool PumpRequests() {
        return PumpUntil([] { return true; });
    }

    PropertySet mPrefs;
    HandleObjectInfo* mpPrefsInfo = nullptr;
    SteeredPlatform mPlatform;
};

}  // namespace nettest
