#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <stop_token>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "core/texttemplate.h"
#include "layout/sheetlayout.h"
#include "files/filefacts.h"
#include "output/sheetoutput.h"
#include "run/pictureorder.h"
#include "run/printoptions.h"

namespace varnello {

class DecodePipeline;
class IndexError;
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

    // The lines under each thumbnail, each cut to fit, the space between
    // rows grown to hold them; none keeps the name and size lines.
    std::vector<TextTemplate> labels;
    // Label lines keep at least a space's width from their neighbours' and
    // stay within the sheet (--fit; fitLinesToCells() also sets the name and
    // size lines as labels).
    bool fitLines = false;
    // The caption line at each sheet's foot; none keeps the caption and
    // " (Page n of m)".
    std::optional<TextTemplate> footer;
    PictureSort sort = PictureSort::Name;
    bool reverse = false;
    // A web page beside the sheets (output/htmlpage.h), each thumbnail
    // linking to its picture; without it a page of ours left at the name
    // by an earlier run is removed, as it would show other sheets.
    bool html = false;
    // The footer's {date}; 0 takes the time the run starts.
    std::time_t date = 0;
    // Where the sheets go, ending with the separator; empty: beside the
    // pictures, in settings.directory.
    QString outputDirectory;
    // Where the sheets are written when that is not the path they are
    // named by: a held folder's path (files/heldfolder.h), through which
    // every write, rename and remove is made relative to the folder's
    // descriptor, so that a link swapped in for the folder or a parent
    // after it was opened cannot send them elsewhere, with /proc or
    // without. Events and errors still name outputDirectory (or
    // settings.directory). Empty: runIndex opens and holds the named
    // folder itself.
    QString writeDirectory;
    // The caller holds the lock of the folder the sheets are written into
    // (run/folderlock.h), as a tree run does from before it reads the
    // folder's manifest; otherwise the run takes it itself.
    bool folderLocked = false;
    // Whether each sheet's folder is flushed after the sheet's rename. A
    // tree run flushes its folders' file systems once at its end instead:
    // every sheet is on disk before it replaces one either way.
    bool flushFolders = true;
    // Requested from another thread, ends the run as RunObserver's
    // stopRequested() does, and sooner: it reaches the decodes in progress
    // wherever they wait (a file, memory).
    std::stop_token stop;
    // What the decodes in flight share; none: a budget of runMemoryTotal()
    // (run/decodepipeline.h).
    MemoryBudget *memory = nullptr;
    // Where the decodes come from: handed the pictures in the run's order,
    // the side they are decoded for and the decodes' options, a pipeline
    // already decoding exactly those (a tree run starts the next folder's
    // while this one's sheets are finished), or none for one of the run's
    // own. None: always one of the run's own.
    std::function<std::unique_ptr<DecodePipeline>(const QStringList &files, std::int32_t thumbSize,
                                                  const ThumbnailOptions &options)>
        decodes;
    // The page laid out on paper (run/printcomposer.h) in place of the
    // screen sheet; none: the screen sheet, as it always was.
    std::optional<PrintOptions> print;
};

