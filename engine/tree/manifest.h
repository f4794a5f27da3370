#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace varnello {

struct IndexSettings;
struct RunOptions;

// A file's size and modification time, in nanoseconds since the epoch:
// what decides whether a picture may have changed.
struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileStamp &) const = default;
};

// One picture of a folder's sheets: where it stands and what it was.
struct ManifestEntry
{
    QString name;  // the picture's file name, relative to its folder
    QString sheet; // the sheet's file name; empty for a picture passed over
    std::int32_t page = 0, row = 0, column = 0; // from 1
    std::int32_t width = 0, height = 0;
    FileStamp stamp;
    QString captured; // capture time where known; empty otherwise
    QByteArray sha256; // hexadecimal
    QString error;     // why the picture was passed over or not drawn
};

// The record of one folder's sheets, kept beside them as JSON Lines: a
// first line with the settings, then one line per picture. One line a
// record keeps it readable with grep and jq line by line, and a name may
// hold any character without CSV's quoting.
struct Manifest
{
    QJsonObject settings;
    std::vector<ManifestEntry> entries;
};

// The manifest's file name for the sheets of `indexName`:
// "Index.manifest.jsonl".
QString manifestFileName(const QString &indexName);

// Everything that shapes the sheets, as the manifest records it; two runs
// with equal settings make the same sheets from the same pictures.
QJsonObject manifestSettings(const IndexSettings &settings, const RunOptions &options);

QByteArray manifestText(const Manifest &manifest);

// The manifest at `path`; nothing when there is none or it is not one of
// ours (a run then remakes the folder's sheets).
std::optional<Manifest> readManifest(const QString &path);

// Writes the manifest whole or not at all. A file at `path` that is not a
// manifest is not replaced. Throws IndexError naming the file.
void writeManifest(const QString &path, const Manifest &manifest);

// Throws IndexError naming the file when it cannot be looked at.
FileStamp fileStamp(const QString &path);

// The SHA-256 of the file's bytes, in hexadecimal. Throws IndexError naming
// the file when it cannot be read.
QByteArray fileSha256(const QString &path);

} // namespace varnello
