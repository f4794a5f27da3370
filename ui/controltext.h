#pragma once

#include <cstdint>

#include <QString>

// The settings the window's controls show as text, read back as numbers.

// Spin-box text to a setting: a signed decimal in the 32-bit range, else 0.
std::int32_t spinTextToInt(const QString &text);

// "140 x 140" -> 140: the first three characters as a decimal, else 0.
std::int32_t thumbSizeFromEntry(const QString &entryText);

// "3" .. "9" -> 3 .. 9; anything that is not a decimal gives 0.
std::int32_t gridCountFromEntry(const QString &entryText);
