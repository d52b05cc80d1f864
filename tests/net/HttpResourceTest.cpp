// Resource downloads and uploads through a directory location: resume, restart, digests, refusals.
#include <gtest/gtest.h>

#include <string>

#include "../eventlog/EventLogFixture.h"
#include "../support/LoopbackHttpsServer.h"
#include "foundation/text/MD5.h"
#include "net/Http.h"
#include "net/HttpContent.h"
#include "net/PlatformHttp.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/UserFolderBudget.h"

namespace {

std::string Md5Of(const std::string& bytes) {
    VHMD5_CTX context;
    VHMD5_Init(&context);
    VHMD5_Update(&context, bytes.data(), uint32_t(bytes.size()));
    uint8_t digest[VHMD5_DIGEST_SIZE];
    VHMD5_Final(digest, &context);
    return String::BinToString(digest, VHMD5_DIGEST_SIZE).c_str();
}

std::string Pattern(size_t size, char seed) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + i % 61);
    return bytes;
}

class HttpResource : public eventlogtest::EventStoreFixture {
protected:
    void SetUp() override {
        EventStoreFixture::SetUp();
        ASSERT_EQ(mServer.StartError(), "");
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
    }
    void TearDown() override {
        Http::Shutdown();
        PlatformHttp::SetTestTrust("");
        EventStoreFixture::TearDown();
    }
    bool Fetch(const std::string& path, const char* name, int expected) {
        mResponse = Http::Response();
        Map<String, String> headers;
        return Http::FetchResource(String(mServer.Url(path).c_str()), mUser, String(name), expected, headers,
                                   mResponse, nullptr, nullptr);
    }

    vhtest::LoopbackHttpsServer mServer;
    Http::Response mResponse;
};

}  // namespace

TEST_F(HttpResource, ResumeReadsTheStoredCopyInBlocks) {
    const std::string stored = Pattern(70000, 'a');
    WriteFile("part.bin", stored);
    HTTPContentWriter writer(mUser, String("part.bin"), nullptr);
    EXPECT_EQ(writer.BeginResume(), 70000u);
    EXPECT_EQ(writer.GetResumeReads(), (std::vector<uint32_t>{32768, 32768, 4464}));
    const std::string more = Pattern(100, 'A');
    EXPECT_EQ(writer.HandlerImpl(more.data(), 1, more.size()), 100u);
    writer.Close();
    EXPECT_STREQ(writer.GetMD5().c_str(), Md5Of(stored + more).c_str());
    EXPECT_EQ(ReadFile("part.bin"), stored + more);
}

TEST_F(HttpResource, StoredCopiesAreResumedReplacedOrKept) {
    const std::string whole = Pattern(250, 'a');
    vhtest::HttpsAnswer answer;
    answer.body = whole;
    answer.ranges = true;
    mServer.Route("/file", answer);
    struct Case {
        size_t stored;
        const char* range;  // of the one request, or null for no request
    } cases[] = {{100, "bytes=100-"}, {300, ""}, {250, nullptr}};
    for (const Case& c : cases) {
        const size_t before = mServer.Requests().size();
        WriteFile("file.bin", c.stored <= 250 ? whole.substr(0, c.stored) : Pattern(c.stored, 'x'));
        ASSERT_TRUE(Fetch("/file", "file.bin", 250)) << c.stored << ": " << mResponse.mError.c_str();
        EXPECT_STREQ(mResponse.mContent.c_str(), Md5Of(whole).c_str()) << c.stored;
        EXPECT_EQ(ReadFile("file.bin"), whole) << c.stored;
        const auto requests = mServer.Requests();
        if (c.range == nullptr) {
            EXPECT_EQ(requests.size(), before) << c.stored;
        } else {
            ASSERT_EQ(requests.size(), before + 1) << c.stored;
            EXPECT_EQ(requests.back().Header("Range"), c.range) << c.stored;
            EXPECT_EQ(requests.back().Header("Accept"), "application/octet-stream");
        }
    }
}

TEST_F(HttpResource, AServerIgnoringTheRangeRestartsAtByteZero) {
    const std::string whole = Pattern(250, 'a');
    vhtest::HttpsAnswer answer;
    answer.body = whole;
    mServer.Route("/file", answer);
    WriteFile("file.bin", Pattern(100, 'z'));  // not the server's first bytes
    ASSERT_TRUE(Fetch("/file", "file.bin", 250)) << mResponse.mError.c_str();
    EXPECT_EQ(ReadFile("file.bin"), whole);
    EXPECT_STREQ(mResponse.mContent.c_str(), Md5Of(whole).c_str());
}

