#include "run/indexrun.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "run/decodepipeline.h"
#include "run/printrun.h"
#include "run/sheetfiles.h"
#include "run/sheettext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/replacingfile.h"
#include "files/temporaryfiles.h"
#include "output/htmlpage.h"
#include "output/sheetmark.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"
#include "draw/celltext.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"
#include "layout/layoutsettings.h"

namespace varnello {

QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber, SheetFormat format)
{
    return sheetOutputFileName({settings.directory + settings.indexName, format}, pageNumber);
}

namespace {

// The sheet in progress and what completing it needs.
class SheetWriter
{
public:
    // `settings.directory` is where the sheets are written, `shownDirectory`
    // the folder they are named by.
    SheetWriter(const IndexSettings &settings, const QString &shownDirectory, const SheetGeometry &geometry,
                const RunOptions &options, RunObserver &observer)
        : m_settings(settings), m_shownDirectory(shownDirectory), m_geometry(geometry), m_options(options),
          m_observer(observer),
          m_canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight),
                   options.pixelsPerInch),
          m_sink(makeSheetSink({settings.directory + settings.indexName, options.format,
                                options.paper, options.pixelsPerInch, options.flushFolders}))
    {
        m_sink->begin();
        m_canvas.setFontName(settings.fontName);
        m_canvas.setFontSize(10);
        m_canvas.setForegroundColor(settings.foregroundColor);
        m_canvas.setBackgroundColor(settings.backgroundColor);
        m_canvas.clear();
    }

    // What the footer names besides the page.
    void setFooterFacts(std::int32_t pictureCount, std::time_t date)
    {
        m_pictureCount = pictureCount;
        m_date = date;
        QString folder = m_shownDirectory;
        if (folder.endsWith(u'/') && folder.size() > 1)
            folder.chop(1);
        m_folderName = displayFileName(folder.mid(folder.lastIndexOf(u'/') + 1));
    }

    SheetCanvas &canvas() { return m_canvas; }

    // Caption, then the output; `progressive` follows the last picture drawn.
    // The last sheet finishes the output.
    void complete(std::int32_t pageNumber, bool moreCellsFollow, bool progressive)
    {
        const SheetPoint position = captionPosition(m_settings.horizontalSpace,
                                                    std::int32_t(m_geometry.sheetHeight));
        if (m_options.footer) {
            const FooterFacts facts{m_settings.indexCaption, pageNumber, m_geometry.sheetCount,
                                    m_pictureCount, m_folderName, m_date};
            // The sheet's width within the side spaces.
            const std::int64_t width = m_geometry.sheetWidth - 2 * std::int64_t(m_settings.horizontalSpace);
            drawFooterText(m_canvas, footerText(*m_options.footer, facts), position,
                           std::int32_t(std::max<std::int64_t>(width, 0)), moreCellsFollow);
        } else {
            drawSheetCaption(m_canvas, m_settings.indexCaption, pageNumber, m_geometry.sheetCount,
                             position, moreCellsFollow);
        }
        const QString fileName = m_shownDirectory
            + sheetFileName(m_settings, pageNumber, m_options.format).mid(m_settings.directory.size());
        m_observer.statusChanged(QStringLiteral(" Status: Saving index (%1).").arg(fileName));
        // Whatever fails while the sheet is encoded or written is about its file.
        try {
            m_sink->addSheet(pageNumber, m_canvas.raster(), progressive);
            if (!moreCellsFollow)
                m_sink->finish();
        } catch (const IndexError &error) {
            if (!error.filePath().isEmpty())
                throw;
            throw error.about(fileName);
        }
        m_observer.sheetWritten(fileName, pageNumber);
    }

private:
    const IndexSettings &m_settings;
    const QString m_shownDirectory;
    const SheetGeometry &m_geometry;
    const RunOptions &m_options;
    RunObserver &m_observer;
    SheetCanvas m_canvas;
    std::unique_ptr<SheetSink> m_sink;
    std::int32_t m_pictureCount = 0;
    QString m_folderName;
    std::time_t m_date = 0;
};

} // namespace

