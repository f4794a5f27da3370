#pragma once

#include <functional>

#include <QLineEdit>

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

    // Opens the dialog and takes the chosen folder; Cancel changes nothing.
    void browse();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ChooseFolder m_chooseFolder;
};

// A chosen folder as the edit shows it: without a trailing "/" except for
// the root.
QString folderTextFromChosenPath(const QString &path);
