/*
 * Chooses a reader for a picture file from one constant table, whose rows pair a format with a
 * test of the file name, a test of the first bytes and a function that opens the reader. Lookups
 * by name and lists of formats are answered from the same rows, walked in order, so the earlier
 * row wins a tie. Opening a picture reads its first bytes, weighs them against its name, and
 * passes the open descriptor on to the chosen row.
 */
#include "picture/pictureformats.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include <unistd.h>

#include <QFileInfo>

#include "core/indexsettings.h"
#include "files/filedescriptor.h"
#include "picture/heif/heifreader.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/png/pngreader.h"
#include "picture/tiff/tiffreader.h"
#include "picture/raw/rawreader.h"
#include "picture/webp/webpreader.h"

namespace varnello {

namespace {

// JPEG must stay the first row: openPicture considers it whatever the options say and falls back
// on it, and pictureFormatName does too.
const PictureFormatEntry formats[] = {
    {PictureFormat::Jpeg, "jpeg", takesJpegName, looksLikeJpeg, openJpeg},
    {PictureFormat::Png, "png", hasPngExtension, looksLikePng, openPng},
    {PictureFormat::Tiff, "tiff", hasTiffExtension, looksLikeTiff, openTiff},
    {PictureFormat::Webp, "webp", hasWebpExtension, looksLikeWebp, openWebp},
    {PictureFormat::Heif, "heif", hasHeifExtension, looksLikeHeif, openHeif},
    // After TIFF's: an unnamed TIFF-built file is a TIFF.
    {PictureFormat::Raw, "raw", hasRawExtension, looksLikeRaw, openRaw},
};

// The first bytes of the file, read without moving its offset; none when
// they cannot be read (the reader will say why).
std::span<const std::uint8_t> headOf(const FileDescriptor &file, std::uint8_t (&head)[pictureHeadBytes])
{
    const std::int64_t got = readAt(file.get(), head, sizeof head, 0);
    // A failed read must not reach the cast, where a negative count would become a huge length.
    // The span points into the caller's array, which has to outlive it.
    return {head, got > 0 ? std::size_t(got) : 0};
}

} // namespace

std::span<const PictureFormatEntry> pictureFormats()
{
    return formats;
}

std::optional<PictureFormat> pictureFormatNamed(const QString &name)
{
    for (const PictureFormatEntry &entry : formats) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.format;
    }
    // The words people call the files by, their extensions.
    static const std::pair<const char *, PictureFormat> aliases[] = {
        {"jpg", PictureFormat::Jpeg}, {"tif", PictureFormat::Tiff},
        {"heic", PictureFormat::Heif}, {"avif", PictureFormat::Heif},
    };
    for (const auto &[alias, format] : aliases) {
        if (name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0)
            return format;
    }
    // These come from rawExtensions() rather than the aliases above, so an extension added there
    // is understood here as well.
    for (const char *extension : rawExtensions()) {
        if (name.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return PictureFormat::Raw;
    }
    return std::nullopt;
}

std::optional<PictureFormatSet> parsePictureFormats(const QString &list)
{
    // Only the whole list can be "all"; in "jpeg,all" the second part is looked up as a format
    // name.
    if (list.trimmed() == QLatin1String("all"))
        return PictureFormatSet::all();
    PictureFormatSet set = PictureFormatSet::none();
    // Empty parts are kept, so an empty list or a stray comma makes the whole list unknown rather
    // than being skipped.
    for (const QString &part : list.split(QLatin1Char(','))) {
        const std::optional<PictureFormat> format = pictureFormatNamed(part.trimmed());
        if (!format)
            return std::nullopt;
        set.add(*format);
    }
    return set;
}

bool isPictureFileName(const QString &fileName, PictureFormatSet taken)
{
    // JPEG has no privilege here, unlike in openPicture: it counts only when the set holds it.
    for (const PictureFormatEntry &entry : formats) {
        if (taken.contains(entry.format) && entry.matchesName(fileName))
            return true;
    }
    return false;
}

const char *pictureFormatName(PictureFormat format)
{
    for (const PictureFormatEntry &entry : formats) {
        if (entry.format == format)
            return entry.name;
    }
    return formats[0].name;
}

std::unique_ptr<PictureReader> openPicture(const QString &path, const ThumbnailOptions &options)
{
    return openPicture(openPictureFile(path), path, options);
}

std::unique_ptr<PictureReader> openPicture(FileDescriptor file, const QString &path,
                                           const ThumbnailOptions &options)
{
    std::uint8_t buffer[pictureHeadBytes];
    const std::span<const std::uint8_t> head = headOf(file, buffer);
    // JPEG, the first, is always a candidate: with JPEG alone the choice is
    // as it has always been.
    const auto considered = [&](const PictureFormatEntry &entry) {
        // The first row is recognised by its address, so the loop below must pass references into
        // the table, not copies.
        return &entry == &formats[0] || options.formats.contains(entry.format);
    };
    // Only the last part of the path is tested, so a folder called "a.jpg" does not lend its
    // extension to the files in it.
    const QString name = QFileInfo(path).fileName();
    const PictureFormatEntry *named = nullptr;
    const PictureFormatEntry *sniffed = nullptr;
    for (const PictureFormatEntry &entry : formats) {
        if (!considered(entry))
            continue;
        // The loop runs on after a match, since the name and the content may point to different
        // rows. A PNG called "a.jpg" gives JPEG as named and PNG as sniffed; JPEG's sniffer
        // refuses the bytes, so PNG is chosen if the options allow it.
        if (!named && entry.matchesName(name))
            named = &entry;
        if (!sniffed && entry.sniff(head))
            sniffed = &entry;
    }
    // Formats built on another (a DNG is a TIFF) are told apart by the
    // name when the content agrees with it.
    const PictureFormatEntry *chosen = named && named->sniff(head) ? named : sniffed ? sniffed : named;
    if (!chosen)
        chosen = &formats[0];
    // The descriptor is given away here, its offset still where the caller left it.
    return chosen->open(std::move(file), path, options);
}

} // namespace varnello
