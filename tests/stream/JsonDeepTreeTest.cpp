// Deep JSON trees on the small stacks of job workers: reading, searching and destroying a tree must not
// recurse once per level.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "SerializationTestSupport.h"
#include "stream/MetaStream_JSON.h"
#include "stream/ZqJSonObjectInfo.h"

namespace {

// The stack of a job worker (JobScheduler's workers).
constexpr size_t kWorkerStack = 128 * 1024;

// Runs `work` on a thread of a worker's stack size and waits for it.
void OnWorkerStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kWorkerStack), 0);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A chain far deeper than any document may nest is searched and destroyed without a deep stack.
TEST(JsonDeepTree, AChainOfAHundredThousandLevelsIsSearchedAndDestroyedOnAWorkerStack) {
    bool found = false;
    bool cleared = false;
    OnWorkerStack([&] {
        ZqJSonNodePool pool;
        auto* root = new ZqJSonObjectInfo(&pool);
        ZqJSonObjectInfo* at = root;
        for (int i = 0; i < 100000 && at != nullptr; ++i) {
            at = at->PushObject("k", 1, nullptr);
            if (at != nullptr && i % 1000 == 0) at->PushObject("side", 4, nullptr);  // a sibling to walk past
        }
        if (at == nullptr) return;
        ZqJSonObjectInfo::StreamData* deepest = at->AppendData();
        deepest->mPos = 7;
        found = root->FindStreamDataAtPos(7) == deepest && root->FindStreamDataAtPos(8) == nullptr;
        root->mpFirstChild->mpFirstChild->PushObject("again", 5, nullptr);
        root->mpFirstChild->Clear();  // one subtree by Clear, the rest by the destructor
        cleared = root->mpFirstChild->mpFirstChild == nullptr && root->mpFirstChild->mChildCount == 0;
        delete root;
    });
    EXPECT_TRUE(found);
    EXPECT_TRUE(cleared);
}

// A document of the deepest nesting the reader accepts, read into a stream's tree and torn down on a
// worker's stack.
TEST(JsonDeepTree, ADocumentNestedAsDeepAsAllowedIsReadAndReleasedOnAWorkerStack) {
    serialization_test::EnsureHeaps();
    std::string document;
    for (int i = 0; i < MetaStream_JSON::kMaxNestingDepth; ++i) document += i % 2 == 0 ? "{\"a\":" : "[";
    document += "1";
    for (int i = MetaStream_JSON::kMaxNestingDepth; i-- > 0;) document += i % 2 == 0 ? "}" : "]";
    std::vector<uint8_t> bytes(document.begin(), document.end());
    bool attached = false;
    OnWorkerStack([&] {
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        attached = stream.Attach(serialization_test::StreamOver(bytes), eMetaStream_Read, MetaStreamParams{});
        stream.Close();
    });
    EXPECT_TRUE(attached);
}

}  // namespace
