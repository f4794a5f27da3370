#pragma once

#include <cstdint>

#include <QWidget>

class QLineEdit;
class QToolButton;

// A whole-number box with up and down arrows. Unlike QSpinBox it lets any
// number be typed while it has the focus and pulls the value into range only
// when the focus leaves; text that is no number stays as it is and counts
// as 0. Only digits, "+", "-" and control keys may be typed; pasting takes
// anything.
class SpinEdit : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::int32_t minValue = 0;
    static constexpr std::int32_t maxValue = 100;
    static constexpr std::int32_t increment = 5;

    explicit SpinEdit(QWidget *parent = nullptr);

    QString text() const;
    // Emits textChanged exactly when the text becomes different.
    void setText(const QString &text);
    void setValue(std::int32_t value);

    // Steps from the text's value (0 when it is none) by `steps` increments,
    // kept within minValue..maxValue.
    void stepBy(int steps);

    QLineEdit *lineEdit() const { return m_edit; }

signals:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void stepFromButton(int steps);
    void clampOnLeave();

    QLineEdit *m_edit;
    QToolButton *m_up;
    QToolButton *m_down;
};
