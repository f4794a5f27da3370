#include "varnelloapplication.h"

#include <exception>

#include <QIcon>

#include "errordisplay.h"
#include "mainwindow.h"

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

VarnelloApplication::~VarnelloApplication() = default;

bool VarnelloApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(m_window.get(), error);
    } catch (...) {
        // Not one of ours and without a message: still shown, still survived.
        showError(m_window.get(), QString());
    }
    return false;
}

int VarnelloApplication::run(const std::function<std::unique_ptr<MainWindow>()> &createWindow)
{
    try {
        m_window = createWindow();
    } catch (const std::exception &error) {
        showApplicationError(error);
        return 1;
    }
    // exit(), not quit(): quit() would first try to close the window, which
    // is what asked to end in the first place.
    connect(m_window.get(), &MainWindow::terminateRequested, this, [] { QCoreApplication::exit(0); });
    m_window->show();
    const int code = exec();
    m_window.reset();
    return code;
}
