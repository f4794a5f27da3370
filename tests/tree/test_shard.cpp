/*
 * Checks how a tree of folders is cut into N numbered parts so that separate runs can share the
 * work. A part is a pair of index and count, with the index running from 1 to count. The pair
 * comes either from K/N text or from the variables a batch system sets, and a folder's path then
 * decides which part holds it. The parsing tests run through tables in which index 0 marks input
 * that must be refused.
 */
#include "tree/shard.h"

#include <map>

#include <gtest/gtest.h>

#include <QStringList>

#include "core/indexerror.h"

using namespace varnello;

TEST(Shard, ParsesKOfN)
{
    // 2147483647 still fits 32 bits, so that row is refused by the bound alone; the last row does
    // not fit even 64 bits.
    const struct {
        const char *text;
        std::int32_t index, count; // 0: refused
    } cases[] = {
        {"1/1", 1, 1}, {"3/8", 3, 8}, {"8/8", 8, 8},
        {"0/4", 0, 0}, {"5/4", 0, 0}, {"1/0", 0, 0}, {"-1/4", 0, 0},
        {"1", 0, 0}, {"1/2/3", 0, 0}, {"a/b", 0, 0}, {"", 0, 0},
        // At most the stated bound of parts.
        {"100000/100000", 100000, 100000}, {"1/100001", 0, 0}, {"1/2147483647", 0, 0},
        {"1/9223372036854775807", 0, 0}, {"1/99999999999999999999", 0, 0},
    };
    // The text depends on the rule broken: 1/100001 has K within N and only N too large, while 5/4
    // has K above N.
    EXPECT_EQ(shardMustBe(QStringLiteral("1/100001")), QStringLiteral("K/N with N at most 100000"));
    EXPECT_EQ(shardMustBe(QStringLiteral("5/4")), QStringLiteral("K/N with 1 <= K <= N, or auto"));
    for (const auto &c : cases) {
        const auto shard = parseShard(QString::fromUtf8(c.text));
        EXPECT_EQ(shard.has_value(), c.index > 0) << c.text;
        // EXPECT does not end the test, so an empty result must be kept from being dereferenced
        // here.
        if (shard) {
            EXPECT_EQ(shard->index, c.index) << c.text;
            EXPECT_EQ(shard->count, c.count) << c.text;
        }
    }
}

// Every folder falls in exactly one of the N parts, the parts are of
// comparable size, and a folder's part depends on its own path alone.
TEST(Shard, PartsCoverEveryFolderOnceWhateverElseIsInTheTree)
{
    // The empty path needs an owner too; with 20 x 20 events that makes 401 paths.
    QStringList paths{QString()};
    for (int year = 2000; year < 2020; ++year) {
        for (int event = 0; event < 20; ++event)
            paths << QStringLiteral("%1/event %2").arg(year).arg(event);
    }
    for (std::int32_t count : {1, 2, 3, 7}) {
        std::map<QString, int> owners;
        std::vector<int> sizes(std::size_t(count), 0);
        for (std::int32_t index = 1; index <= count; ++index) {
            for (const QString &path : paths) {
                if (shardHolds({index, count}, path)) {
                    ++owners[path];
                    ++sizes[std::size_t(index - 1)];
                }
            }
        }
        // A path that no part held is inserted here with 0, so a gap fails just as a double owner
        // does.
        for (const QString &path : paths)
            EXPECT_EQ(owners[path], 1) << path.toStdString() << " of " << count;
        // Each part must hold more than half an even share, rounded down: for 7 parts, 401 / 7 =
        // 57 and 57 / 2 = 28, so at least 29.
        for (int size : sizes)
            EXPECT_GT(size, int(paths.size()) / count / 2) << count;
    }
}

TEST(Shard, AutoReadsSlurmAndKubernetes)
{
    using Environment = std::map<std::string, QString>;
    // The accepted SLURM rows follow (ID - MIN) / STEP + 1, with a missing STEP counting as 1: (5
    // - 1) / 2 + 1 = 3. JOB_COMPLETION_INDEX counts from 0, so 2 becomes part 3.
    const struct {
        Environment environment;
        std::int32_t index, count; // 0: refused
    } cases[] = {
        {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 1, 4},
        {{{"SLURM_ARRAY_TASK_ID", "10"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "10"}}, 10, 10},
        {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "5"},
          {"SLURM_ARRAY_TASK_STEP", "2"}}, 3, 5},
        {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "2"}}, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "3"}}, 0, 0},
        {{{"JOB_COMPLETION_INDEX", "0"}, {"VARNELLO_SHARD_COUNT", "3"}}, 1, 3},
        {{{"JOB_COMPLETION_INDEX", "2"}, {"VARNELLO_SHARD_COUNT", "3"}}, 3, 3},
        {{{"JOB_COMPLETION_INDEX", "3"}, {"VARNELLO_SHARD_COUNT", "3"}}, 0, 0},
        {{{"JOB_COMPLETION_INDEX", "0"}}, 0, 0},
        {{}, 0, 0},
        // Extreme values are refused without overflow in the arithmetic.
        {{{"SLURM_ARRAY_TASK_ID", "9223372036854775807"}, {"SLURM_ARRAY_TASK_MIN", "-1"},
          {"SLURM_ARRAY_TASK_COUNT", "5"}}, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "-9223372036854775808"}, {"SLURM_ARRAY_TASK_MIN", "9223372036854775807"},
          {"SLURM_ARRAY_TASK_COUNT", "5"}}, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "9223372036854775807"}, {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_COUNT", "9223372036854775807"}, {"SLURM_ARRAY_TASK_STEP", "9223372036854775807"}}, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "4000000000"}, {"SLURM_ARRAY_TASK_MIN", "3999999990"},
          {"SLURM_ARRAY_TASK_COUNT", "20"}}, 11, 20},
        {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "100001"}}, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "1"},
          {"SLURM_ARRAY_TASK_STEP", "-9223372036854775808"}}, 0, 0},
        {{{"JOB_COMPLETION_INDEX", "9223372036854775807"}, {"VARNELLO_SHARD_COUNT", "9223372036854775807"}}, 0, 0},
        {{{"JOB_COMPLETION_INDEX", "-1"}, {"VARNELLO_SHARD_COUNT", "3"}}, 0, 0},
    };
    for (const auto &c : cases) {
        // Stands in for the process environment, which stays untouched; an unset name gives a null
        // string.
        const auto variable = [&](const char *name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? QString() : found->second;
        };
        std::string described;
        for (const auto &[name, value] : c.environment)
            described += name + '=' + value.toStdString() + ' ';
        if (c.index == 0) {
            // Refusal is an exception here, where parseShard returns an empty optional.
            EXPECT_THROW(shardFromEnvironment(variable), IndexError) << described;
            continue;
        }
        const Shard shard = shardFromEnvironment(variable);
        EXPECT_EQ(shard.index, c.index) << described;
        EXPECT_EQ(shard.count, c.count) << described;
    }
}
