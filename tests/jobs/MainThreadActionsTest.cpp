#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "jobs/MainThreadWaitHook.h"
#include "platform/posix/Event.h"

namespace {

// Appends its tag to a log when it runs (main thread only, so the log needs no lock).
class LoggingAction : public MTQueuedAction {
public:
    LoggingAction(std::vector<int>* log, int tag) : mpLog(log), mTag(tag) {}

protected:
    void DoExecute() override { mpLog->push_back(mTag); }

private:
    std::vector<int>* mpLog;
    int mTag;
};

// Computes a value on the main thread; its results record is that value.
class AnswerAction : public MTQueuedAction {
public:
    explicit AnswerAction(int input) : mInput(input) {}
    int mAnswer = 0;

protected:
    void DoExecute() override {
        mAnswer = mInput * 10;
        mRanOnMainThread = Thread::IsMainThread();
    }
    void* DoGetResults() override { return &mAnswer; }

public:
    bool mRanOnMainThread = false;

private:
    int mInput;
};

class SwitchCondition : public MTQACondition {
public:
    bool IsTrue() const override { return mbOn.load(); }
    std::atomic<bool> mbOn{false};
};

// Worker threads of one test: whatever fails, they are woken (the queues shut down) and joined.
struct ShutdownJoinedWorkers {
    ~ShutdownJoinedWorkers() {
        MainThreadActions::Shutdown();
        for (std::thread& thread : threads) thread.join();
    }
    std::vector<std::thread> threads;
};

class MainThreadActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        MainThreadActions::Initialize();
    }
    void TearDown() override {
        MainThreadActions::Shutdown();
        MainThreadActions::Initialize();
        Thread::Shutdown();
    }

    // Spins (yielding, never sleeping) until the queue holds `count` actions; false when the
    // generous bound ran out first.
    static bool WaitForPending(MainThreadActions* queue, int count) {
        for (long i = 0; i < 50000000; ++i) {
            if (queue->GetNumPendingActions() >= count) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Pumps the main queue as the frame does until `done` holds; false when the bound ran out first.
    template <class Done>
    static bool PumpUntil(Done done) {
        for (long i = 0; i < 50000000; ++i) {
            if (done()) return true;
            MainThreadActions::UpdateMainQueue(6);
            std::this_thread::yield();
        }
        return false;
    }
};

TEST_F(MainThreadActionsTest, OneCallRunsAtMostNActionsInQueueOrder) {
    MainThreadActions* queue = MainThreadActions::Instance();
    std::vector<int> log;
    MainThreadActions::UpdateMainQueue(6);  // empty queue: nothing to do
    for (int tag = 0; tag < 7; ++tag) ASSERT_TRUE(queue->FireAndForgetRequest(new LoggingAction(&log, tag)));

    MainThreadActions::UpdateMainQueue(0);
    EXPECT_TRUE(log.empty());
    MainThreadActions::UpdateMainQueue(6);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    MainThreadActions::UpdateMainQueue(6);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(queue->GetNumPendingActions(), 0);
    EXPECT_EQ(queue->GetNumCompletedActions(), 7);
}

TEST_F(MainThreadActionsTest, NotReadyActionHoldsBackTheMainQueue) {
    MainThreadActions* queue = MainThreadActions::Instance();
    std::vector<int> log;
    Ptr<SwitchCondition> ready(new SwitchCondition);
    Ptr<MTQueuedAction> first(new LoggingAction(&log, 1));
    first->AttachExecutionCondition(ready);
    queue->FireAndForgetRequest(first.get());
    queue->FireAndForgetRequest(new LoggingAction(&log, 2));
    const int firstID = first->GetID();

    MainThreadActions::UpdateMainQueue(6);
    MainThreadActions::UpdateMainQueue(6);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(first->GetID(), firstID);
    EXPECT_EQ(queue->GetNumPendingActions(), 2);

    ready->mbOn = true;
    MainThreadActions::UpdateMainQueue(6);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadActionsTest, NotReadyActionMovesToTheBackOfTheConditionalQueue) {
    std::vector<int> log;
    Ptr<SwitchCondition> ready(new SwitchCondition);
    Ptr<MTQueuedAction> waiting(new LoggingAction(&log, 1));
    // On the main thread with a false condition the action is queued, not run.
    ASSERT_TRUE(MainThreadActions::AddFireAndForgetActionWithCondition(waiting, ready));
    ASSERT_TRUE(
        MainThreadActions::ConditionalQueueInstance()->FireAndForgetRequest(new LoggingAction(&log, 2)));
    ASSERT_TRUE(
        MainThreadActions::ConditionalQueueInstance()->FireAndForgetRequest(new LoggingAction(&log, 3)));
    const int firstID = waiting->GetID();

    // The call ends at the action that is not ready, even though ready ones follow.
    MainThreadActions::UpdateConditionalQueue(6);
    EXPECT_TRUE(log.empty());
    EXPECT_GT(waiting->GetID(), firstID);
    // Now the others come first; the not-ready one goes to the back again.
    MainThreadActions::UpdateConditionalQueue(6);
    EXPECT_EQ(log, (std::vector<int>{2, 3}));
    ready->mbOn = true;
    MainThreadActions::UpdateConditionalQueue(6);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
}

TEST_F(MainThreadActionsTest, FireAndForgetRunsAtOnceOnTheMainThreadAndQueuesFromAWorker) {
    std::vector<int> log;
    Ptr<MTQueuedAction> now(new LoggingAction(&log, 1));
    ASSERT_TRUE(MainThreadActions::AddFireAndForgetActionWithNoCondition(now));
    EXPECT_TRUE(now->IsDone());
    EXPECT_EQ(now->GetID(), MTQueuedAction::kNoTicket);
    EXPECT_EQ(MainThreadActions::Instance()->GetNumCompletedActions(), 0);

    Ptr<MTQueuedAction> later(new LoggingAction(&log, 2));
    std::thread worker([&] { MainThreadActions::AddFireAndForgetActionWithNoCondition(later); });
    worker.join();
    EXPECT_FALSE(later->IsDone());
    EXPECT_EQ(MainThreadActions::ConditionalQueueInstance()->GetNumPendingActions(), 1);
    MainThreadActions::UpdateConditionalQueue(6);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(MainThreadActions::Instance()->GetNumCompletedActions(), 1);
}

TEST_F(MainThreadActionsTest, The65thCompletionEvictsTheOldestTicket) {
    MainThreadActions* queue = MainThreadActions::Instance();
    std::vector<int> ids;
    for (int i = 0; i < MainThreadActions::kMaxCompletedActions + 1; ++i) {
        Ptr<MTQueuedAction> action(new AnswerAction(i));
        queue->FireAndForgetRequest(action.get());
        ids.push_back(action->GetID());
    }
    MainThreadActions::EnsureAllExistingActionsAreComplete();  // on the main thread: drains 64
    MainThreadActions::UpdateMainQueue(6);
    ASSERT_EQ(queue->GetNumPendingActions(), 0);
    EXPECT_EQ(queue->GetNumCompletedActions(), MainThreadActions::kMaxCompletedActions);

    eTicketStatus status;
    void* results = nullptr;
    EXPECT_EQ(queue->EvaluateTicketStatus(ids[0], &status, &results), nullptr);
    EXPECT_EQ(status, eTicketNotFound);
    EXPECT_EQ(results, nullptr);

    Ptr<MTQueuedAction> holder;
    void* second = RetrieveResultFromTicket(holder, ids[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*static_cast<int*>(second), 10);
    EXPECT_NE(queue->EvaluateTicketStatus(ids.back(), &status, &results), nullptr);
    EXPECT_EQ(status, eTicketDone);
    EXPECT_EQ(*static_cast<int*>(results), 640);
}

TEST_F(MainThreadActionsTest, RequestOnTheMainThreadRunsAtOnce) {
    Ptr<AnswerAction> action(new AnswerAction(4));
    const int ticket = MTADealWithRequest(action.get());
    EXPECT_NE(ticket, MTQueuedAction::kNoTicket);
    EXPECT_TRUE(action->IsDone());
    EXPECT_EQ(action->mAnswer, 40);
    Ptr<MTQueuedAction> holder;
    EXPECT_EQ(RetrieveResultFromTicket(holder, ticket), &action->mAnswer);
}

TEST_F(MainThreadActionsTest, SeveralBlockedWorkersAllReturnWhenTheMainLoopPumps) {
    constexpr int kWorkers = 8;
    std::atomic<int> returned{0};
    std::vector<int> tickets(kWorkers, MTQueuedAction::kNoTicket);
    std::vector<int> answers(kWorkers, 0);
    std::vector<char> ranOnMain(kWorkers, 0);  // not vector<bool>: each worker writes its own element
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            Ptr<AnswerAction> action(new AnswerAction(w));
            tickets[w] = MTADealWithRequest(action.get());
            answers[w] = action->mAnswer;
            ranOnMain[w] = action->mRanOnMainThread;
            returned.fetch_add(1);
        });
    }
    const bool allReturned = PumpUntil([&] { return returned.load() == kWorkers; });
    EXPECT_TRUE(allReturned);
    if (!allReturned) MainThreadActions::Shutdown();  // wakes any still blocked, so the joins end
    for (std::thread& worker : workers) worker.join();
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_NE(tickets[w], MTQueuedAction::kNoTicket) << w;
        EXPECT_EQ(answers[w], w * 10) << w;
        EXPECT_TRUE(ranOnMain[w]) << w;
    }
}

