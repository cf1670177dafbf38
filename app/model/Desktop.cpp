// The desktop's services on the session bus: the file browser (with the containing folder as the fallback)
// and notifications.
#include "app/model/Desktop.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include "engine/platform/FileSystem.h"

namespace ostrelle::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr int kTimeout = 5000;  // milliseconds for the service to answer

bool showItem(const QString& hostPath, const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    // Asked only of a browser that is running or can be started for it: no other name may take the call.
    const QDBusConnectionInterface* names = bus.interface();
    if (names == nullptr) return false;
    if (!names->isServiceRegistered(QString::fromLatin1(kService)) &&
        !names->activatableServiceNames().value().contains(QString::fromLatin1(kService)))
        return false;
    QDBusInterface browser(QString::fromLatin1(kService), "/org/freedesktop/FileManager1",
                           QString::fromLatin1(kService), bus);
    if (!browser.isValid()) return false;
    // A name whose bytes are not UTF-8 is named by its bytes, percent-encoded.
    const std::string bytes = names::toHost(hostPath.toStdString());
    const QString address =
        bytes == hostPath.toStdString()
            ? QUrl::fromLocalFile(hostPath).toString()
            : "file://" + QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding("/"));
    const QDBusMessage reply = browser.call("ShowItems", QStringList{address}, QString());
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

QString containingFolder(const QString& hostPath) {
    QString folder = QFileInfo(hostPath).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

bool reveal(const QString& hostPath, const FolderOpener& openFolder, const QDBusConnection& bus) {
    if (QFileInfo::exists(hostPath) && showItem(hostPath, bus)) return true;
    return openFolder && openFolder(QUrl::fromLocalFile(containingFolder(hostPath)));
}

bool notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusMessage capabilities = bus.call(
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "GetCapabilities"),
        QDBus::Block, kTimeout);
    if (capabilities.type() != QDBusMessage::ReplyMessage) return false;
    const bool markup = !capabilities.arguments().isEmpty() &&
                        capabilities.arguments().front().toStringList().contains("body-markup");
    // Names of apps may hold "<" or "&", which a service that reads markup would take as tags.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
    call << QString("Ostrelle") << 0u << QString("ostrelle") << summary
         << (markup ? body.toHtmlEscaped() : body) << QStringList() << QVariantMap() << -1;
    return bus.call(call, QDBus::Block, kTimeout).type() == QDBusMessage::ReplyMessage;
}

}  // namespace ostrelle::desktop
