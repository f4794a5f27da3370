#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "draw/celltext.h"
#include "layout/sheetlayout.h"
#include "picture/thumbnailer.h"
#include "run/indexrun.h"

namespace varnello {

// How the pictures of a run land on pages: the screen sheet's canvas or the
// printed page. A composer places and draws cells and starts and finishes
// its pages; the loop (runPageLoop) does the rest, alike for every
// composer. Built by planning the pages, so a layout that cannot be made
// throws before anything is touched.
class PageComposer
{
public:
    virtual ~PageComposer() = default;

    virtual std::int32_t pageCount() const = 0;
    // Of the grid, for the cells' rows and columns.
    virtual std::int32_t columns() const = 0;
    // Where a picture's cell of `slot` (from 0) is complete, so that the
    // loop turns the page after picture `index` of `count`.
    virtual bool pageFullAfter(std::int32_t index, std::int32_t slot, std::int32_t count) const = 0;

    // The square the pictures are decoded into, and what else the decode
    // needs of this composer.
    virtual std::int32_t decodeSize() const = 0;
    virtual void adjustDecode(ThumbnailOptions &decode) const = 0;

    // Opens the output, once the names are checked.
    virtual void begin() = 0;
    virtual void startPage() = 0;
    // `lines` are the labels', or the name and size without labels.
    virtual void drawPicture(std::int32_t slot, const SampledPicture &picture, const QString &path,
                             const std::vector<CellLine> &lines) = 0;
    // `lines` name the picture and what went wrong, as many as the labels.
    virtual void drawFailed(std::int32_t slot, const QString &path, const QString &message,
                            const std::vector<CellLine> &lines) = 0;
    // Page text, then out into its file; the last completes the output.
    // Throws IndexError; the loop names the file.
    virtual void finishPage(std::int32_t pageNumber, bool last, bool progressive) = 0;

    // The web page's image of a page and a cell's area on it, in its pixels.
    virtual std::int32_t pageWidth() const = 0;
    virtual std::int32_t pageHeight() const = 0;
    virtual SheetRect cellArea(std::int32_t slot) const = 0;
};

// runIndex's loop over `files` (in their final order), the pages written
// into `writeDirectory`, the folder named `shownDirectory`: checks the
// names, decodes ahead, draws each picture through `composer`, tells the
// observer, keeps going past a failed picture with options.keepGoing,
// saves each page, writes or removes the web page, and removes the
// earlier sheets numbered above the last.
bool runPageLoop(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
                 const QString &writeDirectory, const QString &shownDirectory, PageComposer &composer,
                 RunObserver &observer);

} // namespace varnello