TEST_F(MainThreadActionsTest, CompletionWakesTheRequesterWhoseActionRan) {
    // The first requester's action is not ready, so the second requester's action runs first: only
    // the second requester may wake. Requests go to the conditional queue here, which lets a later
    // action overtake one that is not ready.
    MainThreadActions* queue = MainThreadActions::ConditionalQueueInstance();
    Ptr<SwitchCondition> firstReady(new SwitchCondition);
    Event returned[2];
    ShutdownJoinedWorkers workers;
    for (int w = 0; w < 2; ++w) {
        workers.threads.emplace_back([&, w] {
            Ptr<AnswerAction> action(new AnswerAction(w));
            if (w == 0) action->AttachExecutionCondition(firstReady);
            queue->DealWithRequest(action.get());
            returned[w].Signal();
        });
        ASSERT_TRUE(WaitForPending(queue, w + 1));
    }
    MainThreadActions::UpdateConditionalQueue(6);  // moves the first action behind the second
    ASSERT_TRUE(queue->ExecuteSingleUpdate());
    // A bound that only a lost wake-up reaches.
    EXPECT_TRUE(returned[1].TimedWait(60000));
    EXPECT_FALSE(returned[0].TryWait());

    firstReady->mbOn = true;
    ASSERT_TRUE(queue->ExecuteSingleUpdate());
    EXPECT_TRUE(returned[0].TimedWait(60000));
}

