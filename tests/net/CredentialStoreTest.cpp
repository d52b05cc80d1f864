// The credential store ("vhcd.prop"), its identifiers and records, and their upload to "auth".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "net/NetworkIdentificationMgr.h"
#include "resource/ResourceDirectory.h"
#include "script/ScriptStoredValues.h"

namespace {

using Fields = Map<String, String>;

struct Completion {
    int calls = 0;
    std::set<std::string> names;
    std::string error;
    static void Record(Set<String>& names, const String& error, void* userData) {
        auto* self = static_cast<Completion*>(userData);
        ++self->calls;
        self->names.clear();
        for (const String& name : names) self->names.insert(name.c_str());
        self->error = error.c_str();
    }
};

// The store is on disk when a save returns (a property set's save on the main thread waits for its write):
// the tests read the file straight after.
class CredentialStore : public nettest::BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        // "<User>/" as the shell makes it: the user's own data, in a folder of its own.
        ResourceLogicalLocation* shared = mUser.get();
        mUser = nullptr;
        delete shared;
        mUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String((mRoot + "/user").c_str()), true,
                                                         eResourceFolder_UserData);
        ASSERT_TRUE(mUser);
        NetworkIdentificationMgr::Initialize();
    }
    void TearDown() override {
        NetworkIdentificationMgr::Shutdown();
        BackendFixture::TearDown();
    }
    NetworkIdentificationMgr& Mgr() { return *NetworkIdentificationMgr::Get(); }
    std::string StoreBytes() const { return ReadFile("user/vhcd.prop"); }
    // A new manager over the file as saved: the cached set is dropped first.
    void Reload() {
        NetworkIdentificationMgr::Shutdown();
        HandleBase cached = mpCache->FindCachedObject(mUser->GetResourceAddress().CreateChildAddress(Symbol("vhcd.prop")));
        if (!cached.IsEmpty() && !cached.IsNotFound()) mpCache->FlushCachedObject(cached);
        NetworkIdentificationMgr::Initialize();
    }
    Fields Identifiers() {
        Fields ids;
        Mgr().GetLocalCredentials()->GetKeyValue(Symbol("machineidentifiers"), ids);
        return ids;
    }
    Fields Record(const char* name, std::string* error = nullptr) {
        Fields fields;
        String text;
        Mgr().GetCredentials(String(name), fields, text);
        if (error) *error = text.c_str();
        return fields;
    }
    static Fields FieldsOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        Fields fields;
        for (auto& [key, value] : pairs) fields[String(key)] = value;
        return fields;
    }
    std::set<std::string> Names() {
        Set<String> names;
        Mgr().GetCredentialList(names);
        std::set<std::string> out;
        for (const String& name : names) out.insert(name.c_str());
        return out;
    }
};

