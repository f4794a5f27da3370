/*
 * Gathers the settings, the run options, the tree's own options and the switches into one request
 * by plain assignment, checking nothing on the way.
 */
#include "options/treerequest.h"

#include "files/imagefilelist.h"

namespace varnello {

TreeRequest treeRequestOf(const IndexSettings &settings, RunOptions options, const SheetOptions &tree,
                          const TreeRunSwitches &switches)
{
    TreeRequest request;
    request.settings = settings;
    if (!tree.output.isEmpty())
        options.outputDirectory = directoryFromFolderText(tree.output);
    // Moved last, since `options` must not be read after this line.
    request.options = std::move(options);
    request.recursive = tree.recursive;
    request.excludes = tree.excludes;
    request.manifest = tree.manifest;
    request.followLinks = switches.followLinks;
    request.shard = switches.shard;
    request.force = switches.force;
    return request;
}

} // namespace varnello
