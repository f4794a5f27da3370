#include "run/indexrun.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>

#include "run/folderlock.h"
#include "run/pageloop.h"
#include "run/printcomposer.h"
#include "run/screencomposer.h"
#include "run/sheetfiles.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"
#include "files/replacingfile.h"
#include "files/temporaryfiles.h"
#include "output/sheetmark.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"
#include "layout/layoutsettings.h"

namespace varnello {

QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber, SheetFormat format)
{
    return sheetOutputFileName({settings.directory + settings.indexName, format}, pageNumber);
}

QStringList sheetFileNames(const IndexSettings &settings, SheetFormat format, std::int32_t pageCount)
{
    if (!sheetFormatEntry(format).onePerSheet())
        return {sheetFileName(settings, 1, format)};
    QStringList names;
    for (std::int32_t page = 1; page <= pageCount; ++page)
        names << sheetFileName(settings, page, format);
    return names;
}

namespace {

// The height of a label line in the sheet's text font.
std::int32_t labelLineHeight(const IndexSettings &settings, std::int32_t pixelsPerInch)
{
    SheetCanvas canvas(1, 1, pixelsPerInch);
    canvas.setFontName(settings.fontName);
    canvas.setFontSize(10);
    return canvas.textHeight();
}

} // namespace

LayoutSettings runLayoutSettings(const IndexSettings &settings, const RunOptions &options)
{
    LayoutSettings layout = layoutSettings(settings);
    if (!options.labels.empty()) {
        layout.verticalSpace = verticalSpaceForLines(layout.verticalSpace,
                                                     std::int32_t(options.labels.size()),
                                                     labelLineHeight(settings, options.pixelsPerInch));
    }
    return layout;
}

QStringList orderedPictures(const QStringList &files, const RunOptions &options, RunObserver &observer)
{
    const bool byTaken = options.sort == PictureSort::Taken;
    const bool readHeaders = options.keepGoing || byTaken;
    if (!readHeaders && options.sort == PictureSort::Name && !options.reverse)
        return files;
    // The one header read before layout; the EXIF block only when the
    // order needs it.
    ThumbnailOptions headerOptions;
    headerOptions.formats = options.thumbnails.formats;
    headerOptions.metadata = byTaken;
    QStringList kept;
    std::vector<PictureFacts> facts;
    for (const QString &path : files) {
        PictureFacts fact = options.sort == PictureSort::Name ? PictureFacts{} : fileFactsOf(path);
        if (readHeaders) {
            try {
                const std::unique_ptr<PictureReader> reader = openPicture(path, headerOptions);
                // A sheet of ours under a name the scan could not tell from
                // a photo's: met here, it is no picture either. Only its
                // digest proves it: the words alone are kept by editors.
                const PictureFormat format = reader->header().format;
                if ((format == PictureFormat::Jpeg || format == PictureFormat::Png) && provenSheet(path)) {
                    observer.sheetLeftOut(path);
                    continue;
                }
                if (const auto &taken = reader->header().metadata.taken)
                    fact.taken = captureInstant(*taken);
            } catch (const IndexError &error) {
                if (options.keepGoing) {
                    observer.pictureFailed(path, error);
                    continue;
                }
                // Without keepGoing the run stops at it in its turn.
            }
        }
        kept << path;
        facts.push_back(fact);
    }
    QStringList ordered;
    ordered.reserve(kept.size());
    for (const std::int32_t i : pictureOrder(facts, options.sort, options.reverse))
        ordered << kept.at(i);
    return ordered;
}

namespace {

// runIndex, writing into `writeDirectory`, the folder named `shownDirectory`.
bool runIndexInto(const IndexSettings &settings, const QStringList &listedFiles, const RunOptions &options,
                  const QString &writeDirectory, const QString &shownDirectory, RunObserver &observer)
{
    // What a killed run of this folder left: gone before this one writes.
    removeStaleTemporaryFiles(writeDirectory);
    // The folder may have been scanned under another base name.
    const QStringList pictureFiles = withoutEarlierSheets(listedFiles, settings);
    const QStringList files = orderedPictures(pictureFiles, options, observer);
    if (files.isEmpty())
        return true;
    const std::int32_t count = std::int32_t(files.size());
    const std::time_t date = options.date != 0 ? options.date : std::time(nullptr);
    // The pictures' folder still tells which earlier sheets are not
    // pictures; the sheets themselves may go elsewhere.
    IndexSettings sheetSettings = settings;
    sheetSettings.directory = writeDirectory;
    std::unique_ptr<PageComposer> composer;
    if (options.print)
        composer = std::make_unique<PrintComposer>(settings, sheetSettings, shownDirectory, options, count, date);
    else
        composer = std::make_unique<ScreenComposer>(settings, sheetSettings, shownDirectory, options, count, date);
    return runPageLoop(settings, files, options, writeDirectory, shownDirectory, *composer, observer);
}

} // namespace

bool runIndex(const IndexSettings &settings, const QStringList &listedFiles,
              const RunOptions &options, RunObserver &observer)
{
    const QString shownDirectory = options.outputDirectory.isEmpty() ? settings.directory : options.outputDirectory;
    const WrittenNames names;
    // A run given its folder by name holds it open from here on, as a tree
    // run does, so that its sheets go where its names were checked. One that
    // cannot be opened fails at its first write, in the same words.
    QString writeDirectory = options.writeDirectory;
    FileDescriptor held;
    if (writeDirectory.isEmpty()) {
        held = FileDescriptor(openAt(shownDirectory, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (held.isOpen())
            writeDirectory = heldFolderPath(held.get());
    }
    // Held from the first look at the folder's names to the last rename,
    // so that another run's sheets never land among this one's. The lock
    // wants a descriptor opened for reading: the held folder opened again
    // through itself. A folder that cannot be opened is left to fail as the
    // run goes.
    FileDescriptor lockedFolder;
    std::optional<FolderLock> lock;
    if (!options.folderLocked) {
        const QString folder = writeDirectory.isEmpty() ? shownDirectory : writeDirectory;
        lockedFolder = FileDescriptor(openAt(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (lockedFolder.isOpen()) {
            lock.emplace(lockedFolder.get(), options.stop, observer,
                         [&] { observer.folderWaiting(shownDirectory); });
            if (lock->stopped())
                return false;
        }
    }
    if (writeDirectory.isEmpty() || writeDirectory == shownDirectory)
        return runIndexInto(settings, listedFiles, options, shownDirectory, shownDirectory, observer);
    try {
        return runIndexInto(settings, listedFiles, options, writeDirectory, shownDirectory, observer);
    } catch (const IndexError &error) {
        throw error.withFolderShown(writeDirectory, shownDirectory);
    }
}

} // namespace varnello
