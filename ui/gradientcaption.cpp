/*
 * Draws a window's title bar and handles its buttons, system menu and moves by mouse or keyboard.
 * resizeEvent places the buttons from the right edge, and the minimise button's x then bounds the
 * area paintEvent hands to paintGradientCaption. Title, icon and activation are read at each
 * paint, so a change needs just update(). The window moves in one of three ways: by the window
 * system, by the manual drag when that declines, or by the keyboard move, which holds the keyboard
 * and mouse grabs until endKeyboardMove releases them.
 */
#include "gradientcaption.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include "errordisplay.h"
#include "core/muldiv.h"

using namespace varnello;

namespace {

// Both the size paintEvent asks of the window icon and the square it is drawn into; a pixmap of
// another size is scaled to it.
constexpr int iconSide = 16;
constexpr int textGap = 2;
// How far one arrow key moves the window while it is moved by the keyboard.
constexpr int keyboardMoveStep = 8;

// Dividing by the step count less one makes the last band reach the end exactly: with 64 steps,
// band 0 gives `from` and band 63 gives `to`.
int bandComponent(int from, int to, int band)
{
    return from + mulDiv(band, to - from, captionGradientSteps - 1);
}

void paintGradient(QPainter &painter, const QRect &area, const QColor &endColor)
{
    // For an area at x 0 and 400 wide, the stretch runs from -100 to 400, so bands are 500 / 64 =
    // 7 wide. Band 14 is the first to show, so the visible left edge is already lighter than
    // black.
    const int stretchLeft = area.left() - area.width() / 4;
    const int stretchWidth = area.x() + area.width() - stretchLeft;
    // Bands of one width; what they leave over at the right end, narrower
    // than a band, takes the end colour.
    const int bandWidth = stretchWidth / captionGradientSteps;
    // The stretch begins outside the area, so without the clip the first bands would paint over
    // what lies to its left.
    painter.save();
    painter.setClipRect(area);
    for (int band = 0; band < captionGradientSteps; ++band) {
        const QColor color(bandComponent(0, endColor.red(), band),
                           bandComponent(0, endColor.green(), band),
                           bandComponent(0, endColor.blue(), band));
        painter.fillRect(stretchLeft + band * bandWidth, area.top(), bandWidth, area.height(), color);
    }
    // The bands cover 64 * 7 = 448 of the 500 pixels, which leaves 348 to 400 to the end colour. A
    // stretch under 64 pixels has bands of width 0 and is filled here entirely.
    const int remainderLeft = stretchLeft + captionGradientSteps * bandWidth;
    const int areaEnd = area.x() + area.width();
    if (remainderLeft < areaEnd)
        painter.fillRect(remainderLeft, area.top(), areaEnd - remainderLeft, area.height(), endColor);
    painter.restore();
}

} // namespace

QColor captionEndColor(bool active)
{
    return active ? QColor(166, 202, 240) : QColor(192, 192, 192);
}

QColor captionTextColor(bool active)
{
    return active ? QColor(Qt::yellow) : QColor(Qt::white);
}

