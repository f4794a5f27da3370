#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "run/indexrun.h"
#include "tree/foldertree.h"
#include "tree/shard.h"

namespace varnello {

class IndexError;

// What a run over a folder or a tree of folders is asked to do; the front
// ends fill it, the engine carries it out (runTree, verifyTree, planTree).
struct TreeRequest
{
    // settings.directory is the root folder: absolute, ending with '/'.
    IndexSettings settings;
    // options.outputDirectory: the output root (the tree mirrored under it),
    // absolute and ending with '/'; empty writes each folder's sheets beside
    // its pictures.
    RunOptions options;
    // Every folder under the root; otherwise the root alone.
    bool recursive = false;
    QStringList excludes;
    bool followLinks = false;
    std::optional<Shard> shard;
    // Keep NAME.manifest.jsonl beside each folder's sheets, and leave a
    // folder whose manifest vouches for its pictures, settings and sheets.
    bool manifest = false;
    // With manifest: remake every folder, vouched for or not.
    bool force = false;
};

enum class FolderOutcome {
    Made,
    UpToDate,
    Failed,
};

// One folder that will be made (or verified), with its pictures.
struct PlannedFolder
{
    TreeFolder folder;
    QStringList pictures;
    // Where its sheets and manifest go, ending with '/'.
    QString outputDirectory;
    // Why it will not be made (a followed link out of the tree without an
    // output root, an output folder that is one of the tree's own); empty
    // when it will.
    QString refusal;
};

// What --verify found in one folder.
struct FolderVerification
{
    QString relativePath; // empty for the root
    bool hasManifest = false;
    // Why the manifest could not be taken (a named pipe, too large, not
    // ours); empty when it was, or when there is none.
    QString manifestProblem;
    QStringList missing; // recorded, gone from the folder
    QStringList changed; // other bytes than recorded; each "name" or "name (why)"
    QStringList added;   // in the folder, not recorded
    QStringList sheets;  // sheets missing or changed since the manifest was written
    bool matches() const
    {
        return hasManifest && missing.isEmpty() && changed.isEmpty() && added.isEmpty() && sheets.isEmpty();
    }
};

// What a tree run tells its front end: every event of a folder's run (the
// RunObserver members, for the folder being made), and the tree's own.
class TreeObserver : public RunObserver
{
public:
    // After the walk: `folders` to make, holding `pictures` in all.
    virtual void treePlanned(qsizetype folders, qsizetype pictures) { (void)folders; (void)pictures; }
    // A folder the walk could not read; it counts as failed.
    virtual void folderUnreadable(const IndexError &error) { (void)error; }
    virtual void folderStarted(const PlannedFolder &folder) { (void)folder; }
    // `error` is set when the outcome is Failed: what ended the folder.
    virtual void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error)
    {
        (void)folder; (void)outcome; (void)error;
    }
    // A folder whose lock another run holds: this run waits for it.
    virtual void folderBusy(const PlannedFolder &folder) { (void)folder; }
    virtual void folderVerified(const FolderVerification &result) { (void)result; }
    // With options.html over a tree, after the last folder: the front page
    // is in `path`, or could not be written for `error` (counted as failed).
    virtual void treePageWritten(const QString &path) { (void)path; }
    virtual void treePageFailed(const IndexError &error) { (void)error; }
};

// The counts a run ends with.
struct TreeSummary
{
    qsizetype made = 0;
    qsizetype upToDate = 0;
    qsizetype failed = 0;
    qsizetype pictures = 0;       // drawn or passed over in the folders made
    qsizetype passedOver = 0;     // with keepGoing
    bool stopped = false;         // the observer or options.stop asked to stop
};

// The folders the request covers, walked and scanned, each with the
// pictures it holds and where its sheets go; folders the walk could not read
// are told to the observer (folderUnreadable). What --dry-run shows: the run
// makes exactly these. Throws IndexError when the output root overlaps the
// root in a way that would let one folder's sheets replace another's.
std::vector<PlannedFolder> planTree(const TreeRequest &request, TreeObserver &observer);

// With options.html and recursive, the front page (tree/treepage.h) is
// written at the top of the tree, or of the output root, once the last
// folder is done; a shard writes its part there and the page of every part
// written so far.
// Makes the sheets of every planned folder (each through runIndex), with a
// manifest when asked, in the order of the walk; without options.keepGoing
// it ends at the first folder that fails. Folder by folder: its output
// folder is opened without following links from the output root (or the
// root) and written through that open folder, under a lock that keeps a
// second run out of it until this one is done; a manifest stops vouching
// before the first sheet is replaced, and vouches again only once the last
// sheet and the manifest itself are complete. Throws IndexError only for
// what stops the whole run before any folder (an output root that cannot be
// made, an overlap).
TreeSummary runTree(const TreeRequest &request, TreeObserver &observer);

// Compares each folder's pictures and sheets with its manifest, reading the
// pictures again, by the formats and sheet name the manifest records; writes
// nothing. The observer hears of the walk's folders (treePlanned, with no
// picture count), each folder before it is read (folderStarted) and each
// result that concerns a manifest or pictures (folderVerified); a stop asked
// through options.stop or the observer ends it between folders. True when
// every folder matches (a folder without a manifest does not).
bool verifyTree(const TreeRequest &request, TreeObserver &observer);

// Called with each folder's path before its output folder is opened; tests
// set it to swap a link in between the walk and the writing.
extern void (*treeRunTestHook)(const QString &folderDirectory);

} // namespace varnello
