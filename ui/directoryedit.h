#pragma once

#include <functional>

#include <QLineEdit>

class QToolButton;

// A read-only folder edit whose button (or Alt+Down) opens the folder
// dialog. The text keeps the chosen path's letter case: on Linux another
// case is another folder.
class DirectoryEdit : public QLineEdit
{
    Q_OBJECT

public:
    // Asks for a folder, starting at `startFolder`; an empty result means
    // the dialog was cancelled.
    using ChooseFolder = std::function<QString(QWidget *parent, const QString &startFolder)>;

    explicit DirectoryEdit(QWidget *parent = nullptr);

    // Tests put a stand-in here instead of the real dialog.
    void setChooseFolder(ChooseFolder chooseFolder) { m_chooseFolder = std::move(chooseFolder); }

    // Width of the button at the edit's right end, in pixels.
    void setButtonWidth(int width);
    QToolButton *button() const { return m_button; }

    // Opens the dialog and takes the chosen folder; Cancel changes nothing.
    // An error on the way is shown by the error display.
    void browse();

signals:
    // The dialog's OK chose the folder the edit already shows: no text
    // change, but the folder is to be read again.
    void sameFolderChosen();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton();

    ChooseFolder m_chooseFolder;
    QToolButton *m_button;
    int m_buttonWidth = 17;
};

// A chosen folder as the edit shows it: without a trailing "/" except for
// the root.
QString folderTextFromChosenPath(const QString &path);
