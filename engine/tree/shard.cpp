/*
 * Settles which part of a tree one task works on and which folders belong to that part. The part
 * comes either from K/N text or from the variables of a job array, and both ways end in an index
 * from 1 to count with count at most maxShardCount. shardHolds() relies on that range, since it
 * divides by count and compares with index - 1.
 */
#include "tree/shard.h"

#include <QCryptographicHash>
#include <QStringList>

#include "core/filename.h"
#include "core/indexerror.h"

namespace varnello {

namespace {

// Text that is no number, or one beyond 64 bits, gives nothing rather than 0. Base 10 is fixed so
// that "010" means ten and not an octal eight.
std::optional<std::int64_t> wholeNumber(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Positions count from 0 and shards from 1: position 2 of 5 becomes 3/5. The upper bound is tested
// first to get its own message, and after both tests the casts to 32 bits lose nothing.
Shard checkedShard(std::int64_t position, std::int64_t count, const QString &source)
{
    if (count > maxShardCount)
        throw IndexError(QStringLiteral("--shard auto: %1 make %2 tasks; at most %3 are taken")
                             .arg(source)
                             .arg(count)
                             .arg(maxShardCount));
    if (count < 1 || position < 0 || position >= count)
        throw IndexError(QStringLiteral("--shard auto: %1 do not make a task of the array").arg(source));
    return {std::int32_t(position + 1), std::int32_t(count)};
}

} // namespace

// "3/8" gives index 3 of 8; "3", "3/8/1", "0/8" and "9/8" give nothing.
std::optional<Shard> parseShard(const QString &text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    const auto index = wholeNumber(parts[0]);
    const auto count = wholeNumber(parts[1]);
    if (!index || !count || *count < 1 || *count > maxShardCount || *index < 1 || *index > *count)
        return std::nullopt;
    return Shard{std::int32_t(*index), std::int32_t(*count)};
}

// Parses the count again to tell an N over the bound from other mistakes: "1/200000" is told the
// limit, while a count too long for 64 bits gets the general wording.
QString shardMustBe(const QString &text)
{
    const QStringList parts = text.split(u'/');
    const auto count = parts.size() == 2 ? wholeNumber(parts[1]) : std::nullopt;
    if (count && *count > maxShardCount)
        return QStringLiteral("K/N with N at most %1").arg(maxShardCount);
    return QStringLiteral("K/N with 1 <= K <= N, or auto");
}

bool shardHolds(const Shard &shard, const QString &relativePath)
{
    // A cryptographic hash spreads neighbouring names evenly and is the same
    // on every machine and in every build.
    const QByteArray digest = QCryptographicHash::hash(encodeFileName(relativePath),
                                                       QCryptographicHash::Sha256);
    std::uint64_t value = 0;
    // Joins the first eight bytes with the highest first, so the value does not depend on the
    // machine's byte order. Without the cast to unsigned, a byte of 0x80 or more could be
    // sign-extended and overwrite the bits already gathered.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | std::uint8_t(digest[i]);
    // Remainders run from 0 to count - 1, so each folder falls to exactly one index: with count 4,
    // a value of 10 leaves 2 and belongs to index 3.
    return std::int64_t(value % std::uint64_t(shard.count)) == shard.index - 1;
}

Shard shardFromEnvironment(const std::function<QString(const char *)> &variable)
{
    // Slurm's variables are looked at first; when the task id is set, the job index is not
    // consulted.
    const QString slurmId = variable("SLURM_ARRAY_TASK_ID");
    if (!slurmId.isEmpty()) {
        const auto id = wholeNumber(slurmId);
        const auto min = wholeNumber(variable("SLURM_ARRAY_TASK_MIN"));
        const auto count = wholeNumber(variable("SLURM_ARRAY_TASK_COUNT"));
        const QString stepText = variable("SLURM_ARRAY_TASK_STEP");
        const auto step = stepText.isEmpty() ? std::optional<std::int64_t>(1) : wholeNumber(stepText);
        const QString source = QStringLiteral("SLURM_ARRAY_TASK_ID, _MIN, _COUNT and _STEP");
        // Task ids are never negative; with both at least 0 and the id not
        // below the first, their difference cannot overflow.
        if (!id || !min || !count || !step || *step < 1 || *min < 0 || *id < *min || (*id - *min) % *step != 0)
            throw IndexError(QStringLiteral("--shard auto: %1 do not make a task of the array").arg(source));
        // With ids 10, 13 and 16 (first 10, step 3, count 3), id 16 gives position 2 and so shard
        // 3/3.
        return checkedShard((*id - *min) / *step, *count, source);
    }
    const QString jobIndex = variable("JOB_COMPLETION_INDEX");
    if (!jobIndex.isEmpty()) {
        const QString countText = variable(shardCountVariable);
        if (countText.isEmpty())
            throw IndexError(QStringLiteral("--shard auto: JOB_COMPLETION_INDEX is set but not %1, "
                                            "the number of tasks")
                                 .arg(QLatin1String(shardCountVariable)));
        const auto index = wholeNumber(jobIndex);
        const auto count = wholeNumber(countText);
        const QString source = QStringLiteral("JOB_COMPLETION_INDEX and %1").arg(QLatin1String(shardCountVariable));
        if (!index || !count)
            throw IndexError(QStringLiteral("--shard auto: %1 do not make a task of the array").arg(source));
        // This index already counts from 0, so it serves as the position unchanged.
        return checkedShard(*index, *count, source);
    }
    throw IndexError(QStringLiteral("--shard auto: neither SLURM_ARRAY_TASK_ID nor "
                                    "JOB_COMPLETION_INDEX is set"));
}

} // namespace varnello
