#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "picture/jpeg/jpegcodec.h"
#include "output/sheetoutput.h"

namespace varnello {

struct RunOptions
{
    std::int32_t pixelsPerInch = 96;
    SheetFormat format = SheetFormat::Jpeg;
    // Pages of a PDF.
    PaperSize paper = PaperSize::Sheet;
    // Pictures decoded at once, ahead of the drawing: 0 one per core, 1
    // decodes on the run's own thread.
    std::int32_t jobs = 0;
    // A picture that cannot be opened or decoded is passed over and
    // reported to the observer instead of ending the run.
    bool keepGoing = false;
    ThumbnailOptions thumbnails;
};

// What a front end learns from a run while it lasts.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // `repaintNow`: the text should be shown before the run goes on.
    virtual void statusChanged(const QString &text, bool repaintNow) = 0;
    // `done` of `total` pictures drawn.
    virtual void progressChanged(std::int32_t done, std::int32_t total) { (void)done; (void)total; }
    // Asked before each picture; true ends the run there, keeping the
    // sheets written so far and dropping the one in progress.
    virtual bool stopRequested() { return false; }
    // With keepGoing: `path` was passed over for `message`.
    virtual void pictureSkipped(const QString &path, const QString &message) { (void)path; (void)message; }
    // After the last sheet: `count` earlier sheets numbered above it are gone.
    virtual void earlierSheetsRemoved(std::int32_t count) { (void)count; }
};

// directory + indexName + page + ".jpg" (".png"); directory + indexName +
// ".pdf" for the one PDF of a run.
QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber,
                      SheetFormat format = SheetFormat::Jpeg);

// Draws every picture of `files` onto sheets and writes them into
// settings.directory. Earlier sheets of settings.indexName among `files`
// are left out; before the first picture is decoded, every sheet name is
// checked (checkSheetTargets); once the last sheet is written, the earlier
// sheets numbered above it are removed. Throws IndexError at the first
// failure, or with options.keepGoing at the first failure that is not a
// picture's own. Returns false when the observer asked to stop before the
// end.
bool runIndex(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
              RunObserver &observer);

} // namespace varnello
