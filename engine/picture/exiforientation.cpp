#include "picture/exiforientation.h"

#include <memory>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

namespace varnello {

namespace {

struct DataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

} // namespace

Orientation exifOrientationOfBlock(const std::uint8_t *block, std::size_t size)
{
    // An APP1 marker holds at most 65533 bytes.
    if (!block || size == 0 || size > 0xFFFF)
        return Orientation::Normal;
    const std::unique_ptr<ExifData, DataDeleter> exif(exif_data_new());
    if (!exif)
        return Orientation::Normal;
    // Left on, libexif "repairs" the data by adding the tags the standard
    // requires, with made-up values; we want what the file says.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), block, unsigned(size));

    ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2
        || !entry->data)
        return Orientation::Normal;
    return orientationFromTag(exif_get_short(entry->data, exif_data_get_byte_order(exif.get())));
}

} // namespace varnello
