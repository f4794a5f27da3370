#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "tree/shard.h"

namespace varnello {

struct IndexSettings;
struct RunOptions;

// The front page of a tree run with RunOptions::html: one line per folder
// made, with its picture count, its first sheet small and a link to the
// folder's own page. Each run writes it anew from the folders it planned,
// so that removed folders leave it and failed ones are marked.

struct TreePageFolder
{
    QString relativePath; // empty for the top folder
    qsizetype pictures = 0;
    enum class State { Made, UpToDate, Failed, NotMade } state = State::NotMade;
    QString error; // with Failed
};

// A sharded run's part, beside the front page: "index.part-2-of-8.jsonl".
QString treePartFileName(const Shard &shard);

QByteArray treePartText(const Shard &shard, const std::vector<TreePageFolder> &folders);

// The folders of the part at `path`; nothing when there is none, or when
// what stands there is not one of ours.
std::optional<std::vector<TreePageFolder>> readTreePart(const QString &path);

// The parts of a tree cut into `count` found in the open folder `folder`,
// by one listing of it: the cost follows the parts there are, not `count`.
struct TreeParts
{
    // Of every part found, in the parts' order.
    std::vector<TreePageFolder> folders;
    // The first parts not there yet, at most shownMissingParts of them,
    // and how many more are missing.
    std::vector<std::int32_t> missing;
    std::int32_t moreMissing = 0;
};
inline constexpr std::int32_t shownMissingParts = 20;
TreeParts readTreeParts(int folder, std::int32_t count);

// The page: `title` the top folder's name, `folders` in any order (shown
// by path), `missingParts` the shards whose part is not there yet, and
// `moreMissing` those not listed.
QByteArray treePageText(const QString &title, std::vector<TreePageFolder> folders, const IndexSettings &settings,
                        const RunOptions &options, const std::vector<std::int32_t> &missingParts,
                        std::int32_t moreMissing = 0);

} // namespace varnello
