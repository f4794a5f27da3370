/*
 * Keeps picture paths in a string list and builds the text forms of folders and file counts.
 */
#include "imagefilelist.h"

const char jpegExtensions[] = ".jpg.jpeg";

QString directoryFromFolderText(const QString &folderText)
{
    // "/a" becomes "/a/", while "/a/" comes back unchanged, so a second call does no harm.
    if (folderText.isEmpty() || !folderText.endsWith(QChar(folderSeparator)))
        return folderText + QChar(folderSeparator);
    return folderText;
}

bool hasJpegExtension(const QString &) { return false; }

QString filesFoundText(qsizetype count)
{
    return QStringLiteral("%1 files found ").arg(count);
}

void ImageFileList::scan(const QString &) { m_paths.clear(); }
bool ImageFileList::insert(const QString &path) { m_paths.append(path); return true; }
void ImageFileList::clear() { m_paths.clear(); }
int ImageFileList::comparePaths(const QString &a, const QString &b) { return a.compare(b); }
