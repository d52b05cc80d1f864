// Bulk documents: the body built from named documents, the answer parsed into texts kept in memory and
// flags; a received document's "IN_" file only when asked for, and none left by an older run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "NetFixture.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkResourceMgr.h"

namespace {

class DocumentExchange : public nettest::NetFixture {
protected:
    std::string Parse(const std::string& body, const char* key = "IK7_") {
        return mExchange.ParseBulkResponse(String(body.c_str(), String::size_type(body.size())), String(key)).c_str();
    }
    uint32_t Flags(const char* name) const {
        const NetworkDocument* document = mExchange.GetDocument(String(name));
        return document != nullptr ? document->mFlags : 0xFFFFFFFFu;
    }
    std::string Pulled(const char* name) {
        String text;
        return mExchange.PullDocument(String(name), text).empty() ? std::string(text.c_str()) : "(missing)";
    }
    // The names in the temporary folder, in byte order, each followed by a space.
    std::string TempListing() const {
        Set<String> names;
        mTemp->GetResourceNames(names, nullptr);
        std::string out;
        for (const String& name : names) out += std::string(name.c_str()) + " ";
        return out;
    }
    std::string Status(const char* name) const {
        const NetworkDocument* document = mExchange.GetDocument(String(name));
        return document != nullptr ? document->mStatus.c_str() : "(none)";
    }

    NetworkDocumentExchange mExchange;
};

}  // namespace

TEST_F(DocumentExchange, TheBodyHoldsTheDocumentsInPushOrder) {
    EXPECT_STREQ(NetworkDocumentExchange().FinalizeAndReturnBulkDocumentJSON().c_str(), "{}");
    ASSERT_TRUE(mExchange.PushDocument(String("a"), String("{\"x\":1}")));
    ASSERT_TRUE(mExchange.PushDocument(String("b"), String("[]")));
    EXPECT_FALSE(mExchange.PushDocument(String("a\"b"), String("1")));
    ASSERT_TRUE(mExchange.PushDocument(String("a"), String("2")));  // a second member, one document
    EXPECT_EQ(mExchange.GetDocumentCount(), 2u);
    EXPECT_STREQ(mExchange.FinalizeAndReturnBulkDocumentJSON().c_str(), "{\"a\":{\"x\":1},\"b\":[],\"a\":2}");
}

TEST_F(DocumentExchange, DocumentNames) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"a b:c", true}, {"\xC3\xA9t\xC3\xA9", true}, {"", false},    {"a*", false},  {"a/b", false},
                 {"a?", false},   {"a\"b", false},             {"a\\b", false}, {"a\nb", false}, {"a\x7F", false}};
    for (const auto& c : cases) EXPECT_EQ(NetworkDocumentExchange::IsValidDocumentName(String(c.name)), c.valid) << c.name;
}

TEST_F(DocumentExchange, ADocumentFromAResourceIsReadWhole) {
    WriteFile("doc.json", "{\"from\":\"file\"}");
    const ResourceAddress address = mUser->GetResourceAddress().CreateChildAddress(Symbol("doc.json"));
    // The address form takes names the text form refuses, and escapes them.
    ASSERT_TRUE(mExchange.PushDocument(String("d/x\""), address));
    EXPECT_FALSE(mExchange.PushDocument(String("none"),
                                        mUser->GetResourceAddress().CreateChildAddress(Symbol("none.json"))));
    // An empty file opens but gives no text: its key does not stay in the body.
    WriteFile("empty.json", "");
    EXPECT_FALSE(mExchange.PushDocument(String("empty"),
                                        mUser->GetResourceAddress().CreateChildAddress(Symbol("empty.json"))));
    // The text ends at a zero byte.
    WriteFile("cut.json", std::string("[1]\0[2]", 7));
    ASSERT_TRUE(mExchange.PushDocument(String("cut"), mUser->GetResourceAddress().CreateChildAddress(Symbol("cut.json"))));
    EXPECT_STREQ(mExchange.FinalizeAndReturnBulkDocumentJSON().c_str(),
                 "{\"d/x\\\"\":{\"from\":\"file\"},\"cut\":[1]}");
    EXPECT_EQ(mExchange.GetDocument(String("empty")), nullptr);
}