TEST_F(MainThreadActionsTest, RequesterReadsItsResultsAfterTheHistoryDroppedTheAction) {
    Event readNow;
    std::atomic<bool> requestReturned{false};
    int ticket = MTQueuedAction::kNoTicket;
    int answer = 0;
    std::thread worker([&] {
        Ptr<AnswerAction> action(new AnswerAction(7));
        ticket = MTADealWithRequest(action.get());
        requestReturned = true;
        readNow.Wait();
        answer = *static_cast<int*>(action->GetResults());
    });
    ASSERT_TRUE(PumpUntil([&] { return requestReturned.load(); }));
    // 64 newer completions push the requester's action out of the history.
    std::vector<int> log;
    for (int i = 0; i < MainThreadActions::kMaxCompletedActions; ++i)
        MainThreadActions::Instance()->FireAndForgetRequest(new LoggingAction(&log, i));
    MainThreadActions::EnsureAllExistingActionsAreComplete();
    Ptr<MTQueuedAction> holder;
    EXPECT_EQ(RetrieveResultFromTicket(holder, ticket), nullptr);
    readNow.Signal();
    worker.join();
    EXPECT_EQ(answer, 70);
}

TEST_F(MainThreadActionsTest, ShutdownWakesPendingRequestersWithFailure) {
    constexpr int kWorkers = 4;
    std::vector<int> tickets(kWorkers, 0);
    std::vector<Ptr<AnswerAction>> actions;
    for (int w = 0; w < kWorkers; ++w) actions.emplace_back(new AnswerAction(w));
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] { tickets[w] = MTADealWithRequest(actions[w].get()); });
    ASSERT_TRUE(WaitForPending(MainThreadActions::Instance(), kWorkers));

    MainThreadActions::Shutdown();
    for (std::thread& worker : workers) worker.join();
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(tickets[w], MTQueuedAction::kNoTicket) << w;
        EXPECT_FALSE(actions[w]->IsDone()) << w;
        EXPECT_TRUE(actions[w]->WasCancelled()) << w;
    }

    // Until the next Initialize nothing is queued that no main loop would run.
    int lateTicket = 0;
    std::thread late([&] {
        Ptr<AnswerAction> action(new AnswerAction(9));
        lateTicket = MTADealWithRequest(action.get());
    });
    late.join();
    EXPECT_EQ(lateTicket, MTQueuedAction::kNoTicket);
    EXPECT_FALSE(MainThreadActions::Instance()->FireAndForgetRequest(new EnsureSkip));
    EXPECT_EQ(MainThreadActions::Instance()->GetNumPendingActions(), 0);

    MainThreadActions::Initialize();
    EXPECT_TRUE(MainThreadActions::Instance()->FireAndForgetRequest(new EnsureSkip));
}

