#include "errordisplay.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QFileInfo>

namespace {

MessageBoxFunction &messageBoxFunction()
{
    static MessageBoxFunction function;
    return function;
}

} // namespace

std::unique_ptr<QMessageBox> createMessageBox(QWidget *owner, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, QMessageBox::Ok, owner);
    // Every window of the program waits for the box, owned or not.
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void setMessageBoxFunction(MessageBoxFunction function)
{
    messageBoxFunction() = std::move(function);
}

void showMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                    const QString &text)
{
    if (messageBoxFunction())
        messageBoxFunction()(owner, icon, caption, text);
    else
        createMessageBox(owner, icon, caption, text)->exec();
}

QString withClosingDot(const QString &message)
{
    if (message.isEmpty())
        return message;
    // Any character from U+0080 on starts with a UTF-8 byte of 0xC2 or more,
    // so comparing the last code unit decides as the byte would.
    if (message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showError(QWidget *owner, const QString &message)
{
    showMessageBox(owner, QMessageBox::Critical, QApplication::applicationDisplayName(),
                   withClosingDot(message));
}

void showError(QWidget *owner, const std::exception &error)
{
    showError(owner, QString::fromUtf8(error.what()));
}

QString exceptionClassName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
    // Our own errors read as the class alone, as the box has always named them.
    if (name.startsWith(QStringLiteral("varnello::")))
        name.remove(0, int(sizeof("varnello::") - 1));
    return name;
}

QString applicationErrorText(const QString &className, const QString &moduleName,
                             const void *address, const QString &message)
{
    const QString addressText =
        QStringLiteral("%1").arg(quintptr(address), int(sizeof(void *) * 2), 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4%5")
        .arg(className, moduleName, addressText, message,
             message.endsWith(u'.') ? QString() : QStringLiteral("."));
}

void showApplicationError(const std::exception &error)
{
    // Where the error was raised is gone once it is caught; the object's own
    // address is the one we can still name.
    const QString text = applicationErrorText(
        exceptionClassName(error), QFileInfo(QApplication::applicationFilePath()).fileName(),
        &error, QString::fromUtf8(error.what()));
    showMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Application Error"), text);
}
