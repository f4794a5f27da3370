#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

class QFont;
class QFontMetrics;
class QMenu;
class QPainter;
class QPixmap;
class QRect;
class QToolButton;

// Gradient bands of the caption, from black to the caption colour.
inline constexpr int captionGradientSteps = 64;

// The caption colour at the gradient's end, as for gradient captions of a
// classic desktop: light blue while active, light grey while inactive.
QColor captionEndColor(bool active);

// The title's colour: yellow while active, white while inactive.
QColor captionTextColor(bool active);

// `text` cut at its end with "..." appended so that it fits `width`; the
// whole text when it fits, "..." alone (or less) when nothing else does.
QString elideWithDots(const QString &text, const QFontMetrics &metrics, int width);

// Paints the caption into `area`: the gradient laid over a stretch that
// begins a quarter of the area's width left of it, the icon centred in a
// square as high as the area, and the title 2 pixels after that square,
// centred vertically, in `font`.
void paintGradientCaption(QPainter &painter, const QRect &area, const QPixmap &icon,
                          const QString &title, const QFont &font, bool active);

// The window's own title bar: the painted caption, then the minimise, the
// (disabled) maximise and the close button. Dragging it moves the window.
// Its system menu opens from the icon, from a right-click on the bar and
// from showSystemMenu().
class GradientCaption : public QWidget
{
    Q_OBJECT

public:
    explicit GradientCaption(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // The area the caption is painted in: left of the buttons.
    QRect captionArea() const;
    // Where the icon stands, a square as high as the bar at its left end.
    QRect iconSquare() const;

    QMenu *systemMenu() const { return m_systemMenu; }
    // Opens the system menu below the icon, as Alt+Space does.
    void showSystemMenu();
    // Moving the window by the keyboard, as the system menu's "Move" starts
    // it: the arrow keys move it, Enter or a click keeps the place, Esc goes
    // back to where it was.
    void startKeyboardMove();
    bool isMovingByKeyboard() const { return m_keyboardMove; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildSystemMenu();
    void openSystemMenuAt(const QPoint &globalPosition);
    void endKeyboardMove(bool keep);

    QString m_title;
    QToolButton *m_minimize;
    QToolButton *m_maximize;
    QToolButton *m_close;
    // Where the window was grabbed, for moving it by hand where the window
    // system does not move it.
    QPoint m_grabOffset;
    bool m_dragging = false;
    QMenu *m_systemMenu = nullptr;
    bool m_keyboardMove = false;
    QPoint m_moveStart;
    QPoint m_moveOffset;
};
