#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "testsupport.h"
#include "mainwindow.h"

class QDir;
class QWidget;

struct ShownBox
{
    QPointer<QWidget> owner;
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Records the message boxes shown while it lives, instead of showing them.
class CapturedBoxes
{
public:
    CapturedBoxes();
    ~CapturedBoxes();
    CapturedBoxes(const CapturedBoxes &) = delete;
    CapturedBoxes &operator=(const CapturedBoxes &) = delete;

    std::vector<ShownBox> boxes;
};

// Copies pictures kept with the tests into `folder`, each named by its path
// in the corpus it came from ("odd/hopper.jpg") or by its file name.
void copyCorpusFiles(const QStringList &relativePaths, const QDir &folder);

// Each test gets a fresh main window, shown and active; the boxes it shows
// are recorded, not shown.
class ShownMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // A control of the window by its object name; a missing one fails the test.
    template <typename T>
    T *control(const char *name)
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    CapturedBoxes captured;
    std::unique_ptr<MainWindow> window;
};
