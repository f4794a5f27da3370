#pragma once

#include <exception>
#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

// The one way the desktop program shows a message box. Tests replace the
// function to read the boxes instead of answering them.
using MessageBoxFunction = std::function<void(QWidget *owner, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text)>;

// An empty function restores the real, modal box.
void setMessageBoxFunction(MessageBoxFunction function);

// Shows a modal box with an OK button over `owner` (none: over everything).
void showMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                    const QString &text);

// An error message as the box shows it: a "." appended when the last
// character's (first UTF-8) byte lies above "." (0x2E), so "!", ")", ",",
// "-" and "." itself end a message as they are, while a letter, a digit,
// "?" or ":" get a full stop. An empty message stays empty.
QString withClosingDot(const QString &message);

// The error display: the message of an error that escaped a handler, in a
// stop box captioned with the application's name over the main window.
void showError(const QString &message);
void showError(const std::exception &error);

// The readable class name of an exception object ("IndexError").
QString exceptionClassName(const std::exception &error);

// The text of the box for an error outside every handler (the main window
// could not be made): class, program file, an address and the message.
QString applicationErrorText(const QString &className, const QString &moduleName,
                             const void *address, const QString &message);

// Shows that box without an owner, captioned "Application Error".
void showApplicationError(const std::exception &error);
