#include "indexrun.h"

#include "indexerror.h"

QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber, SheetFormat format)
{
    return settings.directory + settings.indexName + QString::number(pageNumber)
        + (format == SheetFormat::Png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

bool runIndex(const IndexSettings &, const QStringList &files, const RunOptions &, RunObserver &)
{
    if (files.isEmpty())
        return true;
    throw IndexError(QStringLiteral("not built yet"));
}