namespace {

// Plan: the sheets' geometry from the number of pictures.
SheetGeometry planSheets(const LayoutSettings &layout, std::int32_t count)
{
    const SheetGeometry geometry = sheetGeometry(layout, count);
    if (!sheetSizeUsable(geometry)) {
        throw IndexError(
            QStringLiteral("The index sheets would be %1 x %2 pixels; a sheet must be 1 to %3 "
                           "pixels wide and high. Choose smaller spaces between the thumbnails.")
                .arg(geometry.sheetWidth)
                .arg(geometry.sheetHeight)
                .arg(maxSheetSide));
    }
    return geometry;
}

// Every name the run will write: one per sheet, or the one document.
QStringList sheetFileNames(const IndexSettings &settings, SheetFormat format, std::int32_t sheetCount)
{
    if (!sheetFormatEntry(format).onePerSheet())
        return {sheetFileName(settings, 1, format)};
    QStringList names;
    for (std::int32_t page = 1; page <= sheetCount; ++page)
        names << sheetFileName(settings, page, format);
    return names;
}

// Place and draw: the picture into the cell of `slot`.
void placeAndDraw(SheetWriter &sheet, const IndexSettings &settings, const LayoutSettings &layout,
                  const SheetGeometry &geometry, std::int32_t slot, const SampledPicture &picture,
                  const QString &path)
{
    CellPlacement placement = cellPlacement(layout, geometry, slot, picture.width, picture.height);
    drawCell(sheet.canvas(), settings, placement, picture.image, path, picture.width, picture.height);
}

// The lines of options.labels under the picture in the cell of `slot`.
std::vector<CellLine> placeAndDrawLabelled(SheetWriter &sheet, const IndexSettings &settings,
                                           const RunOptions &options, const LayoutSettings &layout,
                                           const SheetGeometry &geometry, std::int32_t slot,
                                           SampledPicture &picture, const QString &path, std::int32_t number,
                                           bool needsFileSize)
{
    const CellPlacement placement = cellPlacement(layout, geometry, slot, picture.width, picture.height);
    drawCellPicture(sheet.canvas(), settings, placement, picture.image);
    LabelFacts facts{path, picture.width, picture.height, number, std::nullopt, std::move(picture.metadata),
                     picture.format};
    if (needsFileSize)
        facts.fileSize = fileFactsOf(path).size;
    std::vector<CellLine> lines;
    for (const TextTemplate &label : options.labels)
        lines.push_back({labelText(label, facts), cutsInTheMiddle(label) ? TextCut::Middle : TextCut::End});
    drawCellLines(sheet.canvas(), layout.thumbSize, layout.horizontalSpace, placement.cellLeft,
                  placement.cellTop, lines, options.fitLines);
    return lines;
}

// With labels, a picture that could not be drawn shows its name and the
// message on the lines there are.
void drawFailedLabelledCell(SheetCanvas &canvas, const RunOptions &options, const LayoutSettings &layout,
                            SheetPoint cell, const QString &path, const QString &message)
{
    std::vector<CellLine> lines{{displayFileName(path.mid(path.lastIndexOf(u'/') + 1)), TextCut::Middle},
                                {displayFileName(message), TextCut::End}};
    lines.resize(std::min(lines.size(), options.labels.size()));
    drawCellLines(canvas, layout.thumbSize, layout.horizontalSpace, cell.x, cell.y, lines, options.fitLines);
}

bool labelsUse(const RunOptions &options, QStringView field)
{
    for (const TextTemplate &label : options.labels) {
        if (label.uses(field))
            return true;
    }
    return false;
}

// The height of a label line in the sheet's text font.
std::int32_t labelLineHeight(const IndexSettings &settings, std::int32_t pixelsPerInch)
{
    SheetCanvas canvas(1, 1, pixelsPerInch);
    canvas.setFontName(settings.fontName);
    canvas.setFontSize(10);
    return canvas.textHeight();
}

// The web page's record of the run: each cell's area, link and lines,
// sheet by sheet, written once the last sheet is.
class PageCollector
{
public:
    PageCollector(const IndexSettings &settings, const QString &shownDirectory, const LayoutSettings &layout,
                  const SheetGeometry &geometry, const RunOptions &options)
        : m_layout(layout), m_geometry(geometry),
          m_pictureFolder(relativeFolder(shownDirectory, settings.directory))
    {
        QString folder = shownDirectory;
        if (folder.endsWith(u'/') && folder.size() > 1)
            folder.chop(1);
        m_page.folderName = folder.mid(folder.lastIndexOf(u'/') + 1);
        m_page.caption = settings.indexCaption;
        m_page.format = options.format;
        IndexSettings named = settings;
        named.directory.clear();
        m_page.sheets.resize(std::size_t(geometry.sheetCount));
        for (std::int32_t page = 1; page <= geometry.sheetCount; ++page) {
            HtmlSheet &sheet = m_page.sheets[std::size_t(page - 1)];
            sheet.fileName = sheetFileName(named, page, options.format);
            sheet.width = std::int32_t(geometry.sheetWidth);
            sheet.height = std::int32_t(geometry.sheetHeight);
        }
    }

