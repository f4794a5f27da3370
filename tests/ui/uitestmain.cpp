#include <gtest/gtest.h>

#include <QByteArray>

#include "errordisplay.h"
#include "varnelloapplication.h"

int main(int argc, char **argv)
{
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
    return RUN_ALL_TESTS();
}
