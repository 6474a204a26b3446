// The pipeline's hand-over queue on its own: records come out in the order they went in, a
// timed pop gives up after its second with the wait's code, and closing wakes a waiting stage.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "LogCapture.h"
#include "nn/PatchQueue.h"
#include "util/ResultCode.h"

namespace {

using PLQ::NetPatchParam;
using PLQ::PatchQueue;

class PatchQueueTest : public ::testing::TestWithParam<PatchQueue::Post> {};

TEST_P(PatchQueueTest, KeepsTheOrderAndGivesTheSizeBeforeThePop) {
    PatchQueue queue(GetParam());
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    NetPatchParam records[3];
    for (NetPatchParam& r : records) {
        queue.Push(&r);
    }
    for (int i = 0; i < 3; ++i) {
        const PatchQueue::Taken taken = i % 2 == 0 ? queue.TimedPop() : queue.Pop();
        EXPECT_EQ(taken.wait, 0u);
        EXPECT_EQ(taken.size, 3 - i);
        EXPECT_EQ(taken.patch, &records[i]);
    }
}

// A pop on a queue some thread fills later waits for that push.
TEST_P(PatchQueueTest, PopWaitsForAPushFromAnotherThread) {
    PatchQueue queue(GetParam());
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    NetPatchParam record;
    auto taker = std::async(std::launch::async, [&queue] { return queue.TimedPop(); });
    queue.Push(&record);
    const PatchQueue::Taken taken = taker.get();
    EXPECT_EQ(taken.wait, 0u);
    EXPECT_EQ(taken.patch, &record);
}

INSTANTIATE_TEST_SUITE_P(Posts, PatchQueueTest,
                         ::testing::Values(PatchQueue::Post::UnderLock, PatchQueue::Post::AfterUnlock));

TEST(PatchQueue, TimedPopGivesUpAfterOneSecond) {
    PatchQueue queue(PatchQueue::Post::UnderLock);
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    vtest::LogCapture cap;
    const auto start = std::chrono::steady_clock::now();
    const PatchQueue::Taken taken = queue.TimedPop();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(taken.wait, PLQ::RC_Error);
    EXPECT_EQ(taken.patch, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_TRUE(cap.Has("sem_timedwait error, timeout:1000 ms, pthread will return, semvalue = 0", 6))
        << cap.Dump();
}

TEST(PatchQueue, CloseWakesAWaiterAndDropsWhatWaits) {
    PatchQueue queue(PatchQueue::Post::UnderLock);
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    auto waiter = std::async(std::launch::async, [&queue] { return queue.Pop(); });  // no time limit
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.Close(1);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const PatchQueue::Taken woken = waiter.get();
    EXPECT_EQ(woken.wait, 0u);
    EXPECT_EQ(woken.patch, nullptr);
    EXPECT_EQ(woken.size, 0);

    // Closed: a push is dropped and a pop takes nothing at once, without waiting its second.
    NetPatchParam record;
    queue.Push(&record);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.TimedPop().patch, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // Opened again, it hands records over as before.
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    queue.Push(&record);
    EXPECT_EQ(queue.TimedPop().patch, &record);
}

TEST(PatchQueue, CloseDropsTheQueuedRecords) {
    PatchQueue queue(PatchQueue::Post::AfterUnlock);
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    NetPatchParam dropped[2], later;
    queue.Push(&dropped[0]);
    queue.Push(&dropped[1]);
    queue.Close(0);
    ASSERT_EQ(queue.Open(false), PLQ::RC_OK);  // keeps what waits: nothing does
    queue.Push(&later);
    const PatchQueue::Taken taken = queue.TimedPop();
    EXPECT_EQ(taken.patch, &later);
    EXPECT_EQ(taken.size, 1);
}

// Opening again keeps the records when asked to (the idle queue) and drops them otherwise;
// either way the semaphore starts again at 0.
TEST(PatchQueue, OpenDiscardsOnlyWhenAsked) {
    PatchQueue queue(PatchQueue::Post::UnderLock);
    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    NetPatchParam kept, later;
    queue.Push(&kept);
    ASSERT_EQ(queue.Open(false), PLQ::RC_OK);
    queue.Push(&later);
    const PatchQueue::Taken first = queue.TimedPop();
    EXPECT_EQ(first.patch, &kept);
    EXPECT_EQ(first.size, 2);

    ASSERT_EQ(queue.Open(true), PLQ::RC_OK);
    queue.Push(&later);
    const PatchQueue::Taken only = queue.TimedPop();
    EXPECT_EQ(only.patch, &later);
    EXPECT_EQ(only.size, 1);
}

}  // namespace
