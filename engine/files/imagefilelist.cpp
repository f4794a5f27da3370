#include "files/imagefilelist.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "files/heldfolder.h"

namespace varnello {

QString directoryFromFolderText(const QString &folderText)
{
    if (folderText.isEmpty() || !folderText.endsWith(QChar(folderSeparator)))
        return folderText + QChar(folderSeparator);
    return folderText;
}

QString filesFoundText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" files found ");
}

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Whether the entry is a regular file once symbolic links are followed;
// a dangling link, a folder, a device, a pipe or a socket is not.
bool isRegularFile(DIR *dir, const dirent *entry)
{
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
#endif
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, 0) != 0)
        return false;
    return S_ISREG(status.st_mode);
}

} // namespace

void ImageFileList::scan(const QString &directory, const ScanRules &rules)
{
    m_collator.reset();
    m_paths.clear();
    m_earlierSheets.clear();

    // Through openAt, so that a folder deep past PATH_MAX is read too.
    const int fd = openAt(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const DirHandle dir(fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    // The first failure of readdir, whatever its cause, ends the loop; the
    // search is closed on every way out, exceptions included.
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') // hidden, and "." and ".."
            continue;
        const QString name = decodeFileName(QByteArray(entry->d_name));
        if (!rules.isPicture(name))
            continue;
        if (!isRegularFile(dir.get(), entry))
            continue;
        const QString path = directory + name;
        if (rules.isEarlierSheet && rules.isEarlierSheet(name, path)) {
            m_earlierSheets << path;
            continue;
        }
        insert(path);
    }
    std::sort(m_earlierSheets.begin(), m_earlierSheets.end(),
              [this](const QString &a, const QString &b) { return comparePaths(a, b) < 0; });
}

const QCollator &ImageFileList::collator() const
{
    if (!m_collator) {
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(false);
        m_collator.emplace(std::move(collator));
    }
    return *m_collator;
}

int ImageFileList::comparePaths(const QString &a, const QString &b) const
{
    const int byLocale = collator().compare(a, b);
    if (byLocale != 0)
        return byLocale;
    // Equal for the locale (letter case, ignorable characters): different
    // files on a case-sensitive file system, so their bytes decide.
    const QByteArray bytesA = encodeFileName(a);
    const QByteArray bytesB = encodeFileName(b);
    return bytesA < bytesB ? -1 : (bytesB < bytesA ? 1 : 0);
}

bool ImageFileList::insert(const QString &path)
{
    qsizetype low = 0;
    qsizetype high = m_paths.size() - 1;
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        const int comparison = comparePaths(m_paths.at(middle), path);
        if (comparison < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (comparison == 0)
                return false;
        }
    }
    m_paths.insert(low, path);
    return true;
}

void ImageFileList::clear()
{
    m_paths.clear();
    m_earlierSheets.clear();
}

} // namespace varnello