TEST_F(CredentialStore, AFreshFolderGetsAnEmptyPrivateStore) {
    EXPECT_TRUE(Names().empty());
    ASSERT_TRUE(FileExists("user/vhcd.prop"));
    struct stat status {};
    ASSERT_EQ(stat((mRoot + "/user/vhcd.prop").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((mRoot + "/user").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(CredentialStore, LoadingWritesTheSeventeenIdentifiers) {
    Mgr().LoadStoredCredentials();
    const Fields ids = Identifiers();
    const char* keys[] = {"machine_user", "machine_id",      "app_version",   "platform",     "age_restricted",
                          "cpu_info",     "gpu_info",        "os_info",       "region",       "notification_id",
                          "system_language", "system_model", "system_name",   "system_type",  "build_branch",
                          "build_number", "non_shipping"};
    EXPECT_EQ(ids.size(), 17u);
    for (const char* key : keys) EXPECT_NE(ids.find(String(key)), ids.end()) << key;
    EXPECT_EQ(ids.at(String("age_restricted")), String("false"));
    EXPECT_EQ(ids.at(String("non_shipping")), String("false"));
    EXPECT_EQ(ids.at(String("machine_id")), String("0a1b2c3d4e5f"));
    EXPECT_EQ(ids.at(String("build_number")).length(), 40u);
}

TEST_F(CredentialStore, LoadingDropsARefusedAccountRecord) {
    const struct {
        std::vector<std::pair<const char*, const char*>> fields;
        bool kept;
    } cases[] = {
        {{{"type", "NEW"}}, false},
        {{{"status", "Error"}}, false},
        {{{"type", "new"}, {"status", "ok"}}, false},
        {{{"username", "someone"}}, true},
    };
    for (const auto& c : cases) {
        Fields fields;
        for (auto& [key, value] : c.fields) fields[String(key)] = value;
        Mgr().AddCredential(String("vhgaccount"), fields, false, nullptr, nullptr);
        Mgr().LoadStoredCredentials();
        EXPECT_EQ(Names().count("vhgaccount"), c.kept ? 1u : 0u) << c.fields[0].first << "=" << c.fields[0].second;
        Mgr().ClearCredential(String("vhgaccount"));
    }
}

TEST_F(CredentialStore, TheLauncherPasswordStaysInMemoryOnly) {
    // A login without a password makes no record; the file is saved all the same.
    mPlatform.mShared["Launcher:login"] = "player@example.invalid";
    mPlatform.mShared["Launcher:pwd"] = "";
    Mgr().LoadStoredCredentials();
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(FileExists("user/vhcd.prop"));

    mPlatform.mShared["Launcher:pwd"] = "hunter2-secret";
    Mgr().LoadStoredCredentials();
    Mgr().AddCredential(String("other"), FieldsOf({{"user", "u"}, {"Password", "second-secret"}}), false, nullptr,
                        nullptr);
    EXPECT_EQ(Record("vhgaccount"), FieldsOf({{"encrypted", "true"},
                                              {"password", "hunter2-secret"},
                                              {"username", "player@example.invalid"}}));
    std::string bytes = StoreBytes();
    EXPECT_NE(bytes.find("player@example.invalid"), std::string::npos);
    EXPECT_EQ(bytes.find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(bytes.find("second-secret"), std::string::npos);

    // After a reload the record is kept and takes the launcher's secret again; the other record's is gone.
    Reload();
    Mgr().LoadStoredCredentials();
    EXPECT_EQ(Names(), (std::set<std::string>{"other", "vhgaccount"}));
    EXPECT_EQ(Record("vhgaccount").at(String("password")), String("hunter2-secret"));
    EXPECT_EQ(Record("other"), FieldsOf({{"user", "u"}}));
    EXPECT_EQ(StoreBytes().find("hunter2-secret"), std::string::npos);
}

TEST_F(CredentialStore, AnUnreadableStoreIsKeptAsideAndReplaced) {
    WriteFile("vhcd.prop", "not a property set at all");
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(ReadFile("user/vhcd.prop.bad"), "not a property set at all");
    EXPECT_NE(StoreBytes(), "not a property set at all");
    struct stat status {};
    ASSERT_EQ(stat((mRoot + "/user/vhcd.prop").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(CredentialStore, AWorkerThreadBeforeAnyMainThreadCallStoresAndSendsNothing) {
    Completion completion;
    std::thread worker([&] {
        Mgr().AddCredential(String("x"), FieldsOf({{"a", "b"}}), true, &Completion::Record, &completion);
        Mgr().UploadCredentials(&Completion::Record, &completion);
    });
    worker.join();
    EXPECT_EQ(completion.error, "No Credentials");
    EXPECT_EQ(completion.calls, 1);
    EXPECT_TRUE(mServer.Requests().empty());
    EXPECT_TRUE(Names().empty());
}

TEST_F(CredentialStore, AnEmptyStoreSendsOnlyItsEmptyIdentifiers) {
    mServer.Route("/1/auth/", nettest::Answer(200, "{\"IK_manifest\":{\"doclist\":[{\"doc\":\"machineidentifiers\",\"status\":\"success\"}]}}",
                                              {{"X-VHG-itemKey", "IK_"}}));
    Completion completion;
    Mgr().UploadCredentials(&Completion::Record, &completion);
    ASSERT_TRUE(PumpUntil([&] { return completion.calls == 1; }));
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/1/auth/");
    EXPECT_EQ(requests[0].body, "{\"machineidentifiers\":{}}");
    EXPECT_EQ(completion.error, "");
}

TEST_F(CredentialStore, TheAnswerSetsTheTokenAndRewritesRecords) {
    Fields ids;
    ids[String("ExtraKey")] = "v";
    Mgr().GetLocalCredentials()->SetKeyValue(Symbol("machineidentifiers"), ids);
    Mgr().AddCredential(String("vhgaccount"), FieldsOf({{"UserName", "u\"q"}}), false, nullptr, nullptr);
    Mgr().AddCredential(String("untouched"), FieldsOf({{"k", "v"}}), false, nullptr, nullptr);
    mServer.Route("/1/auth/",
                  nettest::Answer(200,
                                  "{\"IK7_token\":{\"account\":\"tok1\",\"customercohort\":\"c1\"},"
                                  "\"IK7_vhgaccount\":{\"s\":\"x\",\"n\":5,\"deep\":{\"s\":\"no\"},\"list\":[1]},"
                                  "\"IK7_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}",
                                  {{"X-VHG-itemKey", "IK7_"}}));
    Completion completion;
    Mgr().UploadCredentials(&Completion::Record, &completion);
    ASSERT_TRUE(PumpUntil([&] { return completion.calls == 1; }));
    EXPECT_EQ(completion.error, "");
    EXPECT_EQ(completion.names, (std::set<std::string>{"untouched", "vhgaccount"}));
    EXPECT_EQ(Record("vhgaccount"), FieldsOf({{"n", "5"}, {"s", "x"}}));
    EXPECT_EQ(Record("untouched"), FieldsOf({{"k", "v"}}));

    // Identifier keys go lower-cased, field names as stored, texts escaped.
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body,
              "{\"machineidentifiers\":{\"extrakey\":\"v\"},\"untouched\":{\"k\":\"v\"},"
              "\"vhgaccount\":{\"UserName\":\"u\\\"q\"}}");
    EXPECT_FALSE(requests[0].HasHeader("X-VHG-token"));

    Mgr().UploadCredentials(nullptr, nullptr);
    ASSERT_TRUE(PumpRequests());
    requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("X-VHG-token"), "tok1");
    EXPECT_EQ(requests[1].Header("X-VHG-customercohort"), "c1");
    EXPECT_EQ(StoreBytes().find("tok1"), std::string::npos);
}

// The sign-in answer's records are bounded as a script's are (64 KB a record, 64 records): a record past
// the bound is refused whole (the stored one stays as it was), the others of the answer are taken, and the
// store on disk stays small.
TEST_F(CredentialStore, TheAnswersRecordsAreBoundedAsAScriptsAre) {
    Mgr().AddCredential(String("vhgaccount"), FieldsOf({{"k", "v"}}), false, nullptr, nullptr);
    const std::string huge(1 << 20, 'x');
    const std::string atBound(ScriptStoredValues::kMaxCredentialBytes - 32 - 1 - std::string("edge").size(), 'y');
    std::string many;
    for (int i = 0; i < ScriptStoredValues::kMaxCredentials + 8; ++i)
        many += ",\"IK7_r" + std::to_string(100 + i) + "\":{\"a\":\"b\"}";
    mServer.Route("/1/auth/",
                  nettest::Answer(200,
                                  "{\"IK7_vhgaccount\":{\"big\":\"" + huge + "\"},\"IK7_a_small\":{\"a\":\"b\"},"
                                  "\"IK7_edge\":{\"e\":\"" + atBound + "\"}" + many +
                                      ",\"IK7_manifest\":{\"doclist\":[{\"doc\":\"a_small\",\"status\":\"success\"}]}}",
                                  {{"X-VHG-itemKey", "IK7_"}}));
    Completion completion;
    Mgr().UploadCredentials(&Completion::Record, &completion);
    ASSERT_TRUE(PumpUntil([&] { return completion.calls == 1; }));
    EXPECT_EQ(completion.error, "");
    EXPECT_EQ(Record("vhgaccount"), FieldsOf({{"k", "v"}}));
    EXPECT_EQ(Record("a_small"), FieldsOf({{"a", "b"}}));
    EXPECT_EQ(Record("edge")[String("e")].size(), atBound.size());
    EXPECT_EQ(static_cast<int>(Names().size()), ScriptStoredValues::kMaxCredentials);
    Mgr().WriteCredentialDataToDisk();
    EXPECT_LT(StoreBytes().size(), 2u * ScriptStoredValues::kMaxCredentialBytes);
}

TEST_F(CredentialStore, FailuresReachTheCompletion) {
    Mgr().AddCredential(String("a"), FieldsOf({{"k", "v"}}), false, nullptr, nullptr);
    const struct {
        int status;
        const char* body;
        bool names;
    } cases[] = {
        {500, "{}", false},       // a failed transfer: no names
        {200, "not json", true},  // an unreadable answer: every stored name
    };
    for (const auto& c : cases) {
        mServer.Route("/1/auth/", nettest::Answer(c.status, c.body, {{"X-VHG-itemKey", "IK_"}}));
        Completion completion;
        Mgr().AddCredential(String("a"), Fields(), true, &Completion::Record, &completion);
        ASSERT_TRUE(PumpUntil([&] { return completion.calls == 1; })) << c.status;
        EXPECT_NE(completion.error, "") << c.status;
        EXPECT_EQ(completion.names, c.names ? std::set<std::string>{"a"} : std::set<std::string>{}) << c.status;
        EXPECT_EQ(Record("a"), FieldsOf({{"k", "v"}}));
    }
}

TEST_F(CredentialStore, RecordsAreCaseSensitiveAndListedOnce) {
    Mgr().AddCredential(String("Name"), Fields(), false, nullptr, nullptr);
    std::string error;
    Fields fields = FieldsOf({{"keep", "me"}});
    String text("unchanged");
    Mgr().GetCredentials(String("Name"), fields, text);
    EXPECT_EQ(fields, FieldsOf({{"keep", "me"}}));
    EXPECT_EQ(text, String("unchanged"));
    Record("name", &error);
    EXPECT_EQ(error, "Missing");
    Set<String> names;
    Mgr().GetCredentialList(names);
    Mgr().GetCredentialList(names);
    EXPECT_EQ(names.size(), 1u);
}

}  // namespace

namespace {

// A sign-in whose answer carries the account token and echoes a password: no file holds either, neither
// while the run goes on (as a crash would leave the folders) nor once the store is saved.
TEST_F(CredentialStore, NoFileHoldsTheTokenAfterASignIn) {
    Mgr().AddCredential(String("vhgaccount"), FieldsOf({{"UserName", "alice"}, {"password", "HUNTER2-PW"}}), false,
                        nullptr, nullptr);
    mServer.Route("/1/auth/",
                  nettest::Answer(200,
                                  "{\"IK7_token\":{\"account\":\"TOKEN-XYZ-SECRET\",\"customercohort\":\"c1\"},"
                                  "\"IK7_vhgaccount\":{\"UserName\":\"alice\",\"password\":\"SERVER-PW-ECHO\"},"
                                  "\"IK7_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}",
                                  {{"X-VHG-itemKey", "IK7_"}}));
    Completion completion;
    Mgr().UploadCredentials(&Completion::Record, &completion);
    ASSERT_TRUE(PumpUntil([&] { return completion.calls == 1; }));
    ASSERT_EQ(completion.error, "");
    ASSERT_TRUE(NetworkVornholmAPI::HasAccountToken());
    auto holding = [this] {
        std::string found;
        for (const auto& [path, bytes] : nettest::FolderSnapshot(mRoot))
            for (const char* secret : {"TOKEN-XYZ-SECRET", "HUNTER2-PW", "SERVER-PW-ECHO"})
                if (bytes.find(secret) != std::string::npos) found += path + " holds " + secret + "; ";
        return found;
    };
    EXPECT_EQ(holding(), "");
    Mgr().WriteCredentialDataToDisk();
    EXPECT_TRUE(FileExists("user/vhcd.prop"));
    EXPECT_EQ(holding(), "");
    NetworkVornholmAPI::SetAccountToken(String());
}

}  // namespace
