#pragma once

#include <cstdio>

#include <QString>

#include "run/foldercontents.h"

// Texts the command line prints about files, made safe and fitted for a
// terminal.

// A file name or path as the shell would quote it when it holds control
// characters (C0, DEL, C1): 'a'$'\n''b.jpg', so that nothing reaches the
// terminal raw and every list stays one name per line. Other names come
// back as they are; bytes that are not UTF-8 read as U+FFFD.
QString quotedName(const QString &name);

// `text` with each control character (C0, DEL, C1) written as a C escape
// (\n, \t, \033, ...), as `ls -b` shows names: for texts that hold a
// name among other words.
QString escapedControls(const QString &text);

// `text` shortened in the middle with "…" to at most `width` characters
// (at least 1), so that both its start and its end (a file's name) stay.
QString middleElided(const QString &text, qsizetype width);

// What follows "no pictures in FOLDER": what the folder holds that another
// option would draw, " (9 HEIC, PNG files: add --formats all; 12
// sub-folders hold pictures: add --recursive)"; empty when it holds none.
QString noPicturesHint(const varnello::FolderContents &contents);

// Writes `text` to `stream` at once, as UTF-8, file names' bytes that are
// not UTF-8 shown as U+FFFD.
void printText(std::FILE *stream, const QString &text);
