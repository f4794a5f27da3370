/*
 * Builds a number box from a line edit and two arrow buttons, with the line edit's text as the
 * only stored value. The arrow buttons and the Up and Down keys meet in stepBy(), which reads the
 * text, steps and writes it back through setValue() and setText(). eventFilter() watches the line
 * edit for refused keys and for the focus leaving, when clampOnLeave() brings the number into
 * range. Changes of the text go out as textChanged at once, so listeners may see numbers out of
 * range while the user types.
 */
#include "spinedit.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "controltext.h"

namespace {

bool isAcceptedCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c.category() == QChar::Other_Control;
}

// Whether a key press would type something other than digits and signs.
bool typesRefusedText(const QKeyEvent *event)
{
    // Shortcuts such as Ctrl+V (paste) and Ctrl+C are control keys.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    // Arrow and function keys carry no text, so any_of() finds nothing to refuse in them.
    const QString text = event->text();
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !isAcceptedCharacter(c); });
}

} // namespace

SpinEdit::SpinEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    m_edit->installEventFilter(this);

    for (QToolButton *button : {m_up, m_down}) {
        // A click on an arrow must not take the focus from the line edit, as that would count as
        // leaving the box.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    connect(m_up, &QToolButton::clicked, this, [this] { stepFromButton(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepFromButton(-1); });
    connect(m_edit, &QLineEdit::textChanged, this, &SpinEdit::textChanged);
}

QString SpinEdit::text() const
{
    return m_edit->text();
}

void SpinEdit::setText(const QString &text)
{
    // Setting equal text would still move the cursor to the end and clear the undo history.
    if (text != m_edit->text())
        m_edit->setText(text);
}

void SpinEdit::setValue(std::int32_t value)
{
    setText(QString::number(value));
}

void SpinEdit::stepBy(int steps)
{
    // Worked out in 64 bits, as the typed number may lie near the 32-bit limit. From "98" a step
    // up gives 103, kept at 100; from "3" a step down gives -2, kept at 0.
    const std::int64_t stepped = std::int64_t(spinTextToInt(text())) + std::int64_t(steps) * increment;
    setValue(std::int32_t(std::clamp<std::int64_t>(stepped, minValue, maxValue)));
}

void SpinEdit::stepFromButton(int steps)
{
    m_edit->setFocus(Qt::MouseFocusReason);
    stepBy(steps);
}

void SpinEdit::clampOnLeave()
{
    // Text that is no number counts as 0, which is in range: it stays.
    const std::int32_t value = spinTextToInt(text());
    if (value < minValue || value > maxValue)
        setValue(std::clamp(value, minValue, maxValue));
}

bool SpinEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                if (!(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
                    stepBy(key->key() == Qt::Key_Up ? 1 : -1);
                    return true;
                }
            } else if (typesRefusedText(key)) {
                QApplication::beep();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Only leaving the box within the window counts; a menu, another
            // window or a message box coming up does not.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                clampOnLeave();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At 89 by 21 the buttons are 16 wide and the line edit 73; the upper button is 10 high and
    // the lower takes the odd pixel, 11.
    const int buttonWidth = std::min(16, width() / 2);
    const int upHeight = height() / 2;
    m_edit->setGeometry(0, 0, width() - buttonWidth, height());
    m_up->setGeometry(width() - buttonWidth, 0, buttonWidth, upHeight);
    m_down->setGeometry(width() - buttonWidth, upHeight, buttonWidth, height() - upHeight);
}
