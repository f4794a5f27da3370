/*
 * Gives each row of a typeface list its picture, chosen from the family name that the row
 * displays.
 */
#include "typefacedelegate.h"

#include <QFontDatabase>

namespace {

constexpr int pictureSide = 16;

} // namespace

TypefaceDelegate::TypefaceDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QIcon TypefaceDelegate::picture(const QString &family)
{
    if (!QFontDatabase::isSmoothlyScalable(family))
        return QIcon();
    // Qt's own TrueType picture, the one its font boxes show.
    static const QIcon trueType(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fonttruetype-16.png"));
    return trueType;
}

void TypefaceDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // Runs first because the base class fills the option from the model and could overwrite the
    // decoration set below.
    QStyledItemDelegate::initStyleOption(option, index);
    const QIcon icon = picture(index.data(Qt::DisplayRole).toString());
    if (icon.isNull())
        return;
    // Without this flag the style leaves no room for the icon and doesn't draw it.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = icon;
    option->decorationSize = QSize(pictureSide, pictureSide);
}
