/*
 * Holds the table of named colours, packed into numbers by one helper, and searches it in order
 * without regard to case; a name that is not there gives an empty optional.
 */
#include "core/standardcolors.h"

namespace varnello {

namespace {

constexpr TColor rgb(unsigned red, unsigned green, unsigned blue)
{
    // Red is the lowest byte, then green, then blue: Teal is 256 * 128 + 65536 * 128 = 8421376. A
    // part above 255 would spill into the next.
    return red + 256 * green + 65536 * blue;
}

} // namespace

const std::array<NamedColor, 16> standardColors = {{
    {"Black", rgb(0, 0, 0)},
    {"Maroon", rgb(128, 0, 0)},
    {"Green", rgb(0, 128, 0)},
    {"Olive", rgb(128, 128, 0)},
    {"Navy", rgb(0, 0, 128)},
    {"Purple", rgb(128, 0, 128)},
    {"Teal", rgb(0, 128, 128)},
    {"Gray", rgb(128, 128, 128)},
    {"Silver", rgb(192, 192, 192)},
    {"Red", rgb(255, 0, 0)},
    {"Lime", rgb(0, 255, 0)},
    {"Yellow", rgb(255, 255, 0)},
    {"Blue", rgb(0, 0, 255)},
    {"Fuchsia", rgb(255, 0, 255)},
    {"Aqua", rgb(0, 255, 255)},
    {"White", rgb(255, 255, 255)},
}};

std::optional<TColor> standardColorByName(const QString &name)
{
    for (const NamedColor &color : standardColors) {
        if (name.compare(QLatin1String(color.name), Qt::CaseInsensitive) == 0)
            return color.value;
    }
    // The British spelling of the one name that has two.
    if (name.compare(QLatin1String("Grey"), Qt::CaseInsensitive) == 0)
        return standardColorByName(QStringLiteral("Gray"));
    return std::nullopt;
}

} // namespace varnello