TEST_F(DocumentExchange, AnAnswerKeepsItsDocumentsInMemoryAndAppliesTheManifest) {
    ASSERT_TRUE(mExchange.PushDocument(String("sent"), String("{}")));
    ASSERT_TRUE(mExchange.PushDocument(String("refused"), String("{}")));
    EXPECT_EQ(Parse("{\"IK7_x\":{\"v\":1},\"IK7_y\":[1,\"IK\"],\"IK7_manifest\":{\"doclist\":["
                    "{\"doc\":\"x\",\"status\":\"success\"},{\"doc\":\"sent\",\"status\":\"success\"},"
                    "{\"doc\":\"refused\",\"status\":\"Success\"},{\"doc\":\"nobody\",\"status\":\"bad\"}]}}"),
              "");
    EXPECT_TRUE(TempListing().empty()) << TempListing();  // nothing received reaches a file by itself
    EXPECT_EQ(Flags("x"), uint32_t(NetworkDocument::eReceived));
    EXPECT_EQ(Status("x"), "");
    EXPECT_EQ(Flags("sent"), 0u);
    EXPECT_EQ(Flags("refused"), uint32_t(NetworkDocument::eFailed));
    EXPECT_EQ(Status("refused"), "Success");
    EXPECT_EQ(mExchange.GetDocument(String("nobody")), nullptr);

    String text;
    EXPECT_STREQ(mExchange.PullDocument(String("x"), text).c_str(), "");
    EXPECT_STREQ(text.c_str(), "{\"v\":1}");
    EXPECT_STREQ(mExchange.PullDocument(String("sent"), text).c_str(), "Missing");  // only pushed
    EXPECT_STREQ(mExchange.PullDocument(String("other"), text).c_str(), "Missing");
    ResourceAddressString address;
    EXPECT_STREQ(mExchange.PullDocument(String("y"), address).c_str(), "");
    EXPECT_STREQ(address.GetResource().c_str(), "");
    // A file only when asked for: private to the user, and the caller's from then on.
    EXPECT_STREQ(mExchange.WriteReceivedFile(String("y")).c_str(), "");
    EXPECT_STREQ(mExchange.WriteReceivedFile(String("sent")).c_str(), "Missing");
    EXPECT_STREQ(mExchange.PullDocument(String("y"), address).c_str(), "");
    EXPECT_STREQ(address.GetResource().c_str(), "IN_y");
    EXPECT_EQ(TempFile("IN_y"), "[1,\"IK\"]");
    struct stat status {};
    ASSERT_EQ(stat((mRoot + "/temp/IN_y").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    mExchange.Clear();
    EXPECT_TRUE(TempFileExists("IN_y"));
}

// Names that differ only in case are two documents with their own texts; their files would be one file of
// the folder, so the second is refused one.
TEST_F(DocumentExchange, NamesThatDifferOnlyInCaseKeepTheirOwnTexts) {
    EXPECT_EQ(Parse("{\"K_manifNifest\":{\"a\":1},\"K_manifnifest\":{\"b\":2},\"K_manifest\":{}}", "K_"), "");
    String upper, lower;
    EXPECT_STREQ(mExchange.PullDocument(String("manifNifest"), upper).c_str(), "");
    EXPECT_STREQ(mExchange.PullDocument(String("manifnifest"), lower).c_str(), "");
    EXPECT_STREQ(upper.c_str(), "{\"a\":1}");
    EXPECT_STREQ(lower.c_str(), "{\"b\":2}");
    EXPECT_STREQ(mExchange.WriteReceivedFile(String("manifNifest")).c_str(), "");
    EXPECT_STREQ(mExchange.WriteReceivedFile(String("manifnifest")).c_str(), "Missing");
    EXPECT_EQ(TempListing(), "IN_manifNifest ");
    EXPECT_EQ(TempFile("IN_manifNifest"), "{\"a\":1}");
}

// Received files an older run left (older builds wrote every answer, the account token's included) go when
// the network resources start.
TEST_F(DocumentExchange, AStartRemovesReceivedFilesLeftBehind) {
    for (const char* name : {"IN_token", "IN_vhgaccount", "OUT_pending", "kept.txt"}) {
        Ptr<DataStream> stream = mTemp->Create(String(name), eResourceAccess_Write);
        ASSERT_TRUE(stream);
        std::string bytes = "{\"account\":\"TOKEN\"}";
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        ASSERT_TRUE(stream->Write(op));
    }
    NetworkResourceMgr::Initialize();
    NetworkResourceMgr::Shutdown();
    EXPECT_EQ(TempListing(), "OUT_pending kept.txt ");
}

TEST_F(DocumentExchange, AnswersThatFail) {
    const struct {
        const char* body;
        const char* key;
        const char* error;
    } cases[] = {
        {"{\"IK7_x\":{\"v\":1}}", "IK7_", "Missing Manifest"},
        {"<html>", "IK7_", "Missing Body"},
        {"", "IK7_", "Missing Body"},
        {"[\"IK7_x\"]", "IK7_", "Missing Body"},
        {"{\"IK7_x\":{\"v\":1}}", "", "Parse Error"},
        {"{\"IK7_../x\":{\"v\":1},\"IK7_manifest\":{}}", "IK7_", "Parse Error"},
        {"{\"IK7_..\":{\"v\":1},\"IK7_manifest\":{}}", "IK7_", "Parse Error"},
        {"{\"IK7_a\\\\b\":{\"v\":1},\"IK7_manifest\":{}}", "IK7_", "Parse Error"},
        {"{\"IK7_\":1}", "IK7_", "Parse Error"},
        {"{\"IK7_x\"", "IK7_", "Parse Error"},
        {"{\"IK7_x\":}", "IK7_", "Parse Error"},
        {"{\"IK7_x\":1,\"IK7_manifest\":{\"doclist\":[{\"doc\":\"x\"}]}}", "IK7_", "Parse Error"},
        {"{\"IK7_x\":1,\"IK7_manifest\":{\"doclist\":[{\"doc\":\"x\",\"status\":\"\"}]}}", "IK7_", "Parse Error"},
    };
    for (const auto& c : cases) {
        NetworkDocumentExchange exchange;
        EXPECT_STREQ(exchange.ParseBulkResponse(String(c.body), String(c.key)).c_str(), c.error) << c.body;
    }
    EXPECT_FALSE(FileExists("x"));
    EXPECT_TRUE(TempListing().empty()) << TempListing();
    // Without a manifest every document is marked failed, though the received ones were kept.
    ASSERT_TRUE(mExchange.PushDocument(String("sent"), String("{}")));
    EXPECT_EQ(Parse("{\"IK7_x\":{\"v\":1}}"), "Missing Manifest");
    EXPECT_EQ(Flags("x"), uint32_t(NetworkDocument::eReceived | NetworkDocument::eFailed));
    EXPECT_EQ(Flags("sent"), uint32_t(NetworkDocument::eFailed));
    EXPECT_EQ(Pulled("x"), "{\"v\":1}");
}

TEST_F(DocumentExchange, TheAnswerIsReadByPosition) {
    // A manifest with white space is accepted without applying a status.
    ASSERT_TRUE(mExchange.PushDocument(String("sent"), String("{}")));
    EXPECT_EQ(Parse("{\"IK7_manifest\":{\"doclist\": [{\"doc\":\"sent\",\"status\":\"no\"}]}}"), "");
    EXPECT_EQ(Flags("sent"), 0u);
    // The last member loses its last character when no closing brace follows it.
    EXPECT_EQ(Parse("{\"IK7_x\":[12]"), "Missing Manifest");
    EXPECT_EQ(Pulled("x"), "[12");
}
