#pragma once

#include <cstdint>
#include <stop_token>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "output/sheetoutput.h"

namespace varnello {

class MemoryBudget;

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
    // Requested from another thread, ends the run as RunObserver's
    // stopRequested() does, and sooner: it reaches the decodes in progress
    // wherever they wait (a file, memory).
    std::stop_token stop;
    // What the decodes in flight share; none: a budget of runMemoryTotal()
    // (run/decodepipeline.h).
    MemoryBudget *memory = nullptr;
};

// What a front end learns from a run while it lasts: the run tells what
// happens, each front end decides how to show it.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // A line for the status bar or the console, as the user reads it.
    virtual void statusChanged(const QString &text) = 0;
    // Picture `index` (from 0) of the `count` being drawn comes next; its
    // status line follows.
    virtual void pictureStarted(std::int32_t index, std::int32_t count, const QString &path)
    {
        (void)index; (void)count; (void)path;
    }
    // `done` of `total` pictures drawn.
    virtual void progressChanged(std::int32_t done, std::int32_t total) { (void)done; (void)total; }
    // Asked before each picture; true ends the run there, keeping the
    // sheets written so far and dropping the one in progress.
    virtual bool stopRequested() { return false; }
    // With keepGoing: `path` was passed over for `message`.
    virtual void pictureFailed(const QString &path, const QString &message) { (void)path; (void)message; }
    // Sheet `page` (from 1) is in `path`. The pages of a PDF share its path,
    // and the file is complete once its last page has been told.
    virtual void sheetWritten(const QString &path, std::int32_t page) { (void)path; (void)page; }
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
