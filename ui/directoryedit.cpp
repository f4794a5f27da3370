/*
 * Shows a folder path in a line edit and lets the user replace it through a dialog opened by a
 * button or a key. Both routes end in browse(), which calls the replaceable chooser, trims its
 * answer and then either sets the text or signals that the same folder was picked. The button lies
 * inside the edit without a layout, so it is placed anew whenever the edit's size or the button's
 * width changes.
 */
#include "directoryedit.h"

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

#include "errordisplay.h"

namespace {

QString chooseFolderWithDialog(QWidget *parent, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QString(), startFolder,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace

QString folderTextFromChosenPath(const QString &path)
{
    QString text = path;
    // "/home/a//" becomes "/home/a"; the size test leaves "/" whole.
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

DirectoryEdit::DirectoryEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_chooseFolder(chooseFolderWithDialog)
    , m_button(new QToolButton(this))
{
    setReadOnly(true);
    // Our own button rather than a line-edit action: the style gives an
    // action's button a width of its own choosing.
    auto *browseAction = new QAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
    browseAction->setObjectName(QStringLiteral("browse"));
    connect(browseAction, &QAction::triggered, this, &DirectoryEdit::browse);
    m_button->setObjectName(QStringLiteral("browseButton"));
    m_button->setDefaultAction(browseAction);
    m_button->setFocusPolicy(Qt::NoFocus);
    // Without its own cursor the button would inherit the edit's text cursor.
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setAutoRaise(false);
    placeButton();
}

void DirectoryEdit::setButtonWidth(int width)
{
    m_buttonWidth = width;
    placeButton();
}

void DirectoryEdit::placeButton()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // At width 200, frame 2 and button width 17 the button starts at x = 181. The height stays at
    // least 1 even when the edit is lower than its two frames.
    m_button->setGeometry(width() - frame - m_buttonWidth, frame, m_buttonWidth,
                          std::max(1, height() - 2 * frame));
    // Keeps long paths from running underneath the button.
    setTextMargins(0, 0, m_buttonWidth, 0);
}

void DirectoryEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void DirectoryEdit::browse()
{
    guardHandler(window(), [this] {
        QString startFolder = text();
        // An empty text needs its own test, and a folder deleted since it was chosen falls back to
        // home too.
        if (startFolder.isEmpty() || !QFileInfo(startFolder).isDir())
            startFolder = QDir::homePath();
        const QString chosen = m_chooseFolder(this, startFolder);
        setFocus(Qt::OtherFocusReason);
        if (chosen.isEmpty())
            return;
        // Trimming comes before the comparison, or a trailing slash would make the same folder
        // look new.
        const QString folderText = folderTextFromChosenPath(chosen);
        // OK on the folder already shown reads it again: pictures may have
        // been added, mended or removed since.
        if (folderText == text())
            emit sameFolderChosen();
        else
            setText(folderText);
    });
}

void DirectoryEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
        browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
