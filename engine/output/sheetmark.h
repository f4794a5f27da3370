#pragma once

#include <QString>

class QImageWriter;
struct jpeg_compress_struct;
typedef struct _cairo_surface cairo_surface_t;

namespace varnello {

// Every sheet this program writes carries this text where its format keeps
// words beside the picture: a JPEG comment, a PNG text chunk, a PDF's
// Creator. It tells our own earlier sheets from the user's files, so a run
// neither draws them as pictures nor replaces anything else.
inline constexpr char sheetMarkText[] = "Varnello index sheet";

// Writes the comment; call between jpeg_start_compress and the first
// scanline. Holds nothing that needs destroying, so libjpeg's error exit may
// jump through it.
void markJpegSheet(jpeg_compress_struct *info);
void markPngSheet(QImageWriter &writer);
void markPdfSheets(cairo_surface_t *pdfSurface);

// Whether `path` is a regular file (not a symbolic link to one) whose JPEG
// comment, PNG text or PDF Creator is the mark, or a web page of ours
// (output/htmlpage.h: it opens with htmlPageMark). Reads a few KB at most: the
// head of a JPEG or PNG, the tail and the information dictionary of a PDF.
// False for anything that cannot be opened or read.
bool carriesSheetMark(const QString &path);

} // namespace varnello
