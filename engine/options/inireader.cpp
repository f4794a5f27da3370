/*
 * Turns the bytes of an INI file into a flat list of entries, each with its section, key and
 * value. readIni drives the work: nextLine cuts the data into lines and moves the position on, a
 * line in brackets sets the section for the lines after it, and a line with '=' outside quotes is
 * split there. The key goes through unescapedKey, the value through unescapedValue and then
 * plainValue. A malformed line clears `wellFormed`, but reading goes on to the end of the data.
 */
#include "options/inireader.h"

#include <algorithm>
#include <cstdint>

#include <QStringList>

namespace varnello {

namespace {

// Offsets count from the start of the whole data, not of the line, and `end` is one past the last
// character; readIni subtracts `begin` to find places within the line.
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype equals = -1; // the first '=' outside quotes, or -1
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next line from `pos` on, as Qt's settings split them: a line ends at
// a line break outside quotes or at a ';' that starts a comment; a line
// that is a comment alone is passed over; a backslash keeps the character
// after it (a line break too) in the line.
bool nextLine(QByteArrayView data, qsizetype &pos, Line &line)
{
    const qsizetype size = data.size();
    qsizetype begin = pos;
    while (begin < size && isSpace(data[begin]))
        ++begin;
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = begin;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && equals < 0)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            // A line break right at the beginning, as after a skipped comment, makes no empty
            // line: the beginning just moves past it.
            if (i == begin + 1) {
                ++begin;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == begin + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                begin = i;
            } else if (!inQuotes) {
                // The ';' is left for the next call, which meets it at its beginning and skips the
                // comment: "a=1 ;note" yields the line "a=1 ".
                --i;
                break;
            }
        }
    }
    pos = i;
    line = {begin, i, equals};
    // False only at the end of the data. True promises at least one character, which readIni needs
    // before it looks at the line's front.
    return i > begin;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A key or section name: '\' stands for '/', %XX and %UXXXX for a
// character.
QString unescapedKey(QByteArrayView text)
{
    QString key;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < text.size()) {
            const qsizetype first = text[i + 1] == 'U' ? i + 2 : i + 1;
            const qsizetype digits = text[i + 1] == 'U' ? 4 : 2;
            // An escape cut short or with a wrong digit keeps its '%' as text and the rest is read
            // on as usual: "50%" stays "50%", while "a%20b" becomes "a b".
            if (first + digits <= text.size()) {
                char16_t value = 0;
                bool ok = true;
                for (qsizetype d = first; d < first + digits; ++d) {
                    const int digit = hexValue(text[d]);
                    ok = ok && digit >= 0;
                    value = char16_t(value * 16 + std::max(digit, 0));
                }
                if (ok) {
                    key += QChar(value);
                    i = first + digits;
                    continue;
                }
            }
            key += u'%';
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && text[end] != '\\' && text[end] != '%')
            ++end;
        // Runs break only at ASCII characters, so no multi-byte UTF-8 sequence is split between
        // two conversions.
        key += QString::fromUtf8(text.sliced(i, end - i));
        i = end;
    }
    return key;
}

