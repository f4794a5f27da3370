#include "tree/foldertree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"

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
    if (!options.skippedDirectory.isEmpty() && statAt(options.skippedDirectory, &status, 0) == 0)
        skipped = {status.st_dev, status.st_ino};

    const QByteArray realRoot = realDirectory(encodeFileName(root));
    // Sheets written into FOLDER's own tree leave nothing to skip.
    if (statAt(root, &status, 0) == 0 && skipped == FolderIdentity{status.st_dev, status.st_ino})
        skipped = {0, 0};

    // Each folder is opened from its parent's descriptor by its name alone,
    // so that a folder deep past PATH_MAX is found as any other, and the
    // folder listed is the one its parent holds. The siblings waiting share
    // their parent's descriptor, which closes with the last of them.
    struct Pending
    {
        TreeFolder folder;
        std::shared_ptr<const FileDescriptor> parent;
        QByteArray name;
    };
    // Depth first without recursion: a deep tree must not exhaust the stack.
    std::vector<Pending> pending;
    pending.push_back({{QString(), root}, nullptr, {}});
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        TreeFolder folder = std::move(next.folder);
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
        FileDescriptor open(next.parent ? ::openat(next.parent->get(), next.name.constData(), flags)
                                        : openAt(folder.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        next.parent.reset();
        if (!open.isOpen() || ::fstat(open.get(), &status) != 0) {
            m_faults.push_back({folder.directory, QString::fromLocal8Bit(std::strerror(errno))});
            continue;
        }
        const FolderIdentity identity{status.st_dev, status.st_ino};
        if (identity == skipped || !entered.insert(identity).second)
            continue;
        const auto held = std::make_shared<const FileDescriptor>(std::move(open));
        const int listed = ::fcntl(held->get(), F_DUPFD_CLOEXEC, 0);
        const std::unique_ptr<DIR, DirCloser> dir(listed >= 0 ? ::fdopendir(listed) : nullptr);
        if (!dir) {
            m_faults.push_back({folder.directory, QString::fromLocal8Bit(std::strerror(errno))});
            if (listed >= 0)
                ::close(listed);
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
        std::vector<Pending> children;
        for (const QByteArray &name : names) {
            if (::fstatat(held->get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(status.st_mode)) {
                if (!options.followLinks || ::fstatat(held->get(), name.constData(), &status, 0) != 0)
                    continue;
            }
            if (!S_ISDIR(status.st_mode))
                continue;
            const QString decoded = decodeFileName(name);
            const QString relative = folder.relativePath.isEmpty()
                ? decoded : folder.relativePath + u'/' + decoded;
            if (excludedByGlobs(options.excludes, relative))
                continue;
            children.push_back({{relative, folder.directory + decoded + u'/'}, held, name});
        }
        // Without links followed, every folder reached lies under the root.
        folder.outsideRoot =
            options.followLinks && !realDirectory(encodeFileName(folder.directory)).startsWith(realRoot);
        folder.device = std::uint64_t(identity.first);
        folder.inode = std::uint64_t(identity.second);
        m_folders.push_back(std::move(folder));
        // Reversed onto the stack, so the first name is walked first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
}

} // namespace varnello
