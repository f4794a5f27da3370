#pragma once

#include <vector>

#include <QString>
#include <QtGlobal>

// Holds Qt's messages while the application object connects to the display.
// Should Qt find no display to open a window on (it then ends the program
// with its plugin notes and an abort), the program prints one line saying so
// instead and exits with status 1; otherwise the held messages go on to the
// usual handler when the guard is released.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    // The line printed when no display could be opened.
    static QString noDisplayText();

private:
    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
};