// What a front end learns from a run while it lasts: the run tells what
// happens, each front end decides how to show it. The run says no words of
// its own: the status texts are the front ends' (a run that ends without
// throwing is idle).
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // Picture `index` (from 0) of the `count` being drawn comes next.
    virtual void pictureStarted(std::int32_t index, std::int32_t count, const QString &path)
    {
        (void)index; (void)count; (void)path;
    }
    // The picture whose start was told last stands on sheet `page`, in
    // `row` and `column` of its grid (all from 1), drawn or not.
    virtual void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column)
    {
        (void)path; (void)page; (void)row; (void)column;
    }
    // With ThumbnailOptions::fileFacts: the stamp and hash of the bytes the
    // picture was drawn from; told before pictureDrawn.
    virtual void pictureFileRead(const QString &path, const FileFacts &facts) { (void)path; (void)facts; }
    // The picture whose start was told last is drawn; `width` x `height` is
    // its own size, as its cell names it.
    virtual void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height)
    {
        (void)path; (void)width; (void)height;
    }
    // `done` of `total` pictures drawn.
    virtual void progressChanged(std::int32_t done, std::int32_t total) { (void)done; (void)total; }
    // Asked before each picture; true ends the run there, keeping the
    // sheets written so far and dropping the one in progress.
    virtual bool stopRequested() { return false; }
    // With keepGoing: `path` was passed over for `error`.
    virtual void pictureFailed(const QString &path, const IndexError &error) { (void)path; (void)error; }
    // `path` is drawn, but the decoder found it damaged and said `message`
    // ("Premature end of JPEG file"): as far as it got, the rest grey.
    virtual void pictureWarning(const QString &path, const QString &message) { (void)path; (void)message; }
    // Sheet `page` (from 1) is about to be encoded and written to `path`:
    // the run's longest wait after its pictures'.
    virtual void sheetSaving(const QString &path, std::int32_t page) { (void)path; (void)page; }
    // Sheet `page` (from 1) is in `path`. The pages of a PDF share its path,
    // and the file is complete once its last page has been told.
    virtual void sheetWritten(const QString &path, std::int32_t page) { (void)path; (void)page; }
    // With RunOptions::html, after the last sheet: the web page is in `path`.
    virtual void pageWritten(const QString &path) { (void)path; }
    // After the last sheet: `count` earlier sheets numbered above it are gone.
    virtual void earlierSheetsRemoved(std::int32_t count) { (void)count; }
    // Another run is writing sheets in `directory`: this one waits for it to
    // finish before it looks at the folder, then does its whole job. Told
    // once, before anything else.
    virtual void folderWaiting(const QString &directory) { (void)directory; }
    // Before the first picture: `path`, listed as a picture, is a sheet of
    // ours (its mark's digest proves it) and is left out of the sheets.
    virtual void sheetLeftOut(const QString &path) { (void)path; }
};

// directory + indexName + page + ".jpg" (".png"); directory + indexName +
// ".pdf" for the one PDF of a run.
QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber,
                      SheetFormat format = SheetFormat::Jpeg);

// Every name a run of `pageCount` pages writes: one per page, or the one
// document.
QStringList sheetFileNames(const IndexSettings &settings, SheetFormat format, std::int32_t pageCount);

// The layout a run uses: the settings' own, the space between rows grown
// to hold options.labels.
LayoutSettings runLayoutSettings(const IndexSettings &settings, const RunOptions &options);

// The pictures in the order of options.sort and options.reverse. Reads
// every header when that order needs the capture time or options.keepGoing
// is set, leaving out a file the sheet mark's digest proves a sheet of ours
// (under a name the scan took for a photo's), told to the observer
// (sheetLeftOut); with keepGoing, a picture whose header cannot be read is
// reported to the observer and left out, so that the page numbers and the
// sheet count are those of the pictures drawn.
QStringList orderedPictures(const QStringList &files, const RunOptions &options, RunObserver &observer);

// Draws every picture of `files` onto sheets and writes them into
// options.outputDirectory, or settings.directory when that is empty, under
// the folder's lock (waiting while another run holds it, unless
// options.folderLocked says the caller holds it), first removing the
// temporary files a killed run left there (removeStaleTemporaryFiles).
// Earlier sheets of settings.indexName among `files` are left out; before
// the first picture is decoded, every sheet name is checked
// (checkSheetTargets); once the last sheet is written, the earlier sheets
// numbered above it are removed. Throws IndexError at the first
// failure, or with options.keepGoing at the first failure that is not a
// picture's own. Returns false when the observer asked to stop before the
// end, or while the run waited for the lock.
bool runIndex(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
              RunObserver &observer);

} // namespace varnello
