#pragma once

#include <optional>

#include "core/indexsettings.h"
#include "run/indexrun.h"
#include "run/sheetoptions.h"
#include "tree/shard.h"
#include "tree/treerun.h"

namespace varnello {

// What the command line alone asks of a tree run.
struct TreeRunSwitches
{
    bool followLinks = false;
    std::optional<Shard> shard;
    bool force = false;
};

// The tree run's request, made in one place for both front ends: the
// sheets' settings and run options, the tree's own options as the options
// hold them (sub-folders, leaving out, another folder for the sheets, a
// manifest), and the command line's switches. An empty `tree.output`
// keeps options.outputDirectory as it is.
TreeRequest treeRequestOf(const IndexSettings &settings, RunOptions options, const SheetOptions &tree,
                          const TreeRunSwitches &switches = {});

} // namespace varnello
