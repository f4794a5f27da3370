#pragma once

#include <cstdint>

#include <QString>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace varnello {

// A typeface at a size in points, as cairo sets it on a printed page:
// measured and drawn in points whatever the surface, without hinting, so
// that a PDF page and a raster page of the same layout set every line alike.
class PrintType
{
public:
    // `family` as the settings name it: empty or "Default" is the sheets'
    // own typeface. The font system stands in for one not installed.
    PrintType(const QString &family, double points);
    ~PrintType();
    PrintType(const PrintType &) = delete;
    PrintType &operator=(const PrintType &) = delete;

    double points() const { return m_points; }
    // Advance of `text`, in points.
    double width(const QString &text) const;
    double ascent() const { return m_ascent; }
    // Ascent plus descent, in points.
    double height() const { return m_ascent + m_descent; }

    // `text` with its baseline starting at (x, y), in the context's units,
    // which must be points.
    void show(cairo_t *cr, double x, double y, const QString &text) const;

private:
    double m_points;
    cairo_font_face_t *m_face = nullptr;
    cairo_scaled_font_t *m_font = nullptr;
    double m_ascent = 0;
    double m_descent = 0;
};

} // namespace varnello
