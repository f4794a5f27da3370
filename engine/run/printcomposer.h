#pragma once

#include <ctime>
#include <memory>

#include "draw/printtype.h"
#include "layout/printlayout.h"
#include "output/printpages.h"
#include "run/pageloop.h"

namespace varnello {

// The page laid out on paper (RunOptions::print): pictures at the print
// resolution in the settings' grid, text set as type, a PDF's cells linked
// to their pictures.
class PrintComposer : public PageComposer
{
public:
    // `sheetSettings.directory` is where the pages are written,
    // `shownDirectory` the folder they are named by and link from. Throws
    // IndexError with printLayoutFault's words when the layout is not
    // usable.
    PrintComposer(const IndexSettings &settings, const IndexSettings &sheetSettings, const QString &shownDirectory,
                  const RunOptions &options, std::int32_t pictureCount, std::time_t date);
    ~PrintComposer() override;

    std::int32_t pageCount() const override { return m_pageCount; }
    std::int32_t columns() const override { return m_geometry.columns; }
    bool pageFullAfter(std::int32_t index, std::int32_t slot, std::int32_t count) const override;
    std::int32_t decodeSize() const override { return std::max(m_geometry.boxWidth, m_geometry.boxHeight); }
    void adjustDecode(ThumbnailOptions &decode) const override;
    void begin() override;
    void startPage() override;
    void drawPicture(std::int32_t slot, const SampledPicture &picture, const QString &path,
                     const std::vector<CellLine> &lines) override;
    void drawFailed(std::int32_t slot, const QString &path, const QString &message,
                    const std::vector<CellLine> &lines) override;
    void finishPage(std::int32_t pageNumber, bool last, bool progressive) override;
    std::int32_t pageWidth() const override { return m_geometry.pageWidth; }
    std::int32_t pageHeight() const override { return m_geometry.pageHeight; }
    SheetRect cellArea(std::int32_t slot) const override { return printCellRect(m_geometry, slot); }

private:
    void drawLines(std::int32_t slot, const std::vector<CellLine> &lines);

    const IndexSettings &m_settings;
    const RunOptions &m_options;
    const PrintOptions &m_print;
    const PrintGeometry m_geometry;
    PrintType m_labels;
    PrintType m_lines;
    std::int32_t m_pageCount;
    std::int32_t m_pictureCount;
    std::time_t m_date;
    QString m_sheetDirectory;
    PrintPages m_pages;
};

} // namespace varnello
