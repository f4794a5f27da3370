#pragma once

#include <ctime>
#include <memory>

#include "draw/sheetcanvas.h"
#include "layout/layoutsettings.h"
#include "output/sheetoutput.h"
#include "run/pageloop.h"

namespace varnello {

// The screen sheet: a grid of square cells on a canvas of the layout's
// size, each sheet encoded as the run's format.
class ScreenComposer : public PageComposer
{
public:
    // `sheetSettings.directory` is where the sheets are written,
    // `shownDirectory` the folder they are named by. Throws IndexError when
    // the sheets would be too large.
    ScreenComposer(const IndexSettings &settings, const IndexSettings &sheetSettings, const QString &shownDirectory,
                   const RunOptions &options, std::int32_t pictureCount, std::time_t date);
    ~ScreenComposer() override;

    std::int32_t pageCount() const override { return m_geometry.sheetCount; }
    std::int32_t columns() const override { return m_geometry.columns; }
    bool pageFullAfter(std::int32_t index, std::int32_t slot, std::int32_t count) const override;
    std::int32_t decodeSize() const override { return m_layout.thumbSize; }
    void adjustDecode(ThumbnailOptions &decode) const override;
    void begin() override;
    void startPage() override {}
    void drawPicture(std::int32_t slot, const SampledPicture &picture, const QString &path,
                     const std::vector<CellLine> &lines) override;
    void drawFailed(std::int32_t slot, const QString &path, const QString &message,
                    const std::vector<CellLine> &lines) override;
    void finishPage(std::int32_t pageNumber, bool last, bool progressive) override;
    std::int32_t pageWidth() const override { return std::int32_t(m_geometry.sheetWidth); }
    std::int32_t pageHeight() const override { return std::int32_t(m_geometry.sheetHeight); }
    SheetRect cellArea(std::int32_t slot) const override;

private:
    const IndexSettings &m_settings;
    const IndexSettings &m_sheetSettings;
    const RunOptions &m_options;
    const LayoutSettings m_layout;
    const SheetGeometry m_geometry;
    std::int32_t m_pictureCount;
    std::time_t m_date;
    QString m_folderName;
    std::unique_ptr<SheetCanvas> m_canvas;
    std::unique_ptr<SheetSink> m_sink;
};

} // namespace varnello
