#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "jobs/Job.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobPriorityKey.h"
#include "jobs/StaticJob.h"

namespace {

// A heap job that records its destruction and carries an output object.
class TestJob : public Job {
public:
    explicit TestJob(int* destroyed, uint32_t flags = 0, JobPriorityKey key = {})
        : Job(1, key, flags), mpDestroyed(destroyed) {}
    ~TestJob() override {
        if (mpDestroyed) ++*mpDestroyed;
    }
    Job* PerformOperation(JobThread*) override { return nullptr; }
    void* GetOutput() override { return &mOutput; }

    int mOutput = 7;
    int* mpDestroyed;
};

// Finishes a job the way its completion does: result, status, then the scheduler's hold goes.
void Finish(Job* job, JobResult result) {
    EXPECT_EQ(job->_MarkFinished(result), nullptr);
    job->_ReleaseSchedulerHold();
}

JobHandleBase NewJob(int* destroyed, Job** out = nullptr) {
    Job* job = new TestJob(destroyed);
    if (out) *out = job;
    return JobHandleBase::Adopt(job);
}

}  // namespace

TEST(JobHandle, DefaultHandleIsAFinishedSuccessWithNoJob) {
    JobHandleBase handle;
    EXPECT_EQ(handle.GetWord(), 1u);
    EXPECT_EQ(handle.GetJobCount(), 0u);
    EXPECT_TRUE(JobHandleBase::IsFinished(handle));
    EXPECT_EQ(JobHandleBase::GetResult(handle), eJobResult_Success);
    EXPECT_EQ(JobHandleBase::_GetOutput(handle), nullptr);
}

TEST(JobHandle, CombiningNoJobsGivesWordZero) {
    JobHandleBase empties[2];
    EXPECT_EQ(JobHandleBase::CombineHandles(nullptr, 0).GetWord(), 0u);
    EXPECT_EQ(JobHandleBase::CombineHandles(empties, 2).GetWord(), 0u);
    EXPECT_TRUE(JobHandleBase::IsFinished(JobHandleBase::CombineHandles(empties, 2)));
}

