// Every transfer records one event: category, URL (without its query), method and the answer's code.
#include <gtest/gtest.h>

#include <vector>

#include "../support/LoopbackHttpsServer.h"
#include "eventlog/EventKeys.h"
#include "eventlog/EventLog.h"
#include "eventlog/EventLoggerEvent.h"
#include "eventlog/EventLoggerImpl.h"
#include "net/Http.h"
#include "net/PlatformHttp.h"

namespace {

class TransferEvents : public EventLog {
public:
    struct Seen {
        Symbol mCategory;
        Symbol mUrl;
        Symbol mMethod;
        long long mCode = -1;
        int mCodeSeverity = -1;
    };
    TransferEvents() : EventLog(false) { Register(); }
    ~TransferEvents() override { Unregister(); }
    int OnEvent(const EventLoggerEvent& event) override {
        Seen seen;
        auto first = [&](const Symbol& key) -> const EventData* {
            const auto* header = event.FindTypeHeader(key);
            return header != nullptr ? header->mpFirstData : nullptr;
        };
        if (const EventData* data = first(EventKeys::kCategory)) seen.mCategory = data->AsSymbol();
        if (const EventData* data = first(EventKeys::kHttpUrl)) seen.mUrl = data->AsSymbol();
        if (const EventData* data = first(EventKeys::kHttpMethod)) seen.mMethod = data->AsSymbol();
        if (const EventData* data = first(EventKeys::kHttpResponseCode)) {
            seen.mCode = data->AsInt();
            seen.mCodeSeverity = data->mSeverity;
        }
        mEvents.push_back(seen);
        return 1;
    }
    int OnEventData(const EventLoggerEvent&, const EventData&) override { return 1; }
    std::vector<Seen> mEvents;
};

}  // namespace

TEST(HttpEvents, ATransferRecordsItsMethodAndCode) {
    vhtest::LoopbackHttpsServer server;
    ASSERT_EQ(server.StartError(), "");
    vhtest::HttpsAnswer found;
    found.body = "ok";
    server.Route("/found", found);
    EventLoggerImpl::Install();
    Http::Initialize();
    PlatformHttp::SetTestTrust(server.CaPem());
    {
        TransferEvents sink;
        for (const char* path : {"/found?token=secret", "/absent"}) {
            Http::Response response;
            Map<String, String> headers;
            Http::FetchString(String(server.Url(path).c_str()), Http::eMethod_Get, String(), 5, headers, response);
        }
        ASSERT_EQ(sink.mEvents.size(), 2u);
        EXPECT_EQ(sink.mEvents[0].mCategory, EventKeys::kCategoryHttp);
        EXPECT_EQ(sink.mEvents[0].mUrl, Symbol(String(server.Url("/found").c_str())));  // the query stays out
        EXPECT_EQ(sink.mEvents[0].mMethod, Symbol("GET"));
        EXPECT_EQ(sink.mEvents[0].mCode, 200);
        EXPECT_EQ(sink.mEvents[0].mCodeSeverity, 10);
        EXPECT_EQ(sink.mEvents[1].mCode, 404);
        EXPECT_EQ(sink.mEvents[1].mCodeSeverity, 20);
    }
    PlatformHttp::SetTestTrust("");
    Http::Shutdown();
    EventLoggerImpl::Remove();
}