TEST_F(MainThreadActionsTest, WorkerDrainReturnsOnceEarlierActionsRan) {
    std::vector<int> log;
    MainThreadActions::Instance()->FireAndForgetRequest(new LoggingAction(&log, 1));
    MainThreadActions::Instance()->FireAndForgetRequest(new LoggingAction(&log, 2));
    std::atomic<bool> drained{false};
    bool ok = false;
    std::thread worker([&] {
        ok = MainThreadActions::EnsureAllExistingActionsAreComplete();
        drained = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return drained.load(); }));
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

// Stands in for the job scheduler: counts the slot hand-overs of blocking threads.
class CountingWaitHook : public MainThreadWaitHook {
public:
    void OnBlockingWaitBegin() override { ++mBegun; }
    void OnBlockingWaitEnd() override { ++mEnded; }
    std::atomic<int> mBegun{0};
    std::atomic<int> mEnded{0};
};

TEST_F(MainThreadActionsTest, BlockingRequestTellsTheInstalledWaitHook) {
    CountingWaitHook hook;
    MainThreadWaitHook::Install(&hook);
    Ptr<AnswerAction> direct(new AnswerAction(1));
    MTADealWithRequest(direct.get());  // main thread: no wait, no hand-over
    EXPECT_EQ(hook.mBegun.load(), 0);

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        Ptr<AnswerAction> action(new AnswerAction(2));
        MTADealWithRequest(action.get());
        returned = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    MainThreadWaitHook::Install(nullptr);
    EXPECT_EQ(hook.mBegun.load(), 1);
    EXPECT_EQ(hook.mEnded.load(), 1);
}

}  // namespace

namespace {

TEST_F(MainThreadActionsTest, HandleStaysBusyUntilEveryDeclarationIsUndone) {
    MainThreadActions* queue = MainThreadActions::ConditionalQueueInstance();
    int info = 0;  // stands for a handle object info
    const BusyHandleKey handle = &info;
    Ptr<MTQACondition> free = MainThreadActions::CreateHandleIsFreeCondition(handle);
    EXPECT_FALSE(queue->NotifyHandleFree(handle));  // never declared: nothing happens
    queue->NotifyHandleBusy(handle);
    queue->NotifyHandleBusy(handle);
    EXPECT_FALSE(free->IsTrue());
    EXPECT_TRUE(queue->NotifyHandleFree(handle));
    EXPECT_TRUE(queue->HandleIsBusy(handle));
    EXPECT_TRUE(queue->NotifyHandleFree(handle));
    EXPECT_FALSE(queue->HandleIsBusy(handle));
    EXPECT_TRUE(free->IsTrue());
}

TEST_F(MainThreadActionsTest, FreeingAHandleWakesItsWaiterAndShutdownTheRest) {
    MainThreadActions* queue = MainThreadActions::ConditionalQueueInstance();
    int infos[2] = {};
    queue->NotifyHandleBusy(&infos[0]);
    queue->NotifyHandleBusy(&infos[1]);
    bool results[2] = {false, true};
    Event returned[2];
    ShutdownJoinedWorkers workers;
    for (int w = 0; w < 2; ++w) {
        workers.threads.emplace_back([&, w] {
            results[w] = queue->WaitUntilHandleIsFree(&infos[w]);
            returned[w].Signal();
        });
    }
    queue->NotifyHandleFree(&infos[0]);
    EXPECT_TRUE(returned[0].TimedWait(60000));  // a bound that only a lost wake-up reaches
    EXPECT_FALSE(returned[1].TryWait());
    MainThreadActions::Shutdown();
    EXPECT_TRUE(returned[1].TimedWait(60000));
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(results[1]);
    MainThreadActions::Initialize();
    queue->NotifyHandleFree(&infos[1]);
}

}  // namespace
