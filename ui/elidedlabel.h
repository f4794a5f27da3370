#pragma once

#include <QLabel>

// A one-line label that gives way to its neighbours: when narrower than its
// text it shows the text cut at the end with "…"; text() keeps the whole.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
