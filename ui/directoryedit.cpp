#include "directoryedit.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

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
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

DirectoryEdit::DirectoryEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_chooseFolder(chooseFolderWithDialog)
{
    setReadOnly(true);
    QAction *browseAction =
        addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browseAction->setObjectName(QStringLiteral("browse"));
    connect(browseAction, &QAction::triggered, this, &DirectoryEdit::browse);
}

void DirectoryEdit::browse()
{
    QString startFolder = text();
    if (startFolder.isEmpty() || !QFileInfo(startFolder).isDir())
        startFolder = QStringLiteral("/");
    const QString chosen = m_chooseFolder(this, startFolder);
    setFocus(Qt::OtherFocusReason);
    if (chosen.isEmpty())
        return;
    // setText signals a change only when the text differs, so choosing the
    // same folder again does not scan it again.
    setText(folderTextFromChosenPath(chosen));
}

void DirectoryEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
        browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
