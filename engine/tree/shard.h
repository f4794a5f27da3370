#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

namespace varnello {

// One of several disjoint parts of a tree's folders, so that a job array
// covers a tree once. A folder's part follows from its own relative path
// alone: adding or removing folders elsewhere moves no other folder.
struct Shard
{
    std::int32_t index = 1; // 1 to count
    std::int32_t count = 1;
};

// The most parts a tree is cut into: more would leave most parts without
// a folder, and the front page lists the parts not made yet.
inline constexpr std::int32_t maxShardCount = 100000;

// "K/N" with 1 <= K <= N <= maxShardCount; nothing for anything else.
std::optional<Shard> parseShard(const QString &text);

// What a refused --shard must be: "K/N with 1 <= K <= N, or auto", or,
// for a K/N over the bound, "K/N with N at most 100000".
QString shardMustBe(const QString &text);

// Whether the folder at `relativePath` (empty for the root) belongs to `shard`.
bool shardHolds(const Shard &shard, const QString &relativePath);

// The environment variable that gives the task count of a Kubernetes
// Indexed Job, which sets only the index.
inline constexpr char shardCountVariable[] = "VARNELLO_SHARD_COUNT";

// The shard of this task from a Slurm job array (SLURM_ARRAY_TASK_ID,
// _MIN, _COUNT and _STEP) or a Kubernetes Indexed Job (JOB_COMPLETION_INDEX
// with VARNELLO_SHARD_COUNT). `variable` gives a variable's value, empty when
// it is not set. Throws IndexError saying what is missing or wrong.
Shard shardFromEnvironment(const std::function<QString(const char *)> &variable);

} // namespace varnello
