/*
 * Picks a sample value by the row's kind: an end of the range or of the choices where the row has
 * them, otherwise a fixed one, with lists told apart by name.
 */
#include "optionsamples.h"

using namespace varnello;

QVariant otherValue(const OptionRow &row)
{
    const QVariant standard = row.get(OptionSet{});
    switch (row.kind) {
    case OptionKind::Switch:
        return true;
    case OptionKind::Integer:
        // The high end serves unless it is the default: a row of 3 to 9 gives 9, or 3 when 9 is
        // the default.
        return standard.toInt() == row.high ? row.low : row.high;
    case OptionKind::Millimetres:
        return 12500;
    case OptionKind::Colour:
        return QVariant(TColor(0x00800000)); // navy
    case OptionKind::Choice: {
        const QStringList choices = row.choices();
        return choices.last() == standard.toString() ? choices.first() : choices.last();
    }
    case OptionKind::Text:
        return QStringLiteral("Holiday, 2024");
    case OptionKind::Template:
        return QStringLiteral("{caption} {{page}} {page}");
    case OptionKind::List:
        if (row.name == QLatin1String("formats"))
            return QStringList{QStringLiteral("png"), QStringLiteral("raw")};
        if (row.name == QLatin1String("label"))
            return QStringList{QStringLiteral("{name}, {width}"), QStringLiteral("{stem}")};
        return QStringList{QStringLiteral("raw"), QStringLiteral("*.tmp")};
    case OptionKind::Path:
        return QStringLiteral("/srv/sheets");
    }
    return {};
}

