#pragma once

#include <QVariant>

#include "options/optiontable.h"

// A value of the row other than its default, valid wherever the row is
// taken: the window, the options file, the command line.
QVariant otherValue(const varnello::OptionRow &row);
