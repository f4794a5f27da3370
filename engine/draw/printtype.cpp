/*
 * Builds one scaled font in the constructor and both measures and draws with it, so that a width
 * used for layout agrees with what is shown. The font and its face belong to the object and are
 * let go with it, which is why it cannot be copied.
 */
#include "draw/printtype.h"

#include <cairo.h>

#include "draw/sheetcanvas.h"

namespace varnello {

PrintType::PrintType(const QString &family, double points) : m_points(points)
{
    const QString name = family.isEmpty() || family.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0
        ? QString::fromLatin1(canvasTypeface)
        : family;
    m_face = cairo_toy_font_face_create(name.toUtf8().constData(), CAIRO_FONT_SLANT_NORMAL,
                                        CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size;
    // The point size is the font's scale and the device matrix is the identity, so extents come
    // back in points.
    cairo_matrix_init_scale(&size, points, points);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // Unhinted outlines and advances: a line is as wide on paper at any
    // resolution.
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    m_font = cairo_scaled_font_create(m_face, &size, &identity, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(m_font, &extents);
    m_ascent = extents.ascent;
    m_descent = extents.descent;
}

PrintType::~PrintType()
{
    cairo_scaled_font_destroy(m_font);
    cairo_font_face_destroy(m_face);
}

double PrintType::width(const QString &text) const
{
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(m_font, text.toUtf8().constData(), &extents);
    return extents.x_advance;
}

void PrintType::show(cairo_t *cr, double x, double y, const QString &text) const
{
    // Replaces the context's font and moves its current point; neither is put back for the caller.
    cairo_set_scaled_font(cr, m_font);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.toUtf8().constData());
}

} // namespace varnello
