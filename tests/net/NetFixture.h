#pragma once
// The network tests' fixture: the event-storage services (object cache, "<User>/"), a "<Temp>/" folder
// beside it, the loopback HTTPS server with its authority trusted, and the HTTP facade running.
#include <sys/stat.h>

#include <string>

#include "../eventlog/EventLogFixture.h"
#include "../support/LoopbackHttpsServer.h"
#include "net/Http.h"
#include "net/PlatformHttp.h"

namespace nettest {

class NetFixture : public eventlogtest::EventStoreFixture {
protected:
    void SetUp() override {
        EventStoreFixture::SetUp();
        ASSERT_EQ(mServer.StartError(), "");
        const std::string temp = mRoot + "/temp";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        mTemp = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(temp.c_str()), false);
        ASSERT_TRUE(mTemp);
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
    }
    void TearDown() override {
        Http::Shutdown();
        PlatformHttp::SetTestTrust("");
        ResourceLogicalLocation* temp = mTemp.get();
        mTemp = nullptr;
        delete temp;
        EventStoreFixture::TearDown();
    }

    std::string TempFile(const std::string& name) const { return ReadFile("temp/" + name); }
    bool TempFileExists(const std::string& name) const { return FileExists("temp/" + name); }

    vhtest::LoopbackHttpsServer mServer;
    Ptr<ResourceConcreteLocation> mTemp;
};

inline vhtest::HttpsAnswer Answer(int status, std::string body, vhtest::HeaderLines headers = {}) {
    vhtest::HttpsAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

}  // namespace nettest
