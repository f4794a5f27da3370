#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace varnello {

// Memory the decodes of a run share. Each decode holds what it may need at
// most before it allocates; one that does not fit waits, in turn, until
// others give theirs back, so the sum of the decodes in flight stays within
// the total however many run at once.
class MemoryBudget
{
public:
    explicit MemoryBudget(std::size_t total) : m_total(total) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    std::size_t total() const { return m_total; }

    // Holds `bytes` (no more than the total, so that one decode alone always
    // fits) once they are free and every earlier request has been served.
    // Returns what it holds, or 0 (holding nothing) when `cancel` was raised
    // first; whoever raises it calls wakeWaiters().
    std::size_t reserve(std::size_t bytes, const std::atomic<bool> *cancel);
    void release(std::size_t bytes);
    // Makes waiting requests look at their cancel flags again.
    void wakeWaiters();

    // The most bytes held at once so far.
    std::size_t peak() const;

private:
    const std::size_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held = 0;        // guarded by m_mutex
    std::size_t m_peak = 0;        // guarded by m_mutex
    std::uint64_t m_nextTicket = 0; // guarded by m_mutex
    std::deque<std::uint64_t> m_waiting; // guarded by m_mutex
};

// One decode's hold on a budget, given back when it ends. Without a budget
// it holds nothing and never waits.
class MemoryReservation
{
public:
    MemoryReservation(MemoryBudget *budget, const std::atomic<bool> *cancel)
        : m_budget(budget), m_cancel(cancel)
    {
    }
    ~MemoryReservation();
    MemoryReservation(const MemoryReservation &) = delete;
    MemoryReservation &operator=(const MemoryReservation &) = delete;

    // Holds `bytes` more, waiting for them as MemoryBudget::reserve() does.
    // False when the decode was cancelled while it waited.
    bool hold(std::size_t bytes);

private:
    MemoryBudget *m_budget;
    const std::atomic<bool> *m_cancel;
    std::size_t m_held = 0;
};

} // namespace varnello
