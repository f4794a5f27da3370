/*
 * Fills a combo box from the standard colour table, keeping each colour value as item data behind
 * a drawn swatch. Reading and selecting both go through that data, so list positions carry no
 * meaning outside.
 */
#include "colorcombobox.h"

#include <QPainter>
#include <QPixmap>

#include "core/standardcolors.h"

using namespace varnello;

namespace {

QColor toQColor(TColor color)
{
    // Red sits in the lowest byte: 0x4080FF gives red 255, green 128, blue 64.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QIcon swatch(TColor color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(toQColor(color));
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

ColorComboBox::ColorComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    setIconSize(QSize(16, 12));
    for (const NamedColor &color : standardColors)
        addItem(swatch(color.value), QLatin1String(color.name), QVariant::fromValue(color.value));
    // Adding the first item selects it, so this clears the selection, before the connection below
    // can report it.
    setCurrentIndex(-1);
    connect(this, &QComboBox::currentIndexChanged, this, &ColorComboBox::colorValueChanged);
}

TColor ColorComboBox::colorValue() const
{
    const int index = currentIndex();
    return index < 0 ? TColor(0) : itemData(index).value<TColor>();
}

void ColorComboBox::setColorValue(TColor color)
{
    const int index = findData(QVariant::fromValue(color));
    if (index == currentIndex() && index >= 0)
        return;
    // Both are -1 here: setCurrentIndex would stay silent, so the signal is sent by hand.
    if (index == currentIndex())
        emit colorValueChanged();
    else
        setCurrentIndex(index);
}