// Drops one character at a time from the end and measures again with the dots, so the first
// candidate that fits is the longest. The dots come back even when they are wider than `width`;
// paintGradientCaption's clip cuts them off.
QString elideWithDots(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    for (qsizetype kept = text.size() - 1; kept > 0; --kept) {
        QString candidate = text.left(kept);
        // Never cut a surrogate pair in half.
        if (candidate.back().isHighSurrogate())
            continue;
        candidate += dots;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    return dots;
}

void paintGradientCaption(QPainter &painter, const QRect &area, const QPixmap &icon,
                          const QString &title, const QFont &font, bool active)
{
    if (area.isEmpty())
        return;
    paintGradient(painter, area, captionEndColor(active));

    // The square is reserved even without an icon, so the title starts at the same place either
    // way. In a bar 20 high the icon sits 2 pixels in and the title begins at 22.
    const int square = area.height();
    if (!icon.isNull()) {
        const QRect iconRect(area.left() + (square - iconSide) / 2,
                             area.top() + (square - iconSide) / 2, iconSide, iconSide);
        painter.drawPixmap(iconRect, icon);
    }

    const QRect textRect(area.left() + square + textGap, area.top(),
                         area.width() - square - textGap, area.height());
    if (textRect.width() <= 0)
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(captionTextColor(active));
    painter.setClipRect(textRect);
    const QString shown = elideWithDots(title, QFontMetrics(font), textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

GradientCaption::GradientCaption(QWidget *parent)
    : QWidget(parent)
    , m_minimize(new QToolButton(this))
    , m_maximize(new QToolButton(this))
    , m_close(new QToolButton(this))
{
    // Promises Qt that paintEvent covers every pixel, which its first fillRect does, also behind
    // the buttons.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_minimize->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
    m_maximize->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_minimize->setObjectName(QStringLiteral("minimize"));
    m_maximize->setObjectName(QStringLiteral("maximize"));
    m_close->setObjectName(QStringLiteral("close"));
    m_maximize->setEnabled(false);
    // Without a focus policy, a click on a button leaves the keyboard focus where it was in the
    // window.
    for (QToolButton *button : {m_minimize, m_maximize, m_close}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
    }
    connect(m_minimize, &QToolButton::clicked, this,
            [this] { guardHandler(window(), [this] { window()->showMinimized(); }); });
    connect(m_close, &QToolButton::clicked, this,
            [this] { guardHandler(window(), [this] { window()->close(); }); });
    buildSystemMenu();
}

void GradientCaption::buildSystemMenu()
{
    // The entries of a single-border window's menu; what such a window cannot
    // do is shown disabled.
    m_systemMenu = new QMenu(this);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    QAction *restore = m_systemMenu->addAction(QStringLiteral("&Restore"));
    restore->setObjectName(QStringLiteral("restore"));
    QAction *move = m_systemMenu->addAction(QStringLiteral("&Move"));
    move->setObjectName(QStringLiteral("move"));
    QAction *size = m_systemMenu->addAction(QStringLiteral("&Size"));
    size->setObjectName(QStringLiteral("size"));
    size->setEnabled(false);
    QAction *minimize = m_systemMenu->addAction(QStringLiteral("Mi&nimize"));
    minimize->setObjectName(QStringLiteral("minimize"));
    QAction *maximize = m_systemMenu->addAction(QStringLiteral("Ma&ximize"));
    maximize->setObjectName(QStringLiteral("maximize"));
    maximize->setEnabled(false);
    m_systemMenu->addSeparator();
    QAction *close = m_systemMenu->addAction(QStringLiteral("&Close\tAlt+F4"));
    close->setObjectName(QStringLiteral("close"));
    m_systemMenu->setDefaultAction(close);

    // Worked out at each opening, since the window's state can change between two. A maximised
    // window can be restored or minimised but not moved; a minimised one can only be restored or
    // closed.
    connect(m_systemMenu, &QMenu::aboutToShow, this, [this, restore, move, minimize] {
        const Qt::WindowStates state = window()->windowState();
        const bool normal = !(state & (Qt::WindowMinimized | Qt::WindowMaximized));
        restore->setEnabled(!normal);
        move->setEnabled(normal);
        minimize->setEnabled(!(state & Qt::WindowMinimized));
    });
    connect(restore, &QAction::triggered, this,
            [this] { guardHandler(window(), [this] { window()->showNormal(); }); });
    connect(move, &QAction::triggered, this,
            [this] { guardHandler(window(), [this] { startKeyboardMove(); }); });
    connect(minimize, &QAction::triggered, this,
            [this] { guardHandler(window(), [this] { window()->showMinimized(); }); });
    connect(close, &QAction::triggered, this,
            [this] { guardHandler(window(), [this] { window()->close(); }); });
}

QRect GradientCaption::iconSquare() const
{
    return QRect(0, 0, height(), height());
}

void GradientCaption::showSystemMenu()
{
    // QRect's bottom is its last row inside, so one more pixel puts the menu just below the bar.
    openSystemMenuAt(mapToGlobal(iconSquare().bottomLeft() + QPoint(0, 1)));
}

void GradientCaption::openSystemMenuAt(const QPoint &globalPosition)
{
    m_systemMenu->popup(globalPosition);
}

void GradientCaption::startKeyboardMove()
{
    // A second start would overwrite m_moveStart, and Esc would then return to a place along the
    // way.
    if (m_keyboardMove)
        return;
    m_keyboardMove = true;
    m_moveStart = window()->pos();
    m_moveOffset = QPoint();
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    // The grabs bring keys and clicks here wherever the pointer is, so a click elsewhere in the
    // program also ends the move.
    grabKeyboard();
    grabMouse(Qt::SizeAllCursor);
}

// Expects a move in progress, as both callers check. The window has followed each key already, so
// keeping the place needs no further move.
void GradientCaption::endKeyboardMove(bool keep)
{
    releaseMouse();
    releaseKeyboard();
    m_keyboardMove = false;
    setFocusPolicy(Qt::NoFocus);
    if (!keep)
        window()->move(m_moveStart);
}

void GradientCaption::keyPressEvent(QKeyEvent *event)
{
    if (!m_keyboardMove) {
        QWidget::keyPressEvent(event);
        return;
    }
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = QPoint(-keyboardMoveStep, 0); break;
    case Qt::Key_Right: step = QPoint(keyboardMoveStep, 0); break;
    case Qt::Key_Up: step = QPoint(0, -keyboardMoveStep); break;
    case Qt::Key_Down: step = QPoint(0, keyboardMoveStep); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: endKeyboardMove(true); return;
    case Qt::Key_Escape: endKeyboardMove(false); return;
    default: return;
    }
    // Positions are counted from the start, not from where the window now is: from (100, 50),
    // three times Right and once Down give an offset of (24, 8) and the place (124, 58).
    m_moveOffset += step;
    window()->move(m_moveStart + m_moveOffset);
}

bool GradientCaption::event(QEvent *event)
{
    // While the window is moved by the keyboard, every key is the move's:
    // Esc must not reach the window's own Esc.
    if (m_keyboardMove && event->type() == QEvent::ShortcutOverride) {
        // An accepted ShortcutOverride makes Qt deliver the key to keyPressEvent instead of
        // triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void GradientCaption::setTitle(const QString &title)
{
    m_title = title;
    update();
}

// Depends on resizeEvent having placed the buttons; in a bar too narrow for them the width is zero
// or negative, and paintGradientCaption paints nothing.
QRect GradientCaption::captionArea() const
{
    return QRect(0, 0, m_minimize->x(), height());
}

void GradientCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QFont font = this->font();
    font.setBold(true);
    const QPixmap icon = window()->windowIcon().pixmap(iconSide, iconSide);
    paintGradientCaption(painter, captionArea(), icon, m_title, font, window()->isActiveWindow());
}

void GradientCaption::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A bar 300 by 20 gets buttons 18 by 16 at x 280, 260 and 242: a gap of 2 sets the close
    // button apart, and the other two touch.
    const int buttonHeight = std::max(1, height() - 4);
    const int buttonWidth = buttonHeight + 2;
    int x = width() - 2 - buttonWidth;
    m_close->setGeometry(x, 2, buttonWidth, buttonHeight);
    x -= buttonWidth + 2;
    m_maximize->setGeometry(x, 2, buttonWidth, buttonHeight);
    x -= buttonWidth;
    m_minimize->setGeometry(x, 2, buttonWidth, buttonHeight);
}

void GradientCaption::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowIconChange)
        update();
    QWidget::changeEvent(event);
}

void GradientCaption::mousePressEvent(QMouseEvent *event)
{
    // Comes first so that the click ending a keyboard move does not also open the menu or begin a
    // drag.
    if (m_keyboardMove) {
        endKeyboardMove(true);
        return;
    }
    if (event->button() == Qt::RightButton) {
        openSystemMenuAt(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton && iconSquare().contains(event->position().toPoint())) {
        showSystemMenu();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // When the window system takes the move over, m_dragging stays false and mouseMoveEvent leaves
    // the window alone.
    QWindow *handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_dragging = true;
    // The pointer's distance from the frame's corner, kept constant during the drag: grabbed at
    // (500, 210) with the window at (400, 200), it is (100, 10), and the pointer at (530, 220)
    // puts the window at (430, 210).
    m_grabOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void GradientCaption::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_grabOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void GradientCaption::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
