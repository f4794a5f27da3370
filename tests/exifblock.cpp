/*
 * Builds little-endian EXIF blocks, and small JPEGs that carry them, as input for tests. Offsets
 * count from the "II" of the TIFF header, not from the "Exif" before it. Both forms of exifBlock()
 * first work out where the IFDs will lie from the sizes dataBytes() counts, then write them in
 * that same order. putIfd() appends to the output and takes the given offset unchecked, so sizes
 * and writing order must stay in step.
 */
#include "exifblock.h"

#include "draw/sheetraster.h"
#include "output/jpegwriter.h"

namespace {

void put16(QByteArray &out, std::uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(QByteArray &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t dataBytes(const std::vector<ExifField> &fields)
{
    std::uint32_t size = 0;
    for (const ExifField &f : fields) {
        // Values up to four bytes sit inside their entry and take no room here; longer ones are
        // rounded up to an even size, 5 to 6, exactly as putIfd() pads them.
        if (f.bytes.size() > 4)
            size += std::uint32_t(f.bytes.size() + 1) & ~1u;
    }
    return size;
}

std::uint32_t ifdBytes(const std::vector<ExifField> &fields)
{
    // Entry count, 12 bytes an entry, offset of the next IFD, then the long values.
    return 2 + 12 * std::uint32_t(fields.size()) + 4 + dataBytes(fields);
}

// The IFD at `at`, its long values right after it; `next` the offset of
// the IFD that follows it, 0 for none.
void putIfd(QByteArray &out, std::uint32_t at, const std::vector<ExifField> &fields, std::uint32_t next = 0)
{
    std::uint32_t data = at + 2 + 12 * std::uint32_t(fields.size()) + 4;
    // Held back so that the entries stay in one unbroken run.
    QByteArray values;
    put16(out, std::uint32_t(fields.size()));
    for (const ExifField &f : fields) {
        put16(out, f.tag);
        put16(out, f.type);
        put32(out, f.count);
        if (f.bytes.size() <= 4) {
            QByteArray inline4(f.bytes.data(), qsizetype(f.bytes.size()));
            inline4.resize(4, '\0');
            out += inline4;
        } else {
            put32(out, data);
            QByteArray value(f.bytes.data(), qsizetype(f.bytes.size()));
            if (value.size() % 2)
                value += '\0';
            values += value;
            data += std::uint32_t(value.size());
        }
    }
    put32(out, next);
    out += values;
}

} // namespace

ExifField exifText(std::uint16_t tag, const std::string &text)
{
    // The count includes the closing NUL: "abc" has four bytes and fits in its entry, "abcd" has
    // five and goes outside.
    return {tag, 2, std::uint32_t(text.size() + 1), text + '\0'};
}

ExifField exifShort(std::uint16_t tag, std::uint16_t value)
{
    return {tag, 3, 1, std::string{char(value & 0xFF), char(value >> 8)}};
}

ExifField exifLong(std::uint16_t tag, std::uint32_t value)
{
    QByteArray bytes;
    put32(bytes, value);
    return {tag, 4, 1, bytes.toStdString()};
}

ExifField exifRational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
{
    QByteArray bytes;
    put32(bytes, numerator);
    put32(bytes, denominator);
    return {tag, 5, 1, bytes.toStdString()};
}

QByteArray exifBlock(const std::vector<ExifField> &ifd0, const std::vector<ExifField> &exif)
{
    std::vector<ExifField> first = ifd0;
    const std::uint32_t ifd0At = 8;
    // Counts one entry more than first holds, for the pointer added below; its four bytes fit in
    // the entry, so dataBytes() can leave it out. With no fields: 8 + 2 + 12 + 4 = 26.
    const std::uint32_t exifAt = ifd0At + 2 + 12 * std::uint32_t(first.size() + 1) + 4 + dataBytes(first);
    QByteArray pointer;
    put32(pointer, exifAt);
    first.push_back({0x8769, 4, 1, pointer.toStdString()});

    QByteArray tiff("II");
    put16(tiff, 42);
    put32(tiff, ifd0At);
    putIfd(tiff, ifd0At, first);
    putIfd(tiff, exifAt, exif);
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray exifBlock(const std::vector<ExifField> &ifd0, const std::vector<ExifField> &exif,
                     const std::vector<ExifField> &interop, const QByteArray &thumbnail)
{
    // Every IFD's place follows from the sizes of those before it; the
    // pointers' own sizes are counted by adding them before measuring.
    std::vector<ExifField> first = ifd0;
    // The zero holds the place until the offset is known; a LONG takes four bytes whatever its
    // value. It has to stay last, as back() fills it in.
    first.push_back(exifLong(0x8769, 0));
    std::vector<ExifField> second = exif;
    if (!interop.empty())
        second.push_back(exifLong(0xA005, 0));
    std::vector<ExifField> thumbnailIfd;
    if (!thumbnail.isEmpty())
        thumbnailIfd = {exifShort(0x0103, 6), exifLong(0x0201, 0), exifLong(0x0202, std::uint32_t(thumbnail.size()))};

    const std::uint32_t ifd0At = 8;
    const std::uint32_t exifAt = ifd0At + ifdBytes(first);
    const std::uint32_t interopAt = exifAt + ifdBytes(second);
    const std::uint32_t ifd1At = interopAt + (interop.empty() ? 0 : ifdBytes(interop));
    const std::uint32_t thumbnailAt = ifd1At + ifdBytes(thumbnailIfd);
    first.back() = exifLong(0x8769, exifAt);
    if (!interop.empty())
        second.back() = exifLong(0xA005, interopAt);
    if (!thumbnail.isEmpty())
        thumbnailIfd[1] = exifLong(0x0201, thumbnailAt);

    QByteArray tiff("II");
    put16(tiff, 42);
    put32(tiff, ifd0At);
    putIfd(tiff, ifd0At, first, thumbnail.isEmpty() ? 0 : ifd1At);
    putIfd(tiff, exifAt, second);
    if (!interop.empty())
        putIfd(tiff, interopAt, interop);
    if (!thumbnail.isEmpty()) {
        putIfd(tiff, ifd1At, thumbnailIfd);
        tiff += thumbnail;
    }
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray jpegWithExif(const QByteArray &app1, int width, int height)
{
    varnello::SheetRaster raster(width, height);
    raster.fill({0, 0, width, height}, 0x808080);
    const std::vector<std::uint8_t> encoded = varnello::encodeJpeg(raster, false, 0, false);
    QByteArray jpeg(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
    if (app1.isEmpty())
        return jpeg;
    QByteArray marker("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker, high byte first: 300 bytes of app1
    // give 302, 01 2E. Two bytes allow app1 at most 65533.
    const int length = int(app1.size()) + 2;
    marker += char(length >> 8);
    marker += char(length & 0xFF);
    return jpeg.left(2) + marker + app1 + jpeg.mid(2);
}
