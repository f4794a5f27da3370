#pragma once

#include <QComboBox>
#include <QStringList>

// The typeface box: every family the font database offers, each name once,
// in alphabetical order without regard to case; no free text.
class FontComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit FontComboBox(QWidget *parent = nullptr);
};

// The list the box shows for the font database's `families`. A family that
// several foundries make comes as "Name [Foundry]" once per foundry; it is
// listed once, as "Name".
QStringList typefaceFamilies(const QStringList &families);
