#pragma once

#include <QCollator>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/indexsettings.h"

namespace varnello {

// The folder separator; `directory` always ends with it.
inline constexpr char16_t folderSeparator = u'/';

// Folder-edit text to `directory`: a trailing separator added when missing
// (the empty text becomes the root folder).
QString directoryFromFolderText(const QString &folderText);

// "%d files found " (with its trailing blank).
QString filesFoundText(qsizetype count);

// The sorted full paths of the pictures standing directly in one folder.
class ImageFileList
{
public:
    // Rebuilds the list from `directory` (which ends with the separator):
    // regular files (symbolic links followed) not hidden (name not beginning
    // with ".") whose name the reader of one of `formats` takes
    // (isPictureFileName). A
    // folder that is missing or unreadable leaves the list empty; nothing is
    // reported. The order follows the default QLocale as it stands when the
    // scan starts.
    // With `sheetBaseName`, the sheets an earlier run wrote (named as JPEG
    // or PNG sheets of it, or of another base name with a page number of up
    // to three digits, and carrying the sheet mark) are not pictures: they go
    // to earlierSheets(). Only files so named are opened.
    void scan(const QString &directory, const std::optional<QString> &sheetBaseName = std::nullopt,
              PictureFormatSet formats = {});

    // Puts a path at its place in the order (bisection); false when the very
    // same path is already listed.
    bool insert(const QString &path);

    void clear();
    qsizetype count() const { return m_paths.size(); }
    const QString &at(qsizetype index) const { return m_paths.at(index); }
    const QStringList &paths() const { return m_paths; }
    // Left out by the last scan, in the same order as the pictures.
    const QStringList &earlierSheets() const { return m_earlierSheets; }

    // Locale-aware (default QLocale), case-insensitive order without numeric
    // mode; paths equal under it are ordered by their UTF-8 bytes, so only
    // identical paths compare equal. Negative, zero or positive.
    int comparePaths(const QString &a, const QString &b) const;

private:
    const QCollator &collator() const;

    QStringList m_paths;
    QStringList m_earlierSheets;
    // Made on first use and anew at the start of every scan, never per
    // comparison.
    mutable std::optional<QCollator> m_collator;
};

} // namespace varnello
