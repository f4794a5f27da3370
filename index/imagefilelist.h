#pragma once

#include <QString>
#include <QStringList>

// Extensions are tested by containment in this text: ".jpg", ".jpeg", ".jpe",
// ".jp", ".j" and a lone "." pass, in any letter case.
extern const char jpegExtensions[];

// The folder separator; `directory` always ends with it.
inline constexpr char16_t folderSeparator = u'/';

// Folder-edit text to `directory`: a trailing separator added when missing
// (the empty text becomes the root folder).
QString directoryFromFolderText(const QString &folderText);

// Whether a file name's extension marks it as a JPEG picture.
bool hasJpegExtension(const QString &fileName);

// "%d files found " (with its trailing blank).
QString filesFoundText(qsizetype count);

// The sorted full paths of the pictures standing directly in one folder.
class ImageFileList
{
public:
    // Rebuilds the list from `directory` (which ends with the separator).
    // A folder that is missing or unreadable leaves the list empty.
    void scan(const QString &directory);

    // Puts a path at its place in the order; false when the very same path
    // is already listed.
    bool insert(const QString &path);

    void clear();
    qsizetype count() const { return m_paths.size(); }
    const QString &at(qsizetype index) const { return m_paths.at(index); }
    const QStringList &paths() const { return m_paths; }

    // Locale-aware, case-insensitive order; names equal under it are ordered
    // by their bytes. Negative, zero or positive.
    static int comparePaths(const QString &a, const QString &b);

private:
    QStringList m_paths;
};