TEST(JobHandle, CombiningOneJobAmongEmptiesGivesAPlainHandle) {
    int destroyed = 0;
    Job* job = nullptr;
    JobHandleBase handles[3];
    handles[1] = NewJob(&destroyed, &job);
    JobHandleBase combined = JobHandleBase::CombineHandles(handles, 3);
    EXPECT_EQ(combined.GetWord(), reinterpret_cast<uintptr_t>(job));
    EXPECT_EQ(job->mRefCount.load(), Job::kInitialRefCount + 1);
    EXPECT_EQ(JobHandleBase::_GetOutput(combined), &static_cast<TestJob*>(job)->mOutput);
    Finish(job, eJobResult_Success);
    handles[1].Reset();
    EXPECT_EQ(destroyed, 0);
    combined.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(JobHandle, CombiningThreeAndOneGivesFourInOrderAndOutlivesItsParts) {
    int destroyed = 0;
    Job* jobs[4];
    JobHandleBase three[3] = {NewJob(&destroyed, &jobs[0]), NewJob(&destroyed, &jobs[1]),
                              NewJob(&destroyed, &jobs[2])};
    JobHandleBase parts[2] = {JobHandleBase::CombineHandles(three, 3), NewJob(&destroyed, &jobs[3])};
    ASSERT_EQ(parts[0].GetWord() & JobHandleBase::kTagMask, JobHandleBase::kArrayTag);

    JobHandleBase combined = JobHandleBase::CombineHandles(parts, 2);
    EXPECT_EQ(combined.GetWord() & JobHandleBase::kTagMask, JobHandleBase::kArrayTag);
    ASSERT_EQ(combined.GetJobCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(combined.GetJob(i), jobs[i]) << i;
    EXPECT_EQ(combined.GetJob(4), nullptr);
    EXPECT_EQ(JobHandleBase::_GetOutput(combined), nullptr);  // every job has an output, still null

    for (Job* job : jobs) Finish(job, eJobResult_Success);
    for (JobHandleBase& handle : three) handle.Reset();
    for (JobHandleBase& handle : parts) handle.Reset();
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(JobHandleBase::IsFinished(combined));
    JobHandleBase copy = combined;
    combined.Reset();
    EXPECT_EQ(destroyed, 0);
    copy.Reset();
    EXPECT_EQ(destroyed, 4);
}

TEST(JobHandle, ResultOfACombinationIsItsWorstPart) {
    struct Case {
        std::vector<JobResult> results;
        JobResult expected;
    };
    const Case cases[] = {
        {{}, eJobResult_Success},
        {{eJobResult_Success, eJobResult_Success}, eJobResult_Success},
        {{eJobResult_Success, eJobResult_Failed, eJobResult_NotRun}, eJobResult_Failed},
        {{eJobResult_OutOfMemory, eJobResult_NotRun}, eJobResult_OutOfMemory},
        {{eJobResult_NotRun, eJobResult_Success}, eJobResult_NotRun},
    };
    for (const Case& c : cases) {
        int destroyed = 0;
        std::vector<JobHandleBase> handles;
        for (JobResult r : c.results) {
            Job* job = nullptr;
            handles.push_back(NewJob(&destroyed, &job));
            Finish(job, r);
        }
        JobHandleBase combined = JobHandleBase::CombineHandles(handles.data(), handles.size());
        EXPECT_EQ(JobHandleBase::GetResult(combined), c.expected) << c.results.size();
        EXPECT_TRUE(JobHandleBase::IsFinished(combined));
    }
}

TEST(JobHandle, UnfinishedJobKeepsTheCombinationPendingAndReadsAsSuccess) {
    int destroyed = 0;
    Job* pending = nullptr;
    JobHandleBase handles[2] = {JobHandleBase::_GetStaticHandle(eJobResult_Success),
                                NewJob(&destroyed, &pending)};
    JobHandleBase combined = JobHandleBase::CombineHandles(handles, 2);
    EXPECT_FALSE(JobHandleBase::IsFinished(combined));
    EXPECT_EQ(JobHandleBase::GetResult(combined), eJobResult_Success);
    Finish(pending, eJobResult_Failed);
    EXPECT_TRUE(JobHandleBase::IsFinished(combined));
    EXPECT_EQ(JobHandleBase::GetResult(combined), eJobResult_Failed);
}

TEST(JobHandle, JobIsDeletedByTheLastOfHandleAndSchedulerHold) {
    for (bool handleFirst : {true, false}) {
        int destroyed = 0;
        Job* job = nullptr;
        JobHandleBase handle = NewJob(&destroyed, &job);
        JobHandleBase copy = handle;
        EXPECT_EQ(job->mRefCount.load(), Job::kInitialRefCount + 1);
        copy.Reset();
        if (handleFirst) {
            handle.Reset();
            EXPECT_EQ(destroyed, 0);
            Finish(job, eJobResult_Success);
        } else {
            Finish(job, eJobResult_Success);
            EXPECT_EQ(destroyed, 0);
            handle.Reset();
        }
        EXPECT_EQ(destroyed, 1) << handleFirst;
    }
}

TEST(JobHandle, JobsThatAreNotCountedAreLeftToTheirOwner) {
    int destroyed = 0;
    TestJob job(&destroyed, eJobFlag_NotRefCounted);
    {
        JobHandleBase handle(&job);
        JobHandleBase copy = handle;
        EXPECT_EQ(job.mRefCount.load(), Job::kInitialRefCount);
    }
    job._MarkFinished(eJobResult_Success);
    job._ReleaseSchedulerHold();
    EXPECT_EQ(destroyed, 0);
}

TEST(JobHandle, StaticHandlesArePreFinishedAndNeverFreed) {
    for (int r = 0; r <= 3; ++r) {
        JobResult result = static_cast<JobResult>(r);
        Job& job = StaticJob::Get(result);
        int32_t count = job.mRefCount.load();
        {
            std::vector<JobHandleBase> copies(100, JobHandleBase::_GetStaticHandle(result));
            JobHandle<int> failed = JobHandle<int>::GetFailedHandle(result);
            EXPECT_TRUE(JobHandleBase::IsFinished(failed));
            EXPECT_EQ(JobHandleBase::GetResult(failed), result);
            EXPECT_EQ(failed.GetOutput(), nullptr);
            EXPECT_EQ(failed.GetWord(), reinterpret_cast<uintptr_t>(&job));
        }
        EXPECT_EQ(job.mRefCount.load(), count);
        EXPECT_GE(count, Job::kInitialRefCount);
        EXPECT_EQ(job.mJobType, 1);
        EXPECT_EQ(job.PerformOperation(nullptr), nullptr);
    }
}

TEST(JobHandle, TypedHandleReadsItsJobsOutput) {
    int destroyed = 0;
    Job* job = nullptr;
    JobHandle<int> handle(NewJob(&destroyed, &job));
    ASSERT_NE(handle.GetOutput(), nullptr);
    EXPECT_EQ(*handle.GetOutput(), 7);
    Finish(job, eJobResult_Success);
}

TEST(JobPriorityKey, HigherPriorityThenSmallerTimeThenSmallerOrderRunsFirst) {
    struct Case {
        JobPriorityKey a, b;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        {{2, 9.0f, 9}, {1, 0.0f, 0}, true, false},  // priority decides, larger first
        {{-1, 0.0f, 0}, {0, 5.0f, 5}, false, true},
        {{1, 1.0f, 9}, {1, 2.0f, 0}, true, false},                           // then time, smaller first
        {{1, 1.0f, 2}, {1, 1.0f, 3}, true, false},                           // then order, smaller first
        {{1, 1.0f, 0x100000000ull}, {1, 1.0f, 0xFFFFFFFFull}, false, true},  // all 64 bits count
        {{1, 1.0f, 4}, {1, 1.0f, 4}, false, false},  // equal keys: neither strictly first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JobPriorityKey::RunsBefore(c.a, c.b), c.aFirst) << c.a.mPriority << " " << c.a.mOrder;
        EXPECT_EQ(JobPriorityKey::RunsBefore(c.b, c.a), c.bFirst) << c.a.mPriority << " " << c.a.mOrder;
        TestJob ja(nullptr, eJobFlag_NotRefCounted, c.a), jb(nullptr, eJobFlag_NotRefCounted, c.b);
        EXPECT_EQ(CompareJob()(&ja, &jb), c.aFirst);
    }
}

TEST(JobCompletion, RegisteringOnAFinishedJobCountsDownInsteadOfLinking) {
    TestJob pending(nullptr, eJobFlag_NotRefCounted), finished(nullptr, eJobFlag_NotRefCounted);
    finished._MarkFinished(eJobResult_Failed);
    JobCompletedOperation operation;
    operation.mPendingCount = 3;
    JobCompletedNode nodes[3];
    for (JobCompletedNode& node : nodes) node.mpOperation = &operation;
    EXPECT_TRUE(RegisterJobCompletedNode(pending, nodes[0]));
    EXPECT_FALSE(RegisterJobCompletedNode(finished, nodes[1]));
    EXPECT_TRUE(RegisterJobCompletedNode(pending, nodes[2]));
    EXPECT_EQ(operation.mPendingCount.load(), 2);

    JobCompletedNode* list = pending._MarkFinished(eJobResult_NotRun);
    EXPECT_EQ(list, &nodes[2]);  // most recently registered first
    EXPECT_EQ(list->mpNext, &nodes[0]);
    EXPECT_EQ(nodes[0].mpNext, nullptr);
    EXPECT_EQ(pending.GetResultValue(), eJobResult_NotRun);
    // Finishing twice changes nothing.
    EXPECT_EQ(pending._MarkFinished(eJobResult_Success), nullptr);
    EXPECT_EQ(pending.GetResultValue(), eJobResult_NotRun);
}

// Threads register on a job while another finishes it: every node is either in the list the finisher
// takes or counted down, never both and never lost; and handle copies across threads keep the counts.
TEST(JobCompletion, RegistrationRacingCompletionLosesNoNode) {
    constexpr int kThreads = 4;
    constexpr int kNodesPerThread = 200;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        int destroyed = 0;
        Job* job = nullptr;
        JobHandleBase handle = NewJob(&destroyed, &job);
        JobCompletedOperation operation;
        operation.mPendingCount = kThreads * kNodesPerThread;
        std::vector<JobCompletedNode> nodes(kThreads * kNodesPerThread);
        std::vector<char> linked(nodes.size(), 0);
        std::latch start(kThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kNodesPerThread; ++i) {
                    JobHandleBase copy = handle;  // reference traffic from several threads
                    size_t index = static_cast<size_t>(t) * kNodesPerThread + i;
                    nodes[index].mpOperation = &operation;
                    linked[index] = RegisterJobCompletedNode(*copy.GetJob(0), nodes[index]);
                }
            });
        }
        start.arrive_and_wait();
        JobCompletedNode* list = job->_MarkFinished(eJobResult_Success);
        for (std::thread& thread : threads) thread.join();
        int inList = 0;
        for (JobCompletedNode* node = list; node; node = node->mpNext) {
            ++inList;
            EXPECT_TRUE(linked[static_cast<size_t>(node - nodes.data())]);
        }
        int linkedCount = 0;
        for (char l : linked) linkedCount += l;
        EXPECT_EQ(inList, linkedCount);
        EXPECT_EQ(operation.mPendingCount.load(), linkedCount);
        EXPECT_EQ(job->mRefCount.load(), Job::kInitialRefCount);
        job->_ReleaseSchedulerHold();
        handle.Reset();
        EXPECT_EQ(destroyed, 1);
    }
}
