#pragma once

#include <cstdint>

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "files/replacingfile.h"
#include "tree/folderrunrelay.h"
#include "tree/manifest.h"

namespace varnello {

// Keeps what a folder's run drew for its manifest: each picture's cell,
// size and the stamp and hash of the bytes it was drawn from, and the
// sheets' as they were written. Made on the thread that runs the folder,
// for as long as it runs.
class ManifestRecorder : public FolderRunRelay
{
public:
    using FolderRunRelay::FolderRunRelay;

    void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column) override
    {
        ManifestEntry &entry = m_entries[path];
        entry.page = page;
        entry.row = row;
        entry.column = column;
        FolderRunRelay::picturePlaced(path, page, row, column);
    }
    void pictureFileRead(const QString &path, const FileFacts &facts) override
    {
        m_facts.insert(path, facts);
        FolderRunRelay::pictureFileRead(path, facts);
    }
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        ManifestEntry &entry = m_entries[path];
        entry.width = width;
        entry.height = height;
        FolderRunRelay::pictureDrawn(path, width, height);
    }
    void pictureFailed(const QString &path, const IndexError &error) override;
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        const QString name = QFileInfo(path).fileName();
        if (!m_sheetNames.contains(name))
            m_sheetNames << name;
        m_sheets.insert(page, name);
        FolderRunRelay::sheetWritten(path, page);
    }
    // The page is vouched for as the sheets are.
    void pageWritten(const QString &path) override
    {
        m_sheetNames << QFileInfo(path).fileName();
        FolderRunRelay::pageWritten(path);
    }

    // The manifest of `pictures` (in the run's order, all in `directory`),
    // its sheets in `writeDirectory` as this run wrote them, hashed as the
    // bytes went out. Throws IndexError ("Stream write error") for a sheet
    // whose writing went unseen (written on another thread, or not stamped).
    Manifest manifest(const QJsonObject &settings, const QString &directory, const QStringList &pictures,
                      const QString &writeDirectory, const QString &shownDirectory) const;

private:
    WrittenFiles m_written;
    QHash<QString, ManifestEntry> m_entries;
    QHash<QString, FileFacts> m_facts;
    QHash<std::int32_t, QString> m_sheets;
    QStringList m_sheetNames;
};

// Whether the folder's manifest was made with `settings` from exactly these
// pictures (names, sizes, modification times), and its sheets stand as it
// wrote them.
bool upToDate(const Manifest &manifest, const QJsonObject &settings, const QString &directory,
              const QStringList &pictures, const QString &writeDirectory);

} // namespace varnello
