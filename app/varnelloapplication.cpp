#include "varnelloapplication.h"

#include <exception>

#include <QIcon>

#include "errordisplay.h"
#include "tformmain.h"

VarnelloApplication::VarnelloApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Varnello"));
    setApplicationDisplayName(QStringLiteral("Varnello"));
    setDesktopFileName(QStringLiteral("varnello"));
    setWindowIcon(QIcon(QStringLiteral(":/varnello.png")));
    // The main window ends the program itself when it is closed, after
    // stopping a run; a second, automatic quit would only race with that.
    setQuitOnLastWindowClosed(false);
}

bool VarnelloApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(error);
    } catch (...) {
        // Not one of ours and without a message: still shown, still survived.
        showError(QString());
    }
    return false;
}

int VarnelloApplication::run(const std::function<std::unique_ptr<TFormMain>()> &createWindow)
{
    std::unique_ptr<TFormMain> window;
    try {
        window = createWindow();
    } catch (const std::exception &error) {
        showApplicationError(error);
        return 1;
    }
    // exit(), not quit(): quit() would first try to close the window, which
    // is what asked to end in the first place.
    connect(window.get(), &TFormMain::terminateRequested, this, [] { QCoreApplication::exit(0); });
    window->show();
    const int code = exec();
    window.reset();
    return code;
}
