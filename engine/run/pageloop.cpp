#include "run/pageloop.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/heldfolder.h"
#include "files/replacingfile.h"
#include "output/htmlpage.h"
#include "output/sheetmark.h"
#include "run/decodepipeline.h"
#include "run/pictureorder.h"
#include "run/sheetfiles.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

bool labelsUse(const RunOptions &options, QStringView field)
{
    for (const TextTemplate &label : options.labels) {
        if (label.uses(field))
            return true;
    }
    return false;
}

// The web page's record of the run: each cell's area, link and lines,
// page by page, written once the last page is.
class PageCollector
{
public:
    PageCollector(const IndexSettings &settings, const QString &shownDirectory, const PageComposer &composer,
                  const RunOptions &options)
        : m_composer(composer), m_pictureFolder(relativeFolder(shownDirectory, settings.directory))
    {
        QString folder = shownDirectory;
        if (folder.endsWith(u'/') && folder.size() > 1)
            folder.chop(1);
        m_page.folderName = folder.mid(folder.lastIndexOf(u'/') + 1);
        m_page.caption = settings.indexCaption;
        m_page.format = options.format;
        IndexSettings named = settings;
        named.directory.clear();
        m_page.sheets.resize(std::size_t(composer.pageCount()));
        for (std::int32_t page = 1; page <= composer.pageCount(); ++page) {
            HtmlSheet &sheet = m_page.sheets[std::size_t(page - 1)];
            sheet.fileName = sheetFileName(named, page, options.format);
            sheet.width = composer.pageWidth();
            sheet.height = composer.pageHeight();
        }
    }

    void add(std::int32_t page, std::int32_t slot, const QString &path, QStringList lines)
    {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        m_page.sheets[std::size_t(page - 1)].cells.push_back(
            {m_composer.cellArea(slot), percentEncodedPath(m_pictureFolder + name), std::move(lines)});
    }

    // Replaced only when complete; checkSheetTargets has vouched for the
    // name. Not flushed to disk: two more flushes a folder made --html a
    // third slower over a tree, and a page lost in a power cut is only a
    // page the next run writes again (a manifest finds it changed).
    void write(const QString &path) const
    {
        const QByteArray text = htmlFolderPageText(m_page);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        ReplacingFile file(path);
        file.setFolderFlushed(false);
        file.setFileFlushed(false);
        file.write(bytes.data(), bytes.size());
        file.commit();
    }

private:
    const PageComposer &m_composer;
    // From the pages' folder to the pictures'.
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

// A page of ours an earlier run left: it would link the cells of other
// sheets. Nothing else at the name is touched.
void removeEarlierPage(const QString &path)
{
    struct stat status;
    if (statAt(path, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) || !carriesSheetMark(path))
        return;
    if (unlinkAt(path) != 0 && errno != ENOENT)
        throw IndexError(QStringLiteral("Cannot remove earlier page %1: %2").arg(path, systemReason(errno)), path);
}

} // namespace

