#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

namespace varnello {

// What a walk over a tree of folders leaves out and follows.
struct TreeWalkOptions
{
    // Globs matched against a folder's or file's path relative to the root
    // (see excludedByGlobs).
    QStringList excludes;
    // Symbolic links to folders are entered only when asked; a folder is
    // never entered twice either way.
    bool followLinks = false;
    // A folder not to enter (the output tree when it lies inside the root);
    // empty for none, and the root itself is always entered.
    QString skippedDirectory;
};

// One folder of the tree.
struct TreeFolder
{
    // From the root, separated by '/'; empty for the root itself.
    QString relativePath;
    // Absolute, ending with the separator.
    QString directory;
    // Reached through a link to a folder that lies outside the root.
    bool outsideRoot = false;
    // The folder the walk found (st_dev, st_ino): a folder opened later
    // must be this one, not another swapped in at its path.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A folder the walk could not read.
struct TreeFault
{
    QString directory;
    QString message;
};

// Whether `relativePath` matches one of `globs` (fnmatch(3), '*' crossing
// '/'). A glob without '/' matches the last part alone too, so "raw" leaves
// out every folder named raw wherever it stands.
bool excludedByGlobs(const QStringList &globs, const QString &relativePath);

// The folders under a root, found depth first, the root first, and names in
// each folder in the order of their bytes, so that every run and every
// machine sees the same order. Hidden folders (names beginning with ".")
// are passed over, as the folder scan passes over hidden files.
class FolderTree
{
public:
    // `root` is absolute and ends with the separator. Never throws for a
    // folder it cannot read: those are in faults().
    void walk(const QString &root, const TreeWalkOptions &options);

    const std::vector<TreeFolder> &folders() const { return m_folders; }
    const std::vector<TreeFault> &faults() const { return m_faults; }

private:
    std::vector<TreeFolder> m_folders;
    std::vector<TreeFault> m_faults;
};

} // namespace varnello
