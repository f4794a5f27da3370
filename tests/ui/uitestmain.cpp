#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "errordisplay.h"
#include "run/sheetoptions.h"
#include "varnelloapplication.h"

namespace {

// Each test starts as the program does on a new account: no options file.
class FreshOptionsFile : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { QFile::remove(varnello::sheetOptionsFileName()); }
};

} // namespace

int main(int argc, char **argv)
{
    // The window's options file goes here, never into the user's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    // Offscreen unless a test run asks for a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VarnelloApplication application(argc, argv);
    // A real modal box would wait for a click that never comes.
    setMessageBoxFunction([](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text) {
        ADD_FAILURE() << "unexpected message box \"" << caption.toStdString() << "\": "
                      << text.toStdString();
    });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshOptionsFile);
    return RUN_ALL_TESTS();
}
