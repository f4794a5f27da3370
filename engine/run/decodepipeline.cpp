/*
 * Worker threads claim picture indices in rising order, decode them outside the lock and park each
 * picture or exception in a map, from which take() removes it. The next index to take bounds how
 * far they run ahead, so taking a picture lets further decodes begin. Without threads, take()
 * decodes on the caller's thread. Stopping raises a flag the decodes are handed and wakes those
 * waiting on the memory budget.
 */
#include "run/decodepipeline.h"

#include <algorithm>

#include <unistd.h>

#include "core/indexerror.h"
#include "picture/picturereader.h"

namespace varnello {

std::int32_t decodeWorkerCount(std::int32_t jobs)
{
    if (jobs > 0)
        return jobs;
    return std::max(std::int32_t(std::thread::hardware_concurrency()), std::int32_t(1));
}

std::size_t runMemoryTotal()
{
    static const std::size_t total = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        // sysconf() returns -1 for a value it cannot tell; half is then 0 and decodeMemoryBudget
        // is the result.
        const std::size_t half = pages > 0 && pageSize > 0 ? std::size_t(pages) / 2 * std::size_t(pageSize) : 0;
        return std::max(half, decodeMemoryBudget);
    }();
    return total;
}

void DecodePipeline::Cancel::operator()() const
{
    pipeline->m_cancel = true;
    pipeline->m_budget->wakeWaiters();
}

DecodePipeline::DecodePipeline(const QStringList &files, std::int32_t thumbSize, std::int32_t workers,
                               const ThumbnailOptions &options, MemoryBudget *budget, std::stop_token stop,
                               std::int32_t ahead)
    : m_files(files), m_count(std::int32_t(files.size())), m_thumbSize(thumbSize), m_options(options),
      m_budget(budget ? budget : &m_ownBudget.emplace(runMemoryTotal())), m_onStop(std::move(stop), Cancel{this})
{
    // No more threads than pictures: 8 workers for 3 files make 3, and a single file is decoded in
    // take().
    const std::int32_t threads = std::min(decodeWorkerCount(workers), std::max(m_count, std::int32_t(1)));
    if (threads <= 1)
        return;
    m_capacity = std::max(2 * threads, ahead);
    m_threads.reserve(std::size_t(threads));
    try {
        for (std::int32_t i = 0; i < threads; ++i)
            m_threads.emplace_back(&DecodePipeline::work, this);
    } catch (...) {
        // Fewer threads than asked still work; none at all decodes in take().
        if (m_threads.empty())
            m_capacity = 0;
    }
}

DecodePipeline::~DecodePipeline()
{
    {
        // Under the mutex, so that a worker cannot test its wait condition before the change and
        // fall asleep after the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    Cancel{this}();
    m_workAvailable.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

SampledPicture DecodePipeline::decode(std::int32_t index) const
{
    return thumbnailOfFile(m_files.at(index), m_thumbSize, &m_cancel, m_options, m_budget);
}

void DecodePipeline::work()
{
    for (;;) {
        std::int32_t index;
        {
            std::unique_lock lock(m_mutex);
            m_workAvailable.wait(lock, [this] {
                // With a capacity of 8 and nothing taken, indices 0 to 7 may start; 8 waits until
                // take(0) moves m_nextToTake to 1.
                return m_stopping || m_nextToStart >= m_count || m_nextToStart < m_nextToTake + m_capacity;
            });
            if (m_stopping || m_nextToStart >= m_count)
                return;
            index = m_nextToStart++;
        }
        Result result;
        try {
            result.picture = decode(index);
        } catch (...) {
            result.error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done.emplace(index, std::move(result));
        }
        m_resultReady.notify_all();
    }
}

SampledPicture DecodePipeline::take(std::int32_t index)
{
    if (m_threads.empty())
        return decode(index);

    Result result;
    {
        std::unique_lock lock(m_mutex);
        // Later pictures may finish first, so the wait is for this very index; one already taken
        // would never come again.
        m_resultReady.wait(lock, [&] { return m_done.count(index) != 0; });
        auto found = m_done.find(index);
        result = std::move(found->second);
        m_done.erase(found);
        // Moved on for a failed picture too, before its error is rethrown, so that the workers'
        // window still advances.
        m_nextToTake = index + 1;
    }
    m_workAvailable.notify_all();
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(result.picture);
}

std::int32_t DecodePipeline::startedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nextToStart;
}

std::int32_t DecodePipeline::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return std::int32_t(m_done.size());
}

} // namespace varnello
