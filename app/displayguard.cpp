/*
 * Queues Qt's messages in one list for the whole process from construction to destruction, then
 * replays them in their order of arrival. The handler is a plain function with no guard object to
 * reach, so the list and its mutex stand outside the class. A fatal message ends the process on
 * the spot, and what was queued until then is dropped.
 */
#include "displayguard.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

std::mutex heldMutex;
std::vector<HeldMessage> heldMessages;

} // namespace

DisplayGuard::DisplayGuard() : m_previous(qInstallMessageHandler(hold)) {}

DisplayGuard::~DisplayGuard()
{
    // Put back before the replay, or each message would land in the list again.
    qInstallMessageHandler(m_previous);
    std::vector<HeldMessage> messages;
    {
        std::lock_guard lock(heldMutex);
        messages.swap(heldMessages);
    }
    for (const HeldMessage &message : messages) {
        const QByteArray category = message.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

QString DisplayGuard::noDisplayText()
{
    return QStringLiteral("varnello: no display to open the window on; "
                          "varnello-sheets makes index sheets without one\n");
}

void DisplayGuard::hold(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        // Qt ends the program after this; its notes on plugins would only
        // bury the reason.
        const QByteArray line = noDisplayText().toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
        // Runs no destructors or exit handlers, hence the explicit flush above.
        std::_Exit(1);
    }
    std::lock_guard lock(heldMutex);
    heldMessages.push_back({type, QString::fromUtf8(context.category), message});
}