void chopSpaces(QString &text, qsizetype limit)
{
    qsizetype end = text.size();
    while (end > limit && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text.truncate(end);
}

// A value: quotes keep spaces and commas, a backslash escapes as in C, and
// commas outside quotes make a list. True when it is a list.
bool unescapedValue(QByteArrayView text, QString &single, QStringList &list)
{
    // For example, `a, "b c" , d` gives the list "a", "b c", "d": each comma closes the item
    // gathered in `single`, and the last item is added after the loop.
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    // Spaces after this are the value's trailing ones, cut unless quoted.
    qsizetype chopLimit = 0;
    bool chop = true;
    const auto skipSpaces = [&] {
        while (i < size && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        chopLimit = single.size();
    };
    skipSpaces();
    while (i < size) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= size) {
                // A backslash with nothing after it adds no character, but keeps the spaces before
                // it from being cut.
                chop = false;
                break;
            }
            const char escaped = text[i++];
            static constexpr char plain[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto &pair : plain) {
                if (escaped == pair[0]) {
                    single += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            // Digits are taken as long as they fit the base: `\x41` is 4 * 16 + 1 = 65, and `\101`
            // goes 1, 8, 65, both an 'A'.
            if (!done && (escaped == 'x' || (escaped >= '0' && escaped <= '7'))) {
                const int base = escaped == 'x' ? 16 : 8;
                if (base == 16 && i >= size) {
                    chop = false;
                    break;
                }
                std::uint32_t value = base == 16 ? 0 : std::uint32_t(escaped - '0');
                const auto digit = [&](char d) {
                    const int v = hexValue(d);
                    return v >= 0 && v < base ? v : -1;
                };
                // An octal escape already holds its first digit, so the test stops before text[i],
                // which may lie past the end; for hex the end was checked above.
                if (base == 8 || digit(text[i]) >= 0) {
                    while (i < size && digit(text[i]) >= 0)
                        value = value * std::uint32_t(base) + std::uint32_t(digit(text[i++]));
                    // Only the low 16 bits make the character, as in Qt.
                    single += QChar(char16_t(value & 0xFFFF));
                    done = true;
                }
            } else if (!done && (escaped == '\n' || escaped == '\r')) {
                if (i < size && (text[i] == '\n' || text[i] == '\r') && text[i] != escaped)
                    ++i;
            }
            // What an escape added is out of reach of the cutting: in `a\t` with two spaces after
            // it, the tab stays and the spaces go. An unknown escape is dropped whole.
            chopLimit = single.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopSpaces(single, chopLimit);
            isList = true;
            list.append(single);
            single.clear();
            quoted = false;
            ++i;
            skipSpaces();
            continue;
        }
        // The run takes its first character unseen, so a comma inside quotes becomes text here and
        // the loop moves on each time.
        qsizetype end = i + 1;
        while (end < size && text[end] != '\\' && text[end] != '"' && text[end] != ',')
            ++end;
        single += QString::fromUtf8(text.sliced(i, end - i));
        i = end;
    }
    if (chop && !quoted)
        chopSpaces(single, chopLimit);
    if (isList)
        list.append(single);
    return isList;
}

// Qt's typed values begin with '@' and their kind; "@@" is a text that
// begins with '@'.
constexpr const char *qtKinds[] = {"ByteArray", "Variant", "DateTime", "Rect", "Size", "Point"};

// The text as Qt's settings would give it, or the kind of a typed value.
QVariant plainValue(const QString &text, QString &qtKind)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.endsWith(u')')) {
        for (const char *kind : qtKinds) {
            // "@Rect(0 0 5 5)" sets the kind "Rect"; other texts with an '@', such as "@home",
            // pass as plain text and leave `qtKind` alone.
            if (text.mid(1).startsWith(QLatin1String(kind) + u'('))
                qtKind = QLatin1String(kind);
        }
    }
    return text;
}

} // namespace

IniContents readIni(QByteArrayView data)
{
    IniContents contents;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key or hide
    // the first '['.
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    QString section;
    Line line;
    while (nextLine(data, pos, line)) {
        const QByteArrayView text = data.sliced(line.begin, line.end - line.begin);
        if (text.front() == '[') {
            qsizetype close = text.indexOf(']');
            if (close < 0) {
                contents.wellFormed = false;
                close = text.size();
            }
            const QByteArray name = text.sliced(1, close - 1).toByteArray().trimmed();
            // [General] stands for no section, while [%General] is a section really called
            // General, its letters kept as the file spells them.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                section = unescapedKey(name);
            continue;
        }
        if (line.equals < 0) {
            if (text.front() != ';')
                contents.wellFormed = false;
            continue;
        }
        qsizetype keyEnd = line.equals - line.begin;
        // Spaces go before unescaping, so one written as "%20" at the key's end survives.
        while (keyEnd > 0 && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t'))
            --keyEnd;
        IniEntry entry;
        entry.section = section;
        entry.key = unescapedKey(text.first(keyEnd));
        QString single;
        QStringList list;
        if (unescapedValue(text.sliced(line.equals - line.begin + 1), single, list)) {
            QStringList texts;
            for (const QString &item : list) {
                const QVariant value = plainValue(item, entry.qtKind);
                texts << value.toString();
            }
            entry.value = texts;
        } else {
            entry.value = plainValue(single, entry.qtKind);
        }
        // One typed item is enough to empty the value of a whole list.
        if (!entry.qtKind.isEmpty())
            entry.value = QVariant();
        contents.entries.push_back(std::move(entry));
    }
    return contents;
}

} // namespace varnello
