#include "app/model/Desktop.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QUrl>

namespace ostrelle::desktop {

bool reveal(const QString& hostPath) {
    QDBusInterface browser("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", QDBusConnection::sessionBus());
    if (!browser.isValid()) return false;
    const QDBusMessage reply =
        browser.call("ShowItems", QStringList{QUrl::fromLocalFile(hostPath).toString()}, QString());
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace ostrelle::desktop
