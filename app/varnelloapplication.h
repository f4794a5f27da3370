#pragma once

#include <functional>
#include <memory>

#include <QApplication>

class MainWindow;

// The application object: the program's name and icon, and the guard that
// shows any error escaping an event handler in a box and lets the program
// go on.
class VarnelloApplication : public QApplication
{
    Q_OBJECT

public:
    VarnelloApplication(int &argc, char **argv);
    ~VarnelloApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Creates the main window with `createWindow`, shows it and runs the
    // event loop until the window asks to end; then destroys the window.
    // 0 after a normal end; 1 when the window could not be made, after an
    // "Application Error" box.
    int run(const std::function<std::unique_ptr<MainWindow>()> &createWindow);

private:
    // While run() lasts; the error guard's boxes stand over it.
    std::unique_ptr<MainWindow> m_window;
};
