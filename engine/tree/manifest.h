#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "files/filefacts.h"

namespace varnello {

struct IndexSettings;
struct RunOptions;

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

// One sheet file the manifest vouches for, as it was written.
struct ManifestSheet
{
    QString name; // relative to the manifest's folder
    FileStamp stamp;
    QByteArray sha256;
};

// The record of one folder's sheets, kept beside them as JSON Lines: a
// first line with the settings and the sheets, then one line per picture.
// One line a record keeps it readable with grep and jq line by line, and a
// name may hold any character without CSV's quoting. It is written only
// once every sheet is complete, and removed before the first sheet is
// replaced, so that it never vouches for sheets another run made.
struct Manifest
{
    QJsonObject settings;
    std::vector<ManifestSheet> sheets;
    std::vector<ManifestEntry> entries;
};

// What stands at a manifest's name.
enum class ManifestState {
    Absent,
    Ours,       // read whole
    Damaged,    // ours by its first line, the rest cut short or unreadable
    Foreign,    // a file that is not one of our manifests
    NotRegular, // a link, a named pipe, a device, a folder
};

struct ManifestFile
{
    ManifestState state = ManifestState::Absent;
    std::optional<Manifest> manifest; // with Ours
    // Why it cannot be taken, in words ("it is a named pipe"); empty for
    // Absent and Ours.
    QString problem;
};

// What a manifest may hold: a folder of a few hundred thousand pictures
// fits; anything larger is not read.
inline constexpr std::int64_t maxManifestBytes = std::int64_t(256) << 20;
inline constexpr qsizetype maxManifestLineBytes = qsizetype(64) << 10;

// The manifest's file name for the sheets of `indexName`:
// "Index.manifest.jsonl".
QString manifestFileName(const QString &indexName);

// Everything that shapes the sheets, as the manifest records it; two runs
// with equal settings make the same sheets from the same pictures.
QJsonObject manifestSettings(const IndexSettings &settings, const RunOptions &options);

QByteArray manifestText(const Manifest &manifest);

// Looks at the manifest at `path` without following a link there and
// without waiting (a named pipe), reading no more than maxManifestBytes.
ManifestFile readManifest(const QString &path);

// Writes the manifest whole or not at all. Throws IndexError naming `path`
// when it cannot, or when what stands there is neither absent nor ours
// (inspectManifestTarget).
void writeManifest(const QString &path, const Manifest &manifest);

// Before anything of a folder is written: throws IndexError naming `path`
// when what stands at the manifest's name may not be replaced (not ours, not
// a regular file). A damaged manifest of ours may.
void checkManifestTarget(const QString &path);

// The stamp and SHA-256 of the file at `path` as one open file. Throws
// IndexError naming the file when it cannot be read.
FileFacts fileFacts(const QString &path);

} // namespace varnello
