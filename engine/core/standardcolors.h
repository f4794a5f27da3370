#pragma once

#include <array>
#include <optional>

#include <QString>

#include "core/indexsettings.h"

namespace varnello {

struct NamedColor
{
    const char *name;
    TColor value;
};

// The sixteen plain colours offered for background and foreground, in the
// order the colour boxes list them.
extern const std::array<NamedColor, 16> standardColors;

// Looks a colour up by name, ignoring letter case; "grey" is "gray".
std::optional<TColor> standardColorByName(const QString &name);

} // namespace varnello
