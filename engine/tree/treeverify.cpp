#include "tree/treerun.h"

#include <algorithm>

#include <dirent.h>

#include <QHash>
#include <QJsonArray>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "picture/pictureformats.h"
#include "run/picturescan.h"
#include "tree/manifest.h"
#include "tree/treeplan.h"

namespace varnello {

namespace {

// The formats a manifest's settings record; JPEG alone when it names none.
PictureFormatSet recordedFormats(const QJsonObject &settings)
{
    const QJsonArray names = settings.value(QStringLiteral("formats")).toArray();
    if (names.isEmpty())
        return PictureFormatSet();
    QStringList list;
    for (const QJsonValue name : names)
        list << name.toString();
    return parsePictureFormats(list.join(u',')).value_or(PictureFormatSet::all());
}

// The manifest of the folder: the one of the sheets' name, else the one
// manifest of ours that stands there under another name.
ManifestFile findManifest(const QString &directory, const QString &indexName)
{
    ManifestFile named = readManifest(directory + manifestFileName(indexName));
    if (named.state != ManifestState::Absent)
        return named;
    DIR *dir = ::opendir(encodeFileName(directory).constData());
    if (!dir)
        return named;
    ManifestFile other;
    int found = 0;
    const QByteArray suffix = QByteArrayLiteral(".manifest.jsonl");
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(suffix) || name.startsWith('.'))
            continue;
        ManifestFile candidate = readManifest(directory + decodeFileName(name));
        if (candidate.state == ManifestState::Ours) {
            other = std::move(candidate);
            ++found;
        }
    }
    ::closedir(dir);
    return found == 1 ? std::move(other) : named;
}

FolderVerification verifyFolder(const TreeRequest &request, const TreeFolder &folder, bool *relevant)
{
    FolderVerification result;
    result.relativePath = folder.relativePath;
    const QString outputDirectory = outputDirectoryOf(request, folder);
    const ManifestFile found = findManifest(outputDirectory, request.settings.indexName);
    QString indexName = request.settings.indexName;
    PictureFormatSet formats = PictureFormatSet::all();
    if (found.manifest) {
        result.hasManifest = true;
        indexName = found.manifest->settings.value(QStringLiteral("name")).toString(indexName);
        formats = recordedFormats(found.manifest->settings);
    } else {
        result.manifestProblem = found.problem;
    }
    ImageFileList list;
    scanPictures(list, folder.directory, indexName, formats);
    const QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
    *relevant = found.state != ManifestState::Absent || !pictures.isEmpty();

    QHash<QString, QByteArray> recorded;
    if (found.manifest) {
        for (const ManifestEntry &line : found.manifest->entries)
            recorded.insert(line.name, line.sha256);
    }
    for (const QString &path : pictures) {
        const QString name = path.mid(folder.directory.size());
        const auto entry = recorded.constFind(name);
        if (entry == recorded.constEnd()) {
            result.added << name;
            continue;
        }
        try {
            if (fileFacts(path).sha256 != *entry)
                result.changed << name;
        } catch (const IndexError &error) {
            result.changed << QStringLiteral("%1 (%2)").arg(name, problemText(QString(), error));
        }
        recorded.remove(name);
    }
    result.missing = recorded.keys();
    std::sort(result.missing.begin(), result.missing.end());
    if (found.manifest) {
        for (const ManifestSheet &sheet : found.manifest->sheets) {
            try {
                if (fileFacts(outputDirectory + sheet.name).sha256 != sheet.sha256)
                    result.sheets << sheet.name;
            } catch (const IndexError &) {
                result.sheets << QStringLiteral("%1 (missing)").arg(sheet.name);
            }
        }
    }
    return result;
}

} // namespace

bool verifyTree(const TreeRequest &request, TreeObserver &observer)
{
    qsizetype faults = 0;
    const std::vector<TreeFolder> folders = walkedFolders(request, observer, &faults);
    observer.treePlanned(qsizetype(folders.size()), 0);
    bool allMatch = faults == 0;
    for (const TreeFolder &folder : folders) {
        if (request.options.stop.stop_requested() || observer.stopRequested())
            return false;
        observer.folderStarted({folder, {}, outputDirectoryOf(request, folder), {}});
        bool relevant = false;
        const FolderVerification result = verifyFolder(request, folder, &relevant);
        if (!relevant)
            continue;
        allMatch = allMatch && result.matches();
        observer.folderVerified(result);
    }
    return allMatch;
}

} // namespace varnello
