// The bounded queue between the stages of a conversion: items come out in order and never
// more than its capacity wait; closing it wakes both ends at once and frees what it still held.
#include "stage_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using trelvane::conv::StageQueue;

namespace {

// Counts how many are alive, like a frame that must be freed exactly once.
struct Owned
{
    explicit Owned(std::atomic<int> &alive, int value)
        : alive(&alive)
        , value(value)
    {
        ++alive;
    }
    ~Owned() { --*alive; }
    std::atomic<int> *alive;
    int value;
};
using OwnedPtr = std::unique_ptr<Owned>;

TEST(StageQueueTest, ItemsPassInOrderAndTheQueueNeverHoldsMoreThanItsCapacity)
{
    std::atomic<int> alive { 0 };
    StageQueue<OwnedPtr> queue(4);
    constexpr int kItems = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i)
            ASSERT_TRUE(queue.Push(std::make_unique<Owned>(alive, i)));
    });
    for (int i = 0; i < kItems; ++i) {
        std::optional<OwnedPtr> item = queue.Pop();
        ASSERT_TRUE(item && *item);
        EXPECT_EQ((*item)->value, i);
        // Queued (at most 4), this one, and the one the producer is making.
        EXPECT_LE(alive.load(), 6);
    }
    producer.join();
    EXPECT_EQ(alive.load(), 0);
}

TEST(StageQueueTest, CloseWakesABlockedProducerAndFreesWhatWasQueued)
{
    std::atomic<int> alive { 0 };
    StageQueue<OwnedPtr> queue(2);
    ASSERT_TRUE(queue.Push(std::make_unique<Owned>(alive, 0)));
    ASSERT_TRUE(queue.Push(std::make_unique<Owned>(alive, 1)));
    std::atomic<bool> pushed { true };
    std::thread producer([&] { pushed = queue.Push(std::make_unique<Owned>(alive, 2)); }); // full
    queue.Close();
    producer.join(); // returns only because the close woke it
    EXPECT_FALSE(pushed.load()) << "a push into a closed queue is refused";
    EXPECT_EQ(alive.load(), 0) << "the queued items and the refused one are freed";
    EXPECT_TRUE(queue.Closed());
    EXPECT_FALSE(queue.Pop().has_value());
    EXPECT_FALSE(queue.Push(std::make_unique<Owned>(alive, 3)));
    EXPECT_EQ(alive.load(), 0);
}

TEST(StageQueueTest, CloseWakesAWaitingConsumer)
{
    StageQueue<int> queue(4);
    std::atomic<bool> got { true };
    std::thread consumer([&] { got = queue.Pop().has_value(); }); // empty: waits
    queue.Close();
    consumer.join(); // returns only because the close woke it
    EXPECT_FALSE(got.load());
}

TEST(StageQueueTest, DestroyingTheQueueFreesWhatItHeld)
{
    std::atomic<int> alive { 0 };
    {
        StageQueue<OwnedPtr> queue(3);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(queue.Push(std::make_unique<Owned>(alive, i)));
        EXPECT_EQ(alive.load(), 3);
    }
    EXPECT_EQ(alive.load(), 0);
}

} // namespace
