/*
 * Prepares names and messages for the console and writes them out. quotedName() and
 * escapedControls() both make control characters visible, the first as shell quoting for a single
 * name, the second as bare escapes within a longer text. printText() escapes nothing, because the
 * progress line needs its own control sequences to get through, so callers must treat names
 * beforehand.
 */
#include "consoletext.h"

#include "core/filename.h"

using namespace varnello;

namespace {

bool isControl(char32_t c)
{
    // The C0 range, DEL and the C1 range.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// The escape of one control character inside $'...'.
QString escaped(char32_t c)
{
    switch (c) {
    case '\a': return QStringLiteral("\\a");
    case '\b': return QStringLiteral("\\b");
    case '\t': return QStringLiteral("\\t");
    case '\n': return QStringLiteral("\\n");
    case '\v': return QStringLiteral("\\v");
    case '\f': return QStringLiteral("\\f");
    case '\r': return QStringLiteral("\\r");
    default: break;
    }
    // The remaining controls are written byte by byte in UTF-8: U+001B becomes \033, and U+0085
    // becomes \302\205. Three digits each time keep a digit that follows from being read as part
    // of the escape.
    QString octal;
    for (const char byte : QString(QChar(c)).toUtf8())
        octal += QStringLiteral("\\%1").arg(unsigned(std::uint8_t(byte)), 3, 8, QLatin1Char('0'));
    return octal;
}

} // namespace

QString quotedName(const QString &name)
{
    const QString shown = displayFileName(name);
    // Control characters are all in the BMP, so a scan of UTF-16 units finds them.
    bool hasControl = false;
    for (const QChar c : shown)
        hasControl = hasControl || isControl(c.unicode());
    // Spaces or apostrophes alone do not bring quotes.
    if (!hasControl)
        return shown;

    QString quoted;
    QString literal;
    QString escapes;
    // A single-quoted string cannot hold an apostrophe, so the quotes are closed, an escaped one
    // added and the quotes reopened: it's becomes 'it'\''s'.
    auto flushLiteral = [&] {
        if (!literal.isEmpty())
            quoted += u'\'' + literal.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        literal.clear();
    };
    auto flushEscapes = [&] {
        if (!escapes.isEmpty())
            quoted += QStringLiteral("$'") + escapes + u'\'';
        escapes.clear();
    };
    // Each branch first flushes the other's run, so at most one is pending and the order of the
    // text is kept. A name of "a", a newline and "b" gives 'a'$'\n''b'.
    for (const QChar c : shown) {
        if (isControl(c.unicode())) {
            flushLiteral();
            escapes += escaped(c.unicode());
        } else {
            flushEscapes();
            literal += c;
        }
    }
    flushLiteral();
    flushEscapes();
    return quoted;
}

QString escapedControls(const QString &text)
{
    // Backslashes already in the text are not doubled, so the result is for reading, not for
    // turning back into the original.
    QString shown;
    for (const QChar c : displayFileName(text)) {
        if (isControl(c.unicode()))
            shown += escaped(c.unicode());
        else
            shown += c;
    }
    return shown;
}

QString middleElided(const QString &text, qsizetype width)
{
    width = std::max<qsizetype>(width, 1);
    if (text.size() <= width)
        return text;
    // The ellipsis takes one place and the tail gets the odd one left over: at width 8, 3 + 1 + 4
    // turns "photos/2024/a.jpg" into "pho….jpg".
    const qsizetype head = (width - 1) / 2;
    const qsizetype tail = width - 1 - head;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString noPicturesHint(const varnello::FolderContents &contents)
{
    QStringList parts;
    if (contents.otherFormatFiles > 0) {
        parts << QStringLiteral("%1 %2 %3: add --formats all")
                     .arg(QString::number(contents.otherFormatFiles),
                          contents.otherFormatExtensions.join(QStringLiteral(", ")),
                          contents.otherFormatFiles == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    // Sub-folders with pictures of the run's formats come first, as --recursive alone reaches
    // them; only when there are none are the other formats counted.
    const bool ofRunFormats = contents.foldersWithPictures > 0;
    const std::int64_t folders = ofRunFormats ? contents.foldersWithPictures : contents.foldersWithAnyPictures;
    if (folders > 0) {
        // After a cut walk the number is a lower bound, so even 1 takes the plural: "1 or more
        // sub-folders hold".
        parts << QStringLiteral("%1%2 %3 pictures%4: add --recursive%5")
                     .arg(QString::number(folders), contents.walkCut ? QStringLiteral(" or more") : QString(),
                          folders == 1 && !contents.walkCut ? QStringLiteral("sub-folder holds")
                                                            : QStringLiteral("sub-folders hold"),
                          ofRunFormats ? QString() : QStringLiteral(" of other formats"),
                          ofRunFormats ? QString() : QStringLiteral(" --formats all"));
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("; ")));
}

void printText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = displayFileName(text).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // Shows a progress line that has no newline at once, and keeps the order between standard
    // output and standard error.
    std::fflush(stream);
}
