/*
 * Swaps the program's message box handler for one that records into a list, and on destruction for
 * one that fails the test. The fixture's recorder is a member declared before the window, so it is
 * in place before SetUp builds the window and is destroyed after it.
 */
#include "uitestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "errordisplay.h"


CapturedBoxes::CapturedBoxes()
{
    setMessageBoxFunction([this](QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                 const QString &text) {
        boxes.push_back({owner, icon, caption, text});
    });
}

CapturedBoxes::~CapturedBoxes()
{
    setMessageBoxFunction([](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text) {
        ADD_FAILURE() << "unexpected message box \"" << caption.toStdString() << "\": "
                      << text.toStdString();
    });
}

void copyCorpusFiles(const QStringList &relativePaths, const QDir &folder)
{
    for (const QString &relative : relativePaths) {
        const QString fileName = QFileInfo(relative).fileName();
        const QString source = testDataPath(fileName);
        ASSERT_TRUE(QFile::exists(source)) << "missing test picture " << source.toStdString();
        const QString target = folder.filePath(fileName);
        // QFile::copy never overwrites, so two paths ending in the same file name fail here.
        ASSERT_TRUE(QFile::copy(source, target)) << relative.toStdString();
        // The copy takes over its source's permissions; a read-only original would otherwise stay
        // unwritable.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void ShownMainWindowTest::SetUp()
{
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}
