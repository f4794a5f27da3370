#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <QMessageBox>
#include <QString>

class QWidget;

// The one way the desktop program shows a message box. Tests replace the
// function to read the boxes instead of answering them.
using MessageBoxFunction = std::function<void(QWidget *owner, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text)>;

// An empty function restores the real, modal box.
void setMessageBoxFunction(MessageBoxFunction function);

// The real box as showMessageBox would show it, not yet shown.
std::unique_ptr<QMessageBox> createMessageBox(QWidget *owner, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text);

// Shows a modal box with an OK button over `owner` (none: over everything).
void showMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                    const QString &text);

// An error message as the box shows it: a "." appended when the last
// character's (first UTF-8) byte lies above "." (0x2E), so "!", ")", ",",
// "-" and "." itself end a message as they are, while a letter, a digit,
// "?" or ":" get a full stop. An empty message stays empty.
QString withClosingDot(const QString &message);

// The error display: the message of an error that escaped a handler, in a
// stop box captioned with the application's name over `owner`, the main
// window (none: over everything).
void showError(QWidget *owner, const QString &message);
void showError(QWidget *owner, const std::exception &error);

// Runs one event handler of a window, `owner`. An error it raises is shown
// by the error display here, at the handler's own boundary: an exception
// must not travel on through Qt's event dispatch or signal emission.
template <typename Handler>
void guardHandler(QWidget *owner, Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showError(owner, error);
    } catch (...) {
        showError(owner, QString());
    }
}

// The readable class name of an exception object ("IndexError").
QString exceptionClassName(const std::exception &error);

// The text of the box for an error outside every handler (the main window
// could not be made): class, program file, an address and the message.
QString applicationErrorText(const QString &className, const QString &moduleName,
                             const void *address, const QString &message);

// Shows that box without an owner, captioned "Application Error".
void showApplicationError(const std::exception &error);
