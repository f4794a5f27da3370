/*
 * Tests the folder walk on small trees built in temporary folders. Most tests make the folders,
 * run FolderTree::walk with some options and compare the relative paths in order, so both the
 * choice of folders and their sequence are checked. Folders that cannot be read are looked up in
 * faults() instead.
 */
#include "tree/foldertree.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace varnello;

namespace {

// The folders a walk of `root` finds, by relative path ("." for the root).
QStringList walked(const QString &root, const TreeWalkOptions &options = {})
{
    FolderTree tree;
    // The walk is given its root with a slash at the end, as in the other tests here.
    tree.walk(root + u'/', options);
    QStringList paths;
    for (const TreeFolder &folder : tree.folders())
        paths << (folder.relativePath.isEmpty() ? QStringLiteral(".") : folder.relativePath);
    return paths;
}

// mkpath also creates the parents, so "a/x/deep" stands for three folders.
void makeFolders(const QTemporaryDir &root, const QStringList &paths)
{
    for (const QString &path : paths)
        ASSERT_TRUE(QDir(root.path()).mkpath(path));
}

} // namespace

TEST(FolderTree, WalksDepthFirstInByteOrderPassingOverHiddenFolders)
{
    QTemporaryDir root;
    makeFolders(root, {"b/y", "a/x/deep", "B", ".git/objects", "a/.cache"});
    QFile file(root.filePath("a/not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // In byte order "B" (0x42) comes before "a" (0x61), which a comparison that ignores case would
    // also give, but each folder's children follow it before its next sibling. The plain file and
    // the two hidden folders are absent.
    EXPECT_EQ(walked(root.path()), QStringList({".", "B", "a", "a/x", "a/x/deep", "b", "b/y"}));
}

TEST(FolderTree, ExcludesMatchThePathOrABareName)
{
    QTemporaryDir root;
    makeFolders(root, {"2024/raw/x", "2024/trip", "2025/raw", "raw", "misc/rawhide"});
    const struct {
        QStringList excludes;
        QStringList expected;
    } cases[] = {
        {{"raw"}, {".", "2024", "2024/trip", "2025", "misc", "misc/rawhide"}},
        {{"2024/raw"}, {".", "2024", "2024/trip", "2025", "2025/raw", "misc", "misc/rawhide", "raw"}},
        {{"*/raw*"}, {".", "2024", "2024/trip", "2025", "misc", "raw"}},
        {{"2024", "misc"}, {".", "2025", "2025/raw", "raw"}},
    };
    for (const auto &c : cases) {
        TreeWalkOptions options;
        options.excludes = c.excludes;
        EXPECT_EQ(walked(root.path(), options), c.expected) << c.excludes.join(u' ').toStdString();
    }
    // The same rule for files: the first glob has no slash and matches the name alone, while the
    // second would have to match from the start of the path.
    EXPECT_TRUE(excludedByGlobs({"*.tmp.jpg"}, "a/b/c.tmp.jpg"));
    EXPECT_FALSE(excludedByGlobs({"a/*.jpg"}, "b/a/c.jpg"));
}

// Links to folders are passed over unless followed; a followed loop, or a
// second way into the same folder, is entered once.
TEST(FolderTree, LinksAreFollowedOnlyWhenAskedAndNoFolderTwice)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    makeFolders(root, {"a/b", "c"});
    // A relative target is resolved from the folder that holds the link, so this one leads from
    // "a/b" back to "a".
    ASSERT_EQ(::symlink("..", root.filePath("a/b/up").toLocal8Bit()), 0);        // loop
    ASSERT_EQ(::symlink("../a", root.filePath("c/again").toLocal8Bit()), 0);      // already seen
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit(), root.filePath("c/z-out").toLocal8Bit()), 0);
    ASSERT_EQ(::symlink("missing", root.filePath("c/dangling").toLocal8Bit()), 0);

    EXPECT_EQ(walked(root.path()), QStringList({".", "a", "a/b", "c"}));

    TreeWalkOptions follow;
    follow.followLinks = true;
    FolderTree tree;
    tree.walk(root.path() + u'/', follow);
    QStringList paths;
    for (const TreeFolder &folder : tree.folders()) {
        paths << folder.relativePath;
        // Only the link into the other temporary folder leaves the root, and its entry is marked
        // so.
        EXPECT_EQ(folder.outsideRoot, folder.relativePath == "c/z-out") << folder.relativePath.toStdString();
    }
    EXPECT_EQ(paths, QStringList({"", "a", "a/b", "c", "c/z-out"}));
    // The dangling link is passed over and does not count as a fault.
    EXPECT_TRUE(tree.faults().empty());
}

TEST(FolderTree, SkippedDirectoryIsNotEntered)
{
    QTemporaryDir root;
    makeFolders(root, {"a", "sheets/a"});
    TreeWalkOptions options;
    options.skippedDirectory = root.filePath("sheets") + u'/';
    EXPECT_EQ(walked(root.path(), options), QStringList({".", "a"}));
    // Naming the root itself as the skipped directory has no effect; otherwise nothing would be
    // walked.
    options.skippedDirectory = root.path() + u'/';
    EXPECT_EQ(walked(root.path(), options), QStringList({".", "a", "sheets", "sheets/a"}));
}

TEST(FolderTree, UnreadableFolderIsAFaultAndTheWalkGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a folder cannot be made unreadable for root";
    QTemporaryDir root;
    makeFolders(root, {"a/hidden-inside", "b", "c"});
    // Without read permission the folder cannot be listed.
    ASSERT_TRUE(QFile::setPermissions(root.filePath("b"), QFileDevice::WriteOwner));
    FolderTree tree;
    tree.walk(root.path() + u'/', {});
    // Restored before the checks, since a failing ASSERT would end the test and leave the folder
    // unreadable.
    QFile::setPermissions(root.filePath("b"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner);
    ASSERT_EQ(tree.faults().size(), 1u);
    EXPECT_EQ(tree.faults().front().directory, root.filePath("b") + u'/');
    QStringList paths;
    for (const TreeFolder &folder : tree.folders())
        paths << folder.relativePath;
    // The unreadable folder appears among the faults only, and "c" after it is still reached.
    EXPECT_EQ(paths, QStringList({"", "a", "a/hidden-inside", "c"}));
}
