#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

struct jpeg_compress_struct;
typedef struct _cairo_surface cairo_surface_t;

namespace varnello {

// The most bytes one page of a sheet file can take: a raster at the
// largest pixel count, three bytes a pixel, with room for any encoder's
// overhead. A larger file was not written by us, and is never read whole
// to find out.
inline constexpr std::int64_t sheetPageFileBound = std::int64_t(1) << 30;

// Every sheet this program writes carries this text where its format keeps
// words beside the picture: a JPEG comment, a PNG text chunk, a PDF's
// Creator. It tells our own earlier sheets from the user's files, so a run
// neither draws them as pictures nor replaces anything else.
//
// In JPEG and PNG sheets the words go on: " sha256:" and the SHA-256, in 64
// lower-case hexadecimal digits, of every byte of the file after the
// comment segment or text chunk that holds them, to the file's end (the
// tables, the entropy-coded data and EOI; the IDAT chunks and IEND). Editors
// keep a comment but not the data, so a copy that was edited, or a photo
// that took the comment over, no longer matches and is the user's file.
// The words alone follow in a comment or text chunk of their own, which is
// what builds before the digest look for.
inline constexpr char sheetMarkText[] = "Varnello index sheet";

// What a file's mark tells of it.
enum class SheetMark
{
    // No mark, or a digest that does not match the data: the user's file.
    None,
    // The words alone: the comment or text of JPEG and PNG sheets written
    // before the digest, a PDF's Creator, a web page's head. Ours only at a
    // name the run itself writes or removes (its base name); anywhere else
    // the words prove nothing.
    Unproven,
    // A JPEG or PNG sheet whose digest matches its data: ours under any name.
    Proven,
};

// Writes the comment with room for the digest; call between
// jpeg_start_compress and the first scanline. Holds nothing that needs
// destroying, so libjpeg's error exit may jump through it.
void markJpegSheet(jpeg_compress_struct *info);
// Fills in the digest of the comment markJpegSheet wrote into `jpeg`, a
// complete file. Nothing else changes.
void sealJpegSheet(std::vector<std::uint8_t> &jpeg);
// `png` (a complete file without text) with the mark's text chunk before
// its first IDAT, where an image writer puts its text.
std::vector<std::uint8_t> markedPngSheet(const QByteArray &png);
void markPdfSheets(cairo_surface_t *pdfSurface);

// The mark of `path`, a regular file (not a symbolic link to one) whose JPEG
// comment, PNG text or PDF Creator is the mark, or a web page of ours
// (output/htmlpage.h: it opens with htmlPageMark). Reads a few KB where a
// mark can stand: the head of a JPEG or PNG, the tail and the information
// dictionary of a PDF; the rest of a JPEG or PNG only when its head holds a
// digest, to check it. None for anything that cannot be opened or read.
SheetMark sheetMarkOf(const QString &path);

// Whether `path` is ours at a name of the run's own: sheetMarkOf is
// Unproven or Proven.
bool carriesSheetMark(const QString &path);
// Whether `path` is ours wherever it stands: sheetMarkOf is Proven.
bool provenSheet(const QString &path);

} // namespace varnello
