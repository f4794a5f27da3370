#include "core/memorybudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace varnello;

// However many decodes ask at once, what they hold together stays within
// the total, and each is served.
TEST(MemoryBudget, HeldTogetherNeverPassesTheTotal)
{
    MemoryBudget budget(100);
    std::atomic<std::size_t> held = 0;
    std::atomic<std::size_t> most = 0;
    std::atomic<int> served = 0;
    std::vector<std::thread> decodes;
    for (int t = 0; t < 8; ++t) {
        decodes.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::size_t bytes = std::size_t(20 + (t * 7 + i) % 45);
                MemoryReservation reservation(&budget, nullptr);
                ASSERT_TRUE(reservation.hold(bytes));
                const std::size_t now = held += bytes;
                std::size_t seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                held -= bytes;
                ++served;
            }
        });
    }
    for (std::thread &decode : decodes)
        decode.join();
    EXPECT_EQ(served, 8 * 500);
    EXPECT_LE(most, 100u);
    EXPECT_LE(budget.peak(), 100u);
    EXPECT_GE(budget.peak(), 64u);
}

// A decode larger than the whole budget still runs, alone; holding nothing
// never waits.
TEST(MemoryBudget, OneDecodeAloneAlwaysFits)
{
    MemoryBudget budget(100);
    {
        MemoryReservation big(&budget, nullptr);
        EXPECT_TRUE(big.hold(1000));
        EXPECT_TRUE(big.hold(5));
        MemoryReservation none(&budget, nullptr);
        EXPECT_TRUE(none.hold(0));
    }
    EXPECT_EQ(budget.peak(), 100u);
    MemoryReservation after(&budget, nullptr);
    EXPECT_TRUE(after.hold(100));
    MemoryReservation unshared(nullptr, nullptr);
    EXPECT_TRUE(unshared.hold(std::size_t(1) << 40));
}

// A decode waiting for memory that others hold ends when cancelled, holding
// nothing. (Should the cancel not reach it, the test's time limit fails it.)
TEST(MemoryBudget, CancelEndsTheWait)
{
    MemoryBudget budget(100);
    MemoryReservation other(&budget, nullptr);
    ASSERT_TRUE(other.hold(100));
    std::atomic<bool> cancel = false;
    std::atomic<bool> result = true;
    std::thread waiting([&] {
        MemoryReservation reservation(&budget, &cancel);
        result = reservation.hold(10);
    });
    cancel = true;
    budget.wakeWaiters();
    waiting.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(budget.peak(), 100u);
}
