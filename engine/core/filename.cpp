/*
 * Converts file names between raw bytes and QString without losing a byte, and measures names
 * against the file system's limit. Decoding accepts only well-formed UTF-8 and turns every other
 * byte into a lone low surrogate; encoding reverses that. The round trip rests on the strict
 * check: since encoded surrogates are refused, a lone surrogate in a decoded name can only be a
 * kept byte.
 */
#include "core/filename.h"

#include <cerrno>
#include <climits>

#include <unistd.h>

namespace varnello {

namespace {

// Bytes below 0x80 are always well formed, so only 0x80 to 0xFF are ever kept: 0xE9 becomes
// 0xDCE9.
constexpr char16_t firstKeptByte = 0xDC80;
constexpr char16_t lastKeptByte = 0xDCFF;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `at` and its code point, or 0
// (the Unicode table of well-formed byte sequences).
int wellFormedSequence(const unsigned char *bytes, qsizetype size, qsizetype at, char32_t *codePoint)
{
    // `at` must lie below `size`; `codePoint` is written only on success.
    const unsigned char lead = bytes[at];
    const qsizetype left = size - at;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length = 0;
    // The range allowed for the second byte, narrowed below for four lead bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so a name cut off after its lead byte is not read past its end.
    if (left < length || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    // Keeps the lead's payload bits, 0x0F for length 3: E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(bytes[at + i]))
            return 0;
        value = (value << 6) | (bytes[at + i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

// Does no checking of its own: the caller must keep surrogates out.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString name;
    name.reserve(size);
    for (qsizetype at = 0; at < size;) {
        char32_t c = 0;
        const int length = wellFormedSequence(data, size, at, &c);
        if (length == 0) {
            // Only one byte is consumed, so the next is tried afresh: E2 82 41 becomes U+DCE2,
            // U+DC82 and "A".
            name.append(QChar(char16_t(0xDC00 | data[at])));
            ++at;
            continue;
        }
        if (c >= 0x10000) {
            const char32_t chars[] = {c};
            name.append(QString::fromUcs4(chars, 1));
        } else {
            name.append(QChar(char16_t(c)));
        }
        at += length;
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = name.at(i).unicode();
        // Pairs must be tested before kept bytes, since a pair's second half can fall in the same
        // range: U+1F480 is D83D DC80 and has to become F0 9F 92 80, not end in a stray byte 0x80.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, name.at(i + 1).unicode()));
            ++i;
        } else if (c >= firstKeptByte && c <= lastKeptByte) {
            bytes.append(char(c & 0xFF));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}

// Pairs are stepped over whole; each lone surrogate is replaced in place, so the length stays the
// same.
QString displayFileName(const QString &name)
{
    QString text = name;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Counts encoded bytes, not characters, because the limit is in bytes.
bool fileNameFits(const QString &path)
{
    const QByteArray bytes = encodeFileName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // The slash is kept so that "/x" asks about "/" and not an empty path. Without a slash,
    // lastIndexOf gives -1 and the whole text counts as the name.
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : bytes.left(slash + 1);
    const qsizetype nameLength = bytes.size() - (slash + 1);
    errno = 0;
    long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    // No answer (a missing folder, no limit): the usual one.
    if (limit <= 0)
        limit = NAME_MAX;
    return nameLength <= limit;
}

} // namespace varnello