    void add(std::int32_t page, std::int32_t slot, const QString &path, QStringList lines)
    {
        const SheetPoint cell = cellOrigin(slot, m_geometry.columns, m_layout.thumbSize,
                                           m_layout.horizontalSpace, m_layout.verticalSpace);
        const LineRoom room = labelLineRoom(cell.x, m_layout.thumbSize, m_layout.horizontalSpace);
        // The frame a pixel around the cell, the label lines in the space
        // below it, short of the next row's frame.
        const SheetRect area{std::max(0, std::min(room.left, cell.x - 1)), std::max(0, cell.y - 1),
                             std::max(room.left + room.width, cell.x + m_layout.thumbSize + 1),
                             cell.y + m_layout.thumbSize + std::max(m_layout.verticalSpace - 2, 1)};
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        m_page.sheets[std::size_t(page - 1)].cells.push_back(
            {area, percentEncodedPath(m_pictureFolder + name), std::move(lines)});
    }

    // Replaced only when complete; checkSheetTargets has vouched for the
    // name. Not flushed to disk: two more flushes a folder made --html a
    // third slower over a tree, and a page lost in a power cut is only a
    // page the next run writes again (a manifest finds it changed).
    void write(const QString &path) const
    {
        const std::vector<std::uint8_t> bytes = pageBytes();
        ReplacingFile file(path);
        file.setFolderFlushed(false);
        file.setFileFlushed(false);
        file.write(bytes.data(), bytes.size());
        file.commit();
    }

private:
    std::vector<std::uint8_t> pageBytes() const
    {
        const QByteArray text = htmlFolderPageText(m_page);
        return {text.begin(), text.end()};
    }

    const LayoutSettings &m_layout;
    const SheetGeometry &m_geometry;
    // From the sheets' folder to the pictures'.
    QString m_pictureFolder;
    HtmlFolderPage m_page;
};

// The picture's name first, whatever the labels show, so that a link is
// always named by its file; then the lines that say more.
QStringList lineTexts(const QString &path, const std::vector<CellLine> &lines)
{
    const QString name = displayFileName(path.mid(path.lastIndexOf(u'/') + 1));
    QStringList texts{name};
    for (const CellLine &line : lines) {
        if (!line.text.isEmpty() && line.text != name)
            texts << line.text;
    }
    return texts;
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
                // a photo's: met here, it is no picture either.
                const PictureFormat format = reader->header().format;
                if ((format == PictureFormat::Jpeg || format == PictureFormat::Png) && carriesSheetMark(path))
                    continue;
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

// A page of ours an earlier run left: it would link the cells of other
// sheets. Nothing else at the name is touched.
void removeEarlierPage(const QString &path)
{
    const QByteArray name = encodeFileName(path);
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || !carriesSheetMark(path))
        return;
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        throw IndexError(QStringLiteral("Cannot remove earlier page %1: %2").arg(path, systemReason(errno)), path);
}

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
    if (options.print)
        return runPrintIndex(settings, files, options, writeDirectory, shownDirectory, observer);
    const std::int32_t count = std::int32_t(files.size());
    const LayoutSettings layout = runLayoutSettings(settings, options);
    const SheetGeometry geometry = planSheets(layout, count);
    // The pictures' folder still tells which earlier sheets are not
    // pictures; the sheets themselves may go elsewhere.
    IndexSettings sheetSettings = settings;
    sheetSettings.directory = writeDirectory;
    const QString pagePath = writeDirectory + htmlPageFileName(settings.indexName);
    QStringList targets = sheetFileNames(sheetSettings, options.format, geometry.sheetCount);
    if (options.html)
        targets << pagePath;
    checkSheetTargets(targets);
    std::optional<PageCollector> page;
    if (options.html)
        page.emplace(settings, shownDirectory, layout, geometry, options);

