#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws the typeface list as plain names in the box's own font, a scalable
// (TrueType or OpenType) typeface with a small TrueType picture before its
// name and a bitmap typeface without one.
class TypefaceDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TypefaceDelegate(QObject *parent = nullptr);

    // The picture before `family` in the list; null for a bitmap typeface.
    static QIcon picture(const QString &family);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
