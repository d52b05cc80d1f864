#pragma once
// The network tests' fixture: the event-storage services (object cache, "<User>/"), a "<Temp>/" folder
// beside it, the loopback HTTPS server with its authority trusted, and the HTTP facade running.
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>

#include "../eventlog/EventLogFixture.h"
#include "../support/LoopbackHttpsServer.h"
#include "net/Http.h"
#include "net/PlatformHttp.h"
#include "../support/LocationSupport.h"
#include "core/GameEngine.h"
#include "net/NetworkVornholmAPI.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace nettest {

// The loopback HTTPS server with its authority trusted, a "<Temp>/" folder in the scratch folder and the
// HTTP facade, over a fixture of the event-storage services.
template <class Base>
class WithLoopbackHttp : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ASSERT_EQ(mServer.StartError(), "");
        const std::string temp = this->mRoot + "/temp";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        // Private, as the shell makes it.
        mTemp = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(temp.c_str()), false,
                                                         eResourceFolder_UserData);
        ASSERT_TRUE(mTemp);
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
    }
    void TearDown() override {
        Http::Shutdown();
        PlatformHttp::SetTestTrust("");
        testsupport::DeleteLocation(mTemp);
        Base::TearDown();
    }

    std::string TempFile(const std::string& name) const { return this->ReadFile("temp/" + name); }
    bool TempFileExists(const std::string& name) const { return this->FileExists("temp/" + name); }

    vhtest::LoopbackHttpsServer mServer;
    Ptr<ResourceConcreteLocation> mTemp;
};

class NetFixture : public WithLoopbackHttp<eventlogtest::EventStoreFixture> {};

// Every regular file below a folder, by its path relative to the folder, with its bytes.
inline std::map<std::string, std::string> FolderSnapshot(const std::string& root) {
    static thread_local std::map<std::string, std::string>* files = nullptr;
    static thread_local size_t rootLength = 0;
    std::map<std::string, std::string> taken;
    files = &taken;
    rootLength = root.size();
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* status, int kind, struct FTW*) {
            if (kind != FTW_F || !S_ISREG(status->st_mode)) return 0;
            std::string bytes;
            if (FILE* file = std::fopen(path, "rb")) {
                for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
                std::fclose(file);
            }
            (*files)[std::string(path).substr(rootLength)] = bytes;
            return 0;
        },
        16, FTW_PHYS);
    files = nullptr;
    return taken;
}

// The engine's preferences for the object's life: a set whose "Vornholm API URL" is the given base, taken
// as the network's back end (as at start), and forgotten again at the end.
class BackendPreferences {
public:
    explicit BackendPreferences(const std::string& base) {
        mpInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("prefs.prop")),
                                         MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpInfo);
        mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String(base.c_str()));
        NetworkVornholmAPI::TakeBackendFromPreferences();
    }
    ~BackendPreferences() {
        NetworkVornholmAPI::ClearCachedVHHeaders();
        mpInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
    }
    BackendPreferences(const BackendPreferences&) = delete;
    BackendPreferences& operator=(const BackendPreferences&) = delete;

    PropertySet mPrefs;

private:
    HandleObjectInfo* mpInfo = nullptr;
};

inline vhtest::HttpsAnswer Answer(int status, std::string body, vhtest::HeaderLines headers = {}) {
    vhtest::HttpsAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

}  // namespace nettest