    std::int32_t pageNumber = 1;
    SheetWriter sheet(sheetSettings, shownDirectory, geometry, options, observer);
    sheet.setFooterFacts(count, options.date != 0 ? options.date : std::time(nullptr));
    const bool labelled = !options.labels.empty();
    const bool needsFileSize = labelsUse(options, u"filesize");
    ThumbnailOptions decodeOptions = options.thumbnails;
    decodeOptions.background = settings.backgroundColor;
    decodeOptions.metadata = std::any_of(options.labels.begin(), options.labels.end(),
                                         [](const TextTemplate &label) { return readsMetadata(label); });
    // Decodes ahead while this thread draws and writes; its destructor stops
    // and joins the workers however the run ends.
    std::unique_ptr<DecodePipeline> handed =
        options.decodes ? options.decodes(files, layout.thumbSize, decodeOptions) : nullptr;
    std::optional<DecodePipeline> own;
    DecodePipeline &pictures = handed ? *handed
                                      : own.emplace(files, layout.thumbSize, options.jobs, decodeOptions,
                                                    options.memory, options.stop);
    std::int32_t slot = -1;
    bool progressive = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (options.stop.stop_requested() || observer.stopRequested())
            return false;
        ++slot;
        const QString &path = files.at(i);
        observer.pictureStarted(i, count, path);
        observer.picturePlaced(path, pageNumber, slot / geometry.columns + 1, slot % geometry.columns + 1);
        observer.statusChanged(
            QStringLiteral(" Status: Processing %1/%2 (%3).").arg(i + 1).arg(count).arg(path));
        SampledPicture picture;
        bool drawn = true;
        try {
            picture = pictures.take(i);
        } catch (const IndexError &error) {
            // A stop abandons the decode: that is no failure of the picture.
            if (options.stop.stop_requested())
                return false;
            if (!options.keepGoing)
                throw;
            // Planned already: its cell says what went wrong.
            drawn = false;
            observer.pictureFailed(path, error);
            const SheetPoint cell = cellOrigin(slot, geometry.columns, layout.thumbSize,
                                               layout.horizontalSpace, layout.verticalSpace);
            if (labelled)
                drawFailedLabelledCell(sheet.canvas(), options, layout, cell, path, error.message());
            else
                drawFailedCell(sheet.canvas(), settings, cell.x, cell.y, path, error.message());
            if (page)
                page->add(pageNumber, slot, path,
                          {displayFileName(path.mid(path.lastIndexOf(u'/') + 1)), error.message()});
        }
        if (options.stop.stop_requested())
            return false;
        if (drawn) {
            if (picture.file)
                observer.pictureFileRead(path, *picture.file);
            if (!picture.warning.isEmpty())
                observer.pictureWarning(path, picture.warning);
            progressive = picture.progressive;
            if (labelled) {
                const std::vector<CellLine> lines = placeAndDrawLabelled(sheet, settings, options, layout, geometry,
                                                                         slot, picture, path, i + 1, needsFileSize);
                if (page)
                    page->add(pageNumber, slot, path, lineTexts(path, lines));
            } else {
                placeAndDraw(sheet, settings, layout, geometry, slot, picture, path);
                if (page)
                    page->add(pageNumber, slot, path,
                              {path.mid(path.lastIndexOf(u'/') + 1),
                               QStringLiteral("%1 x %2 pixels").arg(picture.width).arg(picture.height)});
            }
            observer.pictureDrawn(path, picture.width, picture.height);
        }
        observer.progressChanged(i + 1, count);

        if (sheetCompleteAfter(i, slot, count, geometry.picturesPerSheet)) {
            sheet.complete(pageNumber, true, progressive);
            ++pageNumber;
            slot = -1;
            sheet.canvas().clear();
        }
    }
    sheet.complete(pageNumber, false, progressive);
    const std::int32_t removed = removeSheetsAbove(sheetSettings, options.format, pageNumber);
    const QString shownPage = shownDirectory + htmlPageFileName(settings.indexName);
    if (page) {
        try {
            page->write(pagePath);
        } catch (const IndexError &error) {
            throw error.filePath().isEmpty() ? error.about(shownPage) : error;
        }
        observer.pageWritten(shownPage);
    } else {
        removeEarlierPage(pagePath);
    }
    if (removed > 0)
        observer.earlierSheetsRemoved(removed);
    observer.statusChanged(QStringLiteral(" Status: Idle."));
    return true;
}

} // namespace

bool runIndex(const IndexSettings &settings, const QStringList &listedFiles,
              const RunOptions &options, RunObserver &observer)
{
    const QString shownDirectory = options.outputDirectory.isEmpty() ? settings.directory : options.outputDirectory;
    if (options.writeDirectory.isEmpty() || options.writeDirectory == shownDirectory)
        return runIndexInto(settings, listedFiles, options, shownDirectory, shownDirectory, observer);
    try {
        return runIndexInto(settings, listedFiles, options, options.writeDirectory, shownDirectory, observer);
    } catch (const IndexError &error) {
        throw error.withFolderShown(options.writeDirectory, shownDirectory);
    }
}

} // namespace varnello
