#include "jpegcodec.h"

#include "indexerror.h"
#include "sheetraster.h"

DecodedPicture decodeJpegFile(const QString &) { throw IndexError(QStringLiteral("not built yet")); }
DecodedPicture decodeJpeg(const std::uint8_t *, std::size_t) { throw IndexError(QStringLiteral("not built yet")); }
std::vector<std::uint8_t> encodeJpeg(const SheetRaster &, bool) { throw IndexError(QStringLiteral("not built yet")); }
int jpeg6aErrorNumber(int installedCode) { return installedCode; }
void writeFileReplacing(const QString &, const std::vector<std::uint8_t> &) { throw IndexError(QStringLiteral("not built yet")); }
