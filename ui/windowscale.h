#pragma once

// The window is laid out in pixels for 96 pixels per inch. At another
// setting its font grows with the setting, and every position and size with
// the font's character cell against the 13 pixels it has at 96.

// Pixel height of the window font's em (8 points) at `pixelsPerInch`.
int windowFontPixelSize(int pixelsPerInch);

// Height of the window font's character cell at `pixelsPerInch`: 13 at 96.
int windowCellHeight(int pixelsPerInch);

// A position or size given for 96 pixels per inch, at `pixelsPerInch`.
int scaleLength(int length, int pixelsPerInch);
