#include "picture/exiforientation.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>

namespace varnello {

namespace {

struct LoaderDeleter
{
    void operator()(ExifLoader *loader) const { exif_loader_unref(loader); }
};
struct DataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};
using Loader = std::unique_ptr<ExifLoader, LoaderDeleter>;

std::int32_t orientationFromBlock(const unsigned char *block, unsigned int blockSize)
{
    if (!block || blockSize == 0)
        return 1;
    const std::unique_ptr<ExifData, DataDeleter> exif(exif_data_new());
    if (!exif)
        return 1;
    // Left on, libexif "repairs" the data by adding the tags the standard
    // requires, with made-up values; we want what the file says.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), block, blockSize);

    ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2
        || !entry->data)
        return 1;
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

// Reads the tag from the APP1 block the loader found.
std::int32_t orientationFromLoader(ExifLoader *loader)
{
    const unsigned char *block = nullptr;
    unsigned int blockSize = 0;
    exif_loader_get_buf(loader, &block, &blockSize);
    return orientationFromBlock(block, blockSize);
}

} // namespace

std::int32_t exifOrientation(const std::uint8_t *data, std::size_t size)
{
    const Loader loader(exif_loader_new());
    if (!loader || !data)
        return 1;
    // The EXIF block stands near the start; a picture larger than the
    // loader's count can take has it within the first 4 GB all the same.
    const auto length = unsigned(std::min<std::size_t>(size, std::numeric_limits<unsigned>::max()));
    exif_loader_write(loader.get(), const_cast<std::uint8_t *>(data), length);
    return orientationFromLoader(loader.get());
}

std::int32_t exifOrientationOfFile(const QString &path)
{
    QFile file(path);
    const Loader loader(exif_loader_new());
    if (!loader || !file.open(QIODevice::ReadOnly))
        return 1;
    // The loader stops asking once it has the EXIF block or knows there is
    // none, so only the head of the file is read.
    unsigned char chunk[4096];
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char *>(chunk), sizeof chunk);
        if (n <= 0 || !exif_loader_write(loader.get(), chunk, unsigned(n)))
            break;
    }
    return orientationFromLoader(loader.get());
}

std::int32_t exifOrientationOfBlock(const std::uint8_t *block, std::size_t size)
{
    // An APP1 marker holds at most 65533 bytes.
    if (size > 0xFFFF)
        return 1;
    return orientationFromBlock(block, unsigned(size));
}

} // namespace varnello
