/*
 * Turns a template line into a list of literal and field pieces, and joins such a list back into
 * text with the caller's values in the fields' places. Parsing is one pass from left to right that
 * gathers literal characters until a field ends the run. The first error stops it with a message
 * and no result, so a template is never half taken.
 */
#include "core/texttemplate.h"

#include <algorithm>

namespace varnello {

namespace {

bool listed(std::span<const char *const> names, const QString &name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char *known) { return name == QLatin1String(known); });
}

} // namespace

bool TextTemplate::uses(QStringView field) const
{
    // Literal pieces have an empty field, so an empty name matches them.
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const TemplatePiece &piece) { return piece.field == field; });
}

QString TextTemplate::expanded(const std::function<QString(const TemplatePiece &)> &valueOf) const
{
    QString out;
    for (const TemplatePiece &piece : pieces)
        out += piece.field.isEmpty() ? piece.text : valueOf(piece);
    return out;
}

TemplateParse parseTextTemplate(const QString &text, std::span<const char *const> fields,
                                std::span<const char *const> formatFields)
{
    TemplateParse parse;
    if (text.size() > maxTemplateCharacters) {
        parse.error = QStringLiteral("the template has %1 characters; it may have at most %2")
                          .arg(text.size())
                          .arg(maxTemplateCharacters);
        return parse;
    }
    TextTemplate result;
    QString literal;
    auto endLiteral = [&] {
        // Fields side by side, or at either end, leave no empty piece.
        if (!literal.isEmpty())
            result.pieces.push_back({QString(), literal, false});
        literal.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'}') {
            if (i + 1 < text.size() && text.at(i + 1) == u'}') {
                literal += c;
                ++i;
                continue;
            }
            parse.error = QStringLiteral("unbalanced '}' at character %1 of '%2' (write '}}' for a brace)")
                              .arg(i + 1).arg(text);
            return parse;
        }
        if (c != u'{') {
            literal += c;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == u'{') {
            literal += c;
            ++i;
            continue;
        }
        // The field ends at the first '}', even a doubled one: doubling is an escape in literal
        // text only.
        const qsizetype close = text.indexOf(u'}', i + 1);
        const qsizetype nextOpen = text.indexOf(u'{', i + 1);
        // A field cannot hold a '{': in "{a{b}" the second one comes before the '}', so the first
        // is reported, at character 1.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            parse.error = QStringLiteral("unbalanced '{' at character %1 of '%2' (write '{{' for a brace)")
                              .arg(i + 1).arg(text);
            return parse;
        }
        const QString inside = text.mid(i + 1, close - i - 1);
        const qsizetype colon = inside.indexOf(u':');
        TemplatePiece piece;
        piece.field = colon < 0 ? inside : inside.left(colon);
        // Only the first colon divides, so "{taken:%H:%M}" has the format "%H:%M". "{taken:}" has
        // an empty format, which this flag tells apart from "{taken}".
        piece.hasFormat = colon >= 0;
        piece.text = colon < 0 ? QString() : inside.mid(colon + 1);
        if (!listed(fields, piece.field)) {
            QStringList names;
            for (const char *name : fields)
                names << QLatin1String(name);
            // Filling all three places in one call keeps a "%2" or "%3" inside the user's text
            // from being taken for a place of the message.
            parse.error = QStringLiteral("unknown field {%1} in '%2'; the fields are %3")
                              .arg(piece.field, text, names.join(QStringLiteral(", ")));
            return parse;
        }
        if (piece.hasFormat && !listed(formatFields, piece.field)) {
            parse.error = QStringLiteral("{%1} takes no format, in '%2'").arg(piece.field, text);
            return parse;
        }
        endLiteral();
        result.pieces.push_back(piece);
        // The loop's own increment then steps past the '}'.
        i = close;
    }
    endLiteral();
    parse.result = std::move(result);
    return parse;
}

} // namespace varnello
