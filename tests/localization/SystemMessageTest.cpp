#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localization/SystemMessage.h"

namespace {

// A message that records its dismissals; a collection that makes such messages.
struct RecordingMessage : SystemMessageBase {
    std::vector<int>* mpDismissed = nullptr;
    void ShowMessage() override {}
    void HideMessage() override {}
    void DismissMessage() override { mpDismissed->push_back(mMessageID); }
    void UpdateMessage() override {}
};
struct RecordingCollection : SystemMessageCollectionBase {
    std::vector<int> mDismissed;
    void ShowCollection() override {}
    void HideCollection() override {}
    void UpdateCollection() override {}
    SystemMessageBase* CreateMessage() override {
        auto* message = new RecordingMessage();
        message->mpDismissed = &mDismissed;
        return message;
    }
    void OnMessageAdded(SystemMessageBase*) override {}
};

TEST(SystemMessages, DisplayingAMessageDismissesTheOneShown) {
    RecordingCollection collection;
    EXPECT_EQ(collection.GetCurrentMessageID(), -1);
    collection.AddMessage(3);
    collection.AddMessage(7);
    EXPECT_EQ(collection.AddMessage(7), collection.GetMessage(7));
    EXPECT_EQ(collection.GetMessage(7)->mMessageID, 7);
    collection.AddDisplayedMessageID(3);
    collection.AddDisplayedMessageID(7);
    EXPECT_EQ(collection.mDismissed, std::vector<int>{3});
    EXPECT_EQ(collection.mDisplayedMessageIDs.GetSize(), 1);
    EXPECT_EQ(collection.GetCurrentMessageID(), 7);
    collection.AddDisplayedMessageID(7);
    EXPECT_EQ(collection.mDismissed, std::vector<int>{3}) << "displaying 7 again changes nothing";
    collection.RemoveDisplayedMessageID(7);
    EXPECT_EQ(collection.GetCurrentMessageID(), -1);
}

TEST(SystemMessages, CachedCopyIsOwnedAndItsLanguageReserved) {
    RecordingCollection collection;
    SystemMessageBase* message = collection.AddMessage(1);
    const char* borrowed = "borrowed";
    EXPECT_TRUE(message->AddLocalizedMessage(2, borrowed));
    EXPECT_EQ(message->GetLocalizedMessage(2), borrowed);
    EXPECT_EQ(message->GetLocalizedMessage(5), nullptr);
    EXPECT_FALSE(message->AddLocalizedMessage(SystemMessageBase::msCachedMessageLangID, borrowed))
        << "a borrowed text in the owned slot would be freed later";
    EXPECT_EQ(message->GetCachedMessage(), nullptr);

    message->SetCachedMessage("first");
    message->SetCachedMessage("second");  // frees the first copy (a leak shows under the sanitizer)
    EXPECT_STREQ(message->GetCachedMessage(), "second");
    collection.ResetAllMessages();
    EXPECT_EQ(message->GetCachedMessage(), nullptr);
    message->SetCachedMessage("freed with the message");
}

std::vector<std::string> gRan;
PendingSystemMessages* gQueue = nullptr;
void First() { gRan.push_back("first"); }
void Second() { gRan.push_back("second"); }
void PushesThird() {
    gRan.push_back("pusher");
    gQueue->PushPendingMessageCB([] { gRan.push_back("third"); });
}
void RequeuesItself() {
    gRan.push_back("again");
    gQueue->PushPendingMessageCB(&RequeuesItself);
}

TEST(PendingMessages, RunInPushOrderWithFunctionsPushedDuringThePass) {
    PendingSystemMessages queue;
    gQueue = &queue;
    gRan.clear();
    const int first = queue.PushPendingMessageCB(&First);
    const int pusher = queue.PushPendingMessageCB(&PushesThird);
    const int second = queue.PushPendingMessageCB(&Second);
    EXPECT_TRUE(queue.IsMessagePending(first));
    queue.ProcessPending();
    EXPECT_EQ(gRan, (std::vector<std::string>{"first", "pusher", "second", "third"}));
    for (int id : {first, pusher, second}) EXPECT_FALSE(queue.IsMessagePending(id));
    EXPECT_EQ(queue.mPendingIDs.GetSize(), 0);
    EXPECT_TRUE(queue.mPendingCallbacks.empty());
}

TEST(PendingMessages, ASelfRequeueingFunctionCannotHoldThePass) {
    PendingSystemMessages queue;
    gQueue = &queue;
    gRan.clear();
    queue.PushPendingMessageCB(&RequeuesItself);
    queue.ProcessPending();
    EXPECT_EQ(static_cast<int>(gRan.size()), PendingSystemMessages::kMaxCallsPerPass);
    EXPECT_EQ(queue.mPendingIDs.GetSize(), 1) << "the last push waits for the next frame";
    EXPECT_EQ(queue.mPendingCallbacks.size(), 1u);
    EXPECT_TRUE(queue.IsMessagePending(queue.mPendingIDs[0]));
}

}  // namespace
