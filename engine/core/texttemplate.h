#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

namespace varnello {

// One piece of a template: literal text, or a field with its format.
struct TemplatePiece
{
    // Empty for literal text.
    QString field;
    // The literal text, or the format after the field's ':'.
    QString text;
    bool hasFormat = false;

    friend bool operator==(const TemplatePiece &, const TemplatePiece &) = default;
};

// A line of text with fields in braces, "{name}" or "{taken:%Y-%m-%d}";
// "{{" and "}}" stand for the braces themselves.
struct TextTemplate
{
    std::vector<TemplatePiece> pieces;

    bool uses(QStringView field) const;
    // `valueOf` gives each field's text.
    QString expanded(const std::function<QString(const TemplatePiece &)> &valueOf) const;

    friend bool operator==(const TextTemplate &, const TextTemplate &) = default;
};

// A template, or why it is not one ("unknown field {nmae}").
struct TemplateParse
{
    std::optional<TextTemplate> result;
    QString error;
};

// The longest template taken: a line under a thumbnail shows a few dozen
// characters, and the errors quote the template.
inline constexpr qsizetype maxTemplateCharacters = 4096;

// `fields` are the names the template may use; only those in
// `formatFields` may carry a ':format'. A template longer than
// maxTemplateCharacters is refused.
TemplateParse parseTextTemplate(const QString &text, std::span<const char *const> fields,
                                std::span<const char *const> formatFields);

} // namespace varnello
