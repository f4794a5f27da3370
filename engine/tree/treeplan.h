#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "tree/treerun.h"

struct stat;

namespace varnello {

struct TreePageFolder;

// A folder as its file system knows it (device, inode): what tells one
// folder from another whatever their paths.
using Identity = std::pair<std::uint64_t, std::uint64_t>;

Identity identityOf(const struct stat &status);

// The folder's pictures that no --exclude leaves out.
QStringList includedPictures(const QStringList &paths, const TreeFolder &folder, const QStringList &excludes);

// Where the folder's sheets go, ending with '/': mirrored under the output
// root, or the folder itself without one.
QString outputDirectoryOf(const TreeRequest &request, const TreeFolder &folder);

// The walk (or the root alone), sharded; the folders it could not read are
// told to the observer and counted in `faults`, and added to `unreadable`
// as the front page shows them.
std::vector<TreeFolder> walkedFolders(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                      std::vector<TreePageFolder> *unreadable = nullptr);

// planTree, keeping in `treeFolders` (when given) every walked folder's
// identity, so that a run can refuse an output folder that is one of them.
std::vector<PlannedFolder> plan(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                std::set<Identity> *treeFolders, std::vector<TreePageFolder> *unreadable = nullptr);

} // namespace varnello
