#include "tree/decodeahead.h"

#include <algorithm>

#include "run/decodepipeline.h"
#include "run/sheetfiles.h"
#include "tree/manifest.h"
#include "tree/manifestrecorder.h"
#include "tree/treerun.h"

namespace varnello {

namespace {

// What the thumbnails decoded ahead of a folder's turn may hold at most.
constexpr std::int64_t waitingBytes = std::int64_t(32) << 20;

} // namespace

DecodeAhead::DecodeAhead(const TreeRequest &request, const std::vector<PlannedFolder> &folders,
                         const QJsonObject &recordedSettings, MemoryBudget *budget)
    : m_request(request), m_folders(folders), m_recordedSettings(recordedSettings), m_budget(budget)
{
}

DecodeAhead::~DecodeAhead() = default;

std::unique_ptr<DecodePipeline> DecodeAhead::handOver(std::size_t index, const QStringList &files,
                                                      std::int32_t thumbSize, const ThumbnailOptions &options)
{
    std::unique_ptr<DecodePipeline> handed;
    if (m_pipeline && m_index == index && m_files == files && m_thumbSize == thumbSize && m_options == options)
        handed = std::move(m_pipeline);
    // Abandoned decodes cost only their time.
    m_pipeline.reset();
    // One decode thread decodes in take(): nothing would run ahead.
    if (decodeWorkerCount(m_request.options.jobs) <= 1 || index + 1 >= m_folders.size())
        return handed;
    QStringList next = expectedPictures(index + 1);
    if (next.isEmpty())
        return handed;
    m_index = index + 1;
    m_files = std::move(next);
    m_thumbSize = thumbSize;
    m_options = options;
    // The whole folder may wait decoded, so that the workers keep on while
    // this folder's end holds the drawing thread; its thumbnails, not the
    // decodes' own memory, which the budget bounds.
    const std::int64_t thumbnailBytes = std::max<std::int64_t>(std::int64_t(thumbSize) * thumbSize * 3, 1);
    const auto ahead = std::int32_t(std::min<std::int64_t>(m_files.size(), waitingBytes / thumbnailBytes));
    m_pipeline = std::make_unique<DecodePipeline>(m_files, m_thumbSize, m_request.options.jobs, m_options, m_budget,
                                                  m_request.options.stop, ahead);
    return handed;
}

void DecodeAhead::abandon()
{
    m_pipeline.reset();
}

QStringList DecodeAhead::expectedPictures(std::size_t index) const
{
    const PlannedFolder &planned = m_folders[index];
    // Another order than the names' is known only once the run reads the
    // pictures' headers or dates in its turn.
    if (!planned.refusal.isEmpty() || m_request.options.sort != PictureSort::Name || m_request.options.reverse)
        return {};
    if (m_request.manifest && !m_request.force) {
        // Read where the run will read it, without opening the output
        // folder: that may create it.
        const ManifestFile found =
            readManifest(planned.outputDirectory + manifestFileName(m_request.settings.indexName));
        if (found.manifest
            && upToDate(*found.manifest, m_recordedSettings, planned.folder.directory, planned.pictures,
                        planned.outputDirectory))
            return {};
    }
    IndexSettings settings = m_request.settings;
    settings.directory = planned.folder.directory;
    return withoutEarlierSheets(planned.pictures, settings);
}

} // namespace varnello
