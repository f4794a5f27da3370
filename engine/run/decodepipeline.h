#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <QStringList>

#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "picture/thumbnailer.h"

namespace varnello {

// Decodes the pictures of a run ahead of the drawing, on worker threads, and
// hands them over in list order. A bounded number of decoded pictures (by
// default twice the workers) wait at any time, so memory does not grow with
// the folder. A
// picture's failure is kept with it and thrown when that picture is taken.
// The decodes in flight share one memory budget. Destroying the pipeline
// stops the workers (no new picture starts, the current ones are abandoned)
// and joins them.
class DecodePipeline
{
public:
    // `workers` 1 decodes on the calling thread, in take(); 0 means one per
    // core. The decodes share `budget`, or without one a budget of
    // runMemoryTotal(). A stop requested through `stop` abandons every
    // decode, the current ones wherever they wait; what take() then
    // returns or throws is meaningless. At most `ahead` decoded pictures
    // wait (0: twice the workers, and never fewer).
    DecodePipeline(const QStringList &files, std::int32_t thumbSize, std::int32_t workers,
                   const ThumbnailOptions &options = {}, MemoryBudget *budget = nullptr,
                   std::stop_token stop = {}, std::int32_t ahead = 0);
    ~DecodePipeline();
    DecodePipeline(const DecodePipeline &) = delete;
    DecodePipeline &operator=(const DecodePipeline &) = delete;

    // Picture `index`, each taken once, in rising order; throws its error.
    SampledPicture take(std::int32_t index);

    std::int32_t workerCount() const { return std::int32_t(m_threads.size()); }
    // Most decoded pictures that wait to be taken; 0 without workers.
    std::int32_t capacity() const { return m_capacity; }
    // Pictures whose decode has begun, and decoded ones waiting to be taken.
    std::int32_t startedCount() const;
    std::int32_t waitingCount() const;

private:
    struct Result
    {
        SampledPicture picture;
        std::exception_ptr error;
    };

    // Raises the decodes' cancel flag and wakes those waiting for memory.
    struct Cancel
    {
        DecodePipeline *pipeline;
        void operator()() const;
    };

    void work();
    SampledPicture decode(std::int32_t index) const;

    const QStringList m_files;
    const std::int32_t m_count;
    const std::int32_t m_thumbSize;
    const ThumbnailOptions m_options;
    std::int32_t m_capacity = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_resultReady;
    std::int32_t m_nextToStart = 0; // guarded by m_mutex
    std::int32_t m_nextToTake = 0;  // guarded by m_mutex
    std::map<std::int32_t, Result> m_done; // guarded by m_mutex
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_cancel = false;
    std::optional<MemoryBudget> m_ownBudget;
    MemoryBudget *m_budget;
    std::vector<std::thread> m_threads;
    // Last: a stop already requested cancels at once, once all else is set.
    std::stop_callback<Cancel> m_onStop;
};

// What the decodes of a run share when nobody says otherwise: half the
// machine's physical memory, read once, and no less than one decode may
// take (decodeMemoryBudget).
std::size_t runMemoryTotal();

// The number of decode workers `jobs` asks for: 0 means one per core.
std::int32_t decodeWorkerCount(std::int32_t jobs);

} // namespace varnello
