#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "output/sheetoutput.h"
#include "run/indexrun.h"
#include "run/pictureorder.h"

class QSettings;

namespace varnello {

// The options of a run beyond the window's own settings, as the window's
// Options dialog holds them and its file keeps them between starts; the
// command line reads the same file with --config. Each default is the
// run's own, so an untouched set makes the sheets the program always made.
struct SheetOptions
{
    SheetFormat format = RunOptions{}.format;
    // Used with the PDF format alone, but kept while another is chosen.
    PaperSize paper = RunOptions{}.paper;
    bool autoOrient = ThumbnailOptions{}.autoOrient;
    bool smooth = ThumbnailOptions{}.smooth;
    bool keepGoing = RunOptions{}.keepGoing;
    // Label templates as typed, one a line under each thumbnail; none keeps
    // the name and size lines.
    QStringList labels;
    // The footer template as typed; none keeps the caption and page line.
    std::optional<QString> footer;
    PictureSort sort = RunOptions{}.sort;
    bool reverse = RunOptions{}.reverse;
    PictureFormatSet formats = ThumbnailOptions{}.formats;
    bool srgb = ThumbnailOptions{}.srgb;
    bool previews = ThumbnailOptions{}.previews;
    // The page laid out on paper (the command line's --layout print), and
    // its choices, kept while the screen layout is chosen.
    bool printLayout = false;
    PrintPaper printPaper = PrintOptions{}.paper;
    bool landscape = PrintOptions{}.landscape;
    std::int32_t margin = PrintOptions{}.margin;
    std::int32_t pixelsPerInch = PrintOptions{}.pixelsPerInch;
    std::int32_t textSize = PrintOptions{}.textSize;
    // The header template as typed; none draws none.
    std::optional<QString> header;

    // A run over a tree instead of the one folder: every folder under it
    // (less the folders and files matching `excludes`), the sheets into
    // `output` (absolute; empty: beside the pictures) in a tree mirroring
    // it, a manifest that leaves unchanged folders alone. Off, as by
    // default, the run is the folder run it always was.
    bool recursive = false;
    QStringList excludes;
    QString output;
    bool manifest = false;
    // The name and size lines (or the label lines) fitted to the cells.
    bool fit = false;
    // A web page beside the sheets (RunOptions::html); the window then
    // opens it, or the first sheet, with the desktop's viewer.
    bool html = RunOptions{}.html;
    bool openWhenDone = false;

    bool operator==(const SheetOptions &) const = default;
    bool isDefault() const { return *this == SheetOptions{}; }
    // Folder by folder through the tree run, as the command line's
    // --recursive, --output and --manifest ask for.
    bool treeRun() const { return recursive || !output.isEmpty() || manifest; }

    // The first template that does not parse, with the parser's own words
    // ("Label line 2: unknown field {nmae}"), or nothing.
    std::optional<QString> templateError() const;

    // `base` with these options in it; the templates must parse
    // (templateError()), a template that does not is left out.
    RunOptions toRunOptions(RunOptions base = {}) const;

    // Short words for what differs from the defaults ("PNG", "upright",
    // "smooth", ...), for a quiet note of the options in force.
    QStringList summary() const;

    // Writes every option into the group `sheetOptionsGroup`.
    void save(QSettings &settings) const;
};

// --fit: the lines under the thumbnails cut to the cell with "…" and kept
// a space's width from their neighbours'; without label lines, the name
// (cut in the middle) and the size line become the two label lines, so
// that the space between rows grows to hold them.
void fitLinesToCells(RunOptions &options);

// The group of the options in their file ("[options]" in its INI form).
inline constexpr const char *sheetOptionsGroup = "options";

// Options read from a file, or the key whose value is wrong and why.
struct SheetOptionsLoad
{
    SheetOptions options;
    // Empty when every value was good; otherwise the options are the
    // defaults.
    QString badKey;
    QString error;
    // The file could not be read, is longer than an options file may be or
    // is not in its form; the options are the defaults.
    bool unreadable = false;

    bool ok() const { return badKey.isEmpty() && !unreadable; }
};

// An options file is a few lines; one this long is something else.
inline constexpr qint64 maxOptionsFileBytes = 1000 * 1000;

// Reads the options save() writes; a key not there keeps its default. A
// key with a value the command line would refuse is reported, and so is
// every line an options file does not hold: a key outside the group, one
// that names no option or an option of the command line alone, a value in
// Qt's own data form.
SheetOptionsLoad loadSheetOptions(QSettings &settings);
// The same from the file itself, read by our own reader: no value is ever
// decoded as Qt's data, and nothing is read past maxOptionsFileBytes. No
// file at all gives the defaults.
SheetOptionsLoad loadSheetOptions(const QString &fileName);

// The file that holds the window's options: Varnello/Varnello.conf in the
// user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
QString sheetOptionsFileName();

} // namespace varnello
