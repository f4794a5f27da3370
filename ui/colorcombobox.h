#pragma once

#include <QComboBox>

#include "core/indexsettings.h"

// A drop-down list of the sixteen standard colours, each with a swatch.
// It starts with nothing selected.
class ColorComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ColorComboBox(QWidget *parent = nullptr);

    // The chosen entry's colour; black while nothing is selected.
    varnello::TColor colorValue() const;
    // Selects the entry of `color`. The change signal comes when that is a
    // different entry or nothing was selected; a colour off the list
    // selects nothing.
    void setColorValue(varnello::TColor color);

signals:
    void colorValueChanged();
};