TEST_F(HttpResource, FailuresGiveTheirTexts) {
    mServer.Route("/empty", vhtest::HttpsAnswer());
    EXPECT_FALSE(Fetch("/empty", "empty.bin", 10));
    EXPECT_STREQ(mResponse.mError.c_str(), "Http Status: 200");
    EXPECT_FALSE(Fetch("/absent", "absent.bin", 10));
    EXPECT_STREQ(mResponse.mError.c_str(), "Http Status: 404");
    EXPECT_FALSE(FileExists("absent.bin"));

    Http::Response response;
    Map<String, String> headers;
    EXPECT_FALSE(Http::FetchResource(String(mServer.Url("/empty").c_str()), Ptr<ResourceConcreteLocation>(),
                                     String("x"), 0, headers, response, nullptr, nullptr));
    EXPECT_STREQ(response.mError.c_str(), "ErrorFile");
    EXPECT_FALSE(Http::PushResource(String(mServer.Url("/up").c_str()), mUser, String("missing.bin"), 10, headers,
                                    response, nullptr, nullptr));
    EXPECT_STREQ(response.mError.c_str(), "ErrorFile");
}

// A download into the user's folders is charged as it is written: past the disk budget the transfer ends
// with a failure, and the file holds no more than the budget let through, which is what the count holds.
TEST_F(HttpResource, ADownloadIntoTheUsersFoldersStopsAtTheDiskBudget) {
    vhtest::HttpsAnswer answer;
    answer.body = Pattern(200000, 'a');
    mServer.Route("/big", answer);
    ASSERT_TRUE(ResourceFolderRoots::Add(String(mRoot.c_str()), ResourceFolderRoots::Use::kWrite));
    UserFolderBudget::SetLimits(50000, 100);
    EXPECT_FALSE(Fetch("/big", "big.bin", 200000));
    const size_t kept = ReadFile("big.bin").size();
    EXPECT_LE(kept, 50000u);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), static_cast<int64_t>(kept));
    EXPECT_GE(UserFolderBudget::GetRefusals(), 1);
    UserFolderBudget::Reset();
}

TEST_F(HttpResource, PushSendsTheResourceWithItsLength) {
    const std::string bytes = Pattern(5000, 'q');
    WriteFile("up.bin", bytes);
    vhtest::HttpsAnswer answer;
    answer.body = "stored";
    mServer.Route("/up", answer);
    Http::Response response;
    Map<String, String> headers;
    ASSERT_TRUE(Http::PushResource(String(mServer.Url("/up").c_str()), mUser, String("up.bin"), int(bytes.size()),
                                   headers, response, nullptr, nullptr))
        << response.mError.c_str();
    EXPECT_STREQ(response.mContent.c_str(), Md5Of(bytes).c_str());
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].Header("Content-Length"), "5000");
    EXPECT_EQ(requests[0].body, bytes);
}

// A 307 or 308 answer to an upload asks for the same body at the next address: it goes again from byte 0.
TEST_F(HttpResource, ARedirectedPushSendsTheWholeResourceAgain) {
    const std::string bytes = Pattern(5000, 'r');
    WriteFile("up.bin", bytes);
    vhtest::HttpsAnswer stored;
    stored.body = "stored";
    mServer.Route("/final", stored);
    for (int status : {307, 308}) {
        vhtest::HttpsAnswer moved;
        moved.status = status;
        moved.headers = {{"Location", mServer.Url("/final")}};
        mServer.Route("/up", moved);
        const size_t before = mServer.Requests().size();
        Http::Response response;
        Map<String, String> headers;
        ASSERT_TRUE(Http::PushResource(String(mServer.Url("/up").c_str()), mUser, String("up.bin"),
                                       int(bytes.size()), headers, response, nullptr, nullptr))
            << status << ": " << response.mError.c_str();
        EXPECT_STREQ(response.mContent.c_str(), Md5Of(bytes).c_str()) << status;
        const auto requests = mServer.Requests();
        ASSERT_EQ(requests.size(), before + 2) << status;
        EXPECT_EQ(requests.back().target, "/final");
        EXPECT_EQ(requests.back().method, "PUT");
        EXPECT_EQ(requests.back().body, bytes) << status;
    }
}
