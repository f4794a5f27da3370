#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QStringList>

#include "core/indexsettings.h"

namespace varnello {

class DecodePipeline;
class MemoryBudget;
struct PlannedFolder;
struct TreeRequest;

// Starts the decodes of the next folder a tree run will make while this
// folder's sheets are still encoded, written, flushed and hashed, so that
// the cores keep busy from one folder to the next. Only decodes run ahead:
// nothing of the next folder is written and none of its events told before
// its turn, and a folder that turns out otherwise (up to date, other
// pictures) simply decodes afresh. The pipelines share `budget`.
class DecodeAhead
{
public:
    DecodeAhead(const TreeRequest &request, const std::vector<PlannedFolder> &folders,
                const QJsonObject &recordedSettings, MemoryBudget *budget);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead &) = delete;
    DecodeAhead &operator=(const DecodeAhead &) = delete;

    // RunOptions::decodes for folder `index` of the plan: the pipeline
    // started for it when it decodes exactly `files` with these options,
    // else none; either way the next folder's decodes start.
    std::unique_ptr<DecodePipeline> handOver(std::size_t index, const QStringList &files, std::int32_t thumbSize,
                                             const ThumbnailOptions &options);

    // The decodes begun ahead stop: the run ends here.
    void abandon();

private:
    // The pictures folder `index`'s run will decode, as far as can be told
    // without writing anything; empty when none or it cannot be told.
    QStringList expectedPictures(std::size_t index) const;

    const TreeRequest &m_request;
    const std::vector<PlannedFolder> &m_folders;
    const QJsonObject &m_recordedSettings;
    MemoryBudget *m_budget;
    std::size_t m_index = 0;
    QStringList m_files;
    std::int32_t m_thumbSize = 0;
    ThumbnailOptions m_options;
    std::unique_ptr<DecodePipeline> m_pipeline;
};

} // namespace varnello
