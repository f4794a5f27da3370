#include "tree/foldertree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "core/filename.h"

namespace varnello {

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

using FolderIdentity = std::pair<dev_t, ino_t>;

// The path with every link resolved, ending with '/'; empty when it cannot
// be resolved.
QByteArray realDirectory(const QByteArray &path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr),
                                                           &std::free);
    if (!real)
        return {};
    QByteArray result(real.get());
    if (!result.endsWith('/'))
        result += '/';
    return result;
}

bool matches(const QByteArray &glob, const QByteArray &text)
{
    return ::fnmatch(glob.constData(), text.constData(), 0) == 0;
}

} // namespace

bool excludedByGlobs(const QStringList &globs, const QString &relativePath)
{
    const QByteArray path = encodeFileName(relativePath);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    for (const QString &glob : globs) {
        const QByteArray pattern = encodeFileName(glob);
        if (matches(pattern, path) || (!pattern.contains('/') && matches(pattern, name)))
            return true;
    }
    return false;
}

void FolderTree::walk(const QString &root, const TreeWalkOptions &options)
{
    m_folders.clear();
    m_faults.clear();
    std::set<FolderIdentity> entered;
    FolderIdentity skipped{0, 0};
    struct stat status;
    if (!options.skippedDirectory.isEmpty()
        && ::stat(encodeFileName(options.skippedDirectory).constData(), &status) == 0)
        skipped = {status.st_dev, status.st_ino};

    const QByteArray realRoot = realDirectory(encodeFileName(root));
    // Sheets written into FOLDER's own tree leave nothing to skip.
    if (::stat(encodeFileName(root).constData(), &status) == 0
        && skipped == FolderIdentity{status.st_dev, status.st_ino})
        skipped = {0, 0};

    // Depth first without recursion: a deep tree must not exhaust the stack.
    std::vector<TreeFolder> pending{{QString(), root}};
    while (!pending.empty()) {
        TreeFolder folder = std::move(pending.back());
        pending.pop_back();
        const QByteArray directory = encodeFileName(folder.directory);
        if (::stat(directory.constData(), &status) != 0) {
            m_faults.push_back({folder.directory, QString::fromLocal8Bit(std::strerror(errno))});
            continue;
        }
        const FolderIdentity identity{status.st_dev, status.st_ino};
        if (identity == skipped || !entered.insert(identity).second)
            continue;
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.constData()));
        if (!dir) {
            m_faults.push_back({folder.directory, QString::fromLocal8Bit(std::strerror(errno))});
            continue;
        }
        // What the folder listing says of each entry spares a look at every
        // picture; only links and entries of unknown kind are looked at.
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(dir.get())) {
            if (entry->d_name[0] != '.'
                && (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN))
                names.emplace_back(entry->d_name);
        }
        std::sort(names.begin(), names.end());
        std::vector<TreeFolder> children;
        for (const QByteArray &name : names) {
            const QByteArray path = directory + name;
            if (::lstat(path.constData(), &status) != 0)
                continue;
            if (S_ISLNK(status.st_mode)) {
                if (!options.followLinks || ::stat(path.constData(), &status) != 0)
                    continue;
            }
            if (!S_ISDIR(status.st_mode))
                continue;
            const QString decoded = decodeFileName(name);
            const QString relative = folder.relativePath.isEmpty()
                ? decoded : folder.relativePath + u'/' + decoded;
            if (excludedByGlobs(options.excludes, relative))
                continue;
            children.push_back({relative, folder.directory + decoded + u'/'});
        }
        // Without links followed, every folder reached lies under the root.
        folder.outsideRoot = options.followLinks && !realDirectory(directory).startsWith(realRoot);
        folder.device = std::uint64_t(identity.first);
        folder.inode = std::uint64_t(identity.second);
        m_folders.push_back(std::move(folder));
        // Reversed onto the stack, so the first name is walked first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
}

} // namespace varnello
