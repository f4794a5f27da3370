#include "core/memorybudget.h"

#include <algorithm>

namespace varnello {

namespace {

bool raised(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

std::size_t MemoryBudget::reserve(std::size_t bytes, const std::atomic<bool> *cancel)
{
    bytes = std::min(bytes, m_total);
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    // First come, first served: a large request is not passed over for ever
    // by small ones that keep fitting.
    m_changed.wait(lock, [&] {
        return raised(cancel) || (m_waiting.front() == ticket && m_held + bytes <= m_total);
    });
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    const bool granted = !raised(cancel);
    if (granted) {
        m_held += bytes;
        m_peak = std::max(m_peak, m_held);
    }
    lock.unlock();
    // The next in turn may fit too.
    m_changed.notify_all();
    return granted ? bytes : 0;
}

void MemoryBudget::release(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_held -= bytes;
    }
    m_changed.notify_all();
}

void MemoryBudget::wakeWaiters()
{
    // Taking the lock orders the flag before a waiter's next look at it.
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

std::size_t MemoryBudget::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

MemoryReservation::~MemoryReservation()
{
    if (m_budget && m_held > 0)
        m_budget->release(m_held);
}

bool MemoryReservation::hold(std::size_t bytes)
{
    // What this decode holds already counts towards its own share.
    if (m_budget)
        bytes = std::min(bytes, m_budget->total() - m_held);
    if (!m_budget || bytes == 0)
        return !raised(m_cancel);
    const std::size_t held = m_budget->reserve(bytes, m_cancel);
    m_held += held;
    return held > 0;
}

} // namespace varnello