bool runPageLoop(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
                 const QString &writeDirectory, const QString &shownDirectory, PageComposer &composer,
                 RunObserver &observer)
{
    const std::int32_t count = std::int32_t(files.size());
    // The pictures' folder still tells which earlier sheets are not
    // pictures; the pages themselves may go elsewhere.
    IndexSettings sheetSettings = settings;
    sheetSettings.directory = writeDirectory;
    const QString pagePath = writeDirectory + htmlPageFileName(settings.indexName);
    QStringList targets = sheetFileNames(sheetSettings, options.format, composer.pageCount());
    if (options.html)
        targets << pagePath;
    checkSheetTargets(targets);
    std::optional<PageCollector> page;
    if (options.html)
        page.emplace(settings, shownDirectory, composer, options);
    composer.begin();

    const bool labelled = !options.labels.empty();
    const bool needsFileSize = labelsUse(options, u"filesize");
    // Lines a failed cell has room for: the labels', or the name and size.
    const std::size_t failedLines = std::min<std::size_t>(2, labelled ? options.labels.size() : 2);
    ThumbnailOptions decodeOptions = options.thumbnails;
    decodeOptions.metadata = std::any_of(options.labels.begin(), options.labels.end(),
                                         [](const TextTemplate &label) { return readsMetadata(label); });
    composer.adjustDecode(decodeOptions);
    // Decodes ahead while this thread draws and writes; its destructor stops
    // and joins the workers however the run ends.
    std::unique_ptr<DecodePipeline> handed =
        options.decodes ? options.decodes(files, composer.decodeSize(), decodeOptions) : nullptr;
    std::optional<DecodePipeline> own;
    DecodePipeline &pictures = handed ? *handed
                                      : own.emplace(files, composer.decodeSize(), options.jobs, decodeOptions,
                                                    options.memory, options.stop);
    const auto finishPage = [&](std::int32_t pageNumber, bool last, bool progressive) {
        const QString fileName = shownDirectory
            + sheetFileName(sheetSettings, pageNumber, options.format).mid(writeDirectory.size());
        observer.sheetSaving(fileName, pageNumber);
        // Whatever fails while the page is finished or written is about its file.
        try {
            composer.finishPage(pageNumber, last, progressive);
        } catch (const IndexError &error) {
            if (!error.filePath().isEmpty())
                throw;
            throw error.about(fileName);
        }
        observer.sheetWritten(fileName, pageNumber);
    };

    std::int32_t pageNumber = 1;
    std::int32_t slot = -1;
    bool progressive = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (options.stop.stop_requested() || observer.stopRequested())
            return false;
        ++slot;
        if (slot == 0)
            composer.startPage();
        const QString &path = files.at(i);
        const QString name = displayFileName(path.mid(path.lastIndexOf(u'/') + 1));
        observer.pictureStarted(i, count, path);
        observer.picturePlaced(path, pageNumber, slot / composer.columns() + 1, slot % composer.columns() + 1);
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
            std::vector<CellLine> lines{{name, TextCut::Middle}, {displayFileName(error.message()), TextCut::End}};
            lines.resize(failedLines);
            composer.drawFailed(slot, path, error.message(), lines);
            if (page)
                page->add(pageNumber, slot, path, {name, error.message()});
        }
        if (options.stop.stop_requested())
            return false;
        if (drawn) {
            if (picture.file)
                observer.pictureFileRead(path, *picture.file);
            if (!picture.warning.isEmpty())
                observer.pictureWarning(path, picture.warning);
            progressive = picture.progressive;
            std::vector<CellLine> lines;
            if (labelled) {
                LabelFacts facts{path, picture.width, picture.height, i + 1, std::nullopt,
                                 std::move(picture.metadata), picture.format};
                if (needsFileSize)
                    facts.fileSize = fileFactsOf(path).size;
                for (const TextTemplate &label : options.labels)
                    lines.push_back({labelText(label, facts),
                                     cutsInTheMiddle(label) ? TextCut::Middle : TextCut::End});
            } else {
                lines = {{name, TextCut::Middle},
                         {QStringLiteral("%1 x %2 pixels").arg(picture.width).arg(picture.height), TextCut::End}};
            }
            composer.drawPicture(slot, picture, path, lines);
            if (page) {
                if (labelled)
                    page->add(pageNumber, slot, path, lineTexts(path, lines));
                else
                    page->add(pageNumber, slot, path, {path.mid(path.lastIndexOf(u'/') + 1), lines[1].text});
            }
            observer.pictureDrawn(path, picture.width, picture.height);
        }
        observer.progressChanged(i + 1, count);

        if (i != count - 1 && composer.pageFullAfter(i, slot, count)) {
            finishPage(pageNumber, false, progressive);
            ++pageNumber;
            slot = -1;
        }
    }
    finishPage(pageNumber, true, progressive);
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
    return true;
}

} // namespace varnello
