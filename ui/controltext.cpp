/*
 * Turns control text into 32-bit numbers through one strict parser, with 0 standing for whatever
 * it rejects. Callers therefore cannot tell a rejected text from a real zero.
 */
#include "controltext.h"

#include <limits>

namespace {

// Optional sign, then one or more ASCII digits, nothing else; in 32 bits.
bool parseDecimal(QStringView text, std::int32_t &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    std::int64_t magnitude = 0;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" is rejected.
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Checking after each digit keeps the 64-bit magnitude from overflowing, however long the
        // text is.
        if (magnitude > limit)
            return false;
    }
    value = std::int32_t(negative ? -magnitude : magnitude);
    return true;
}

std::int32_t decimalOrZero(QStringView text)
{
    std::int32_t value = 0;
    return parseDecimal(text, value) ? value : 0;
}

} // namespace

std::int32_t spinTextToInt(const QString &text)
{
    return decimalOrZero(text);
}

std::int32_t thumbSizeFromEntry(const QString &entryText)
{
    // All three characters must belong to the number: "140 x 140" gives 140, but "90 x 90" is cut
    // to "90 ", whose space makes it 0.
    return decimalOrZero(QStringView(entryText).left(3));
}

std::int32_t gridCountFromEntry(const QString &entryText)
{
    return decimalOrZero(entryText);
}
