// One program per user and Mac over a local socket: the first start listens, later starts for the same Mac
// hand over their arguments.
#include "app/ui/shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "app/model/AppModel.h"
#include "engine/Copies.h"

namespace ostrelle {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;  // far more than any command line of the program
constexpr int kIdleMilliseconds = 5000;    // a start that connects and says nothing is dropped
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
const QByteArray kOtherMac = QByteArrayLiteral("other mac\n");

// Whether the process at the other end of a connected local socket runs as this process's user.
bool sameUser(qintptr descriptor) {
    if (descriptor < 0) return false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return length == sizeof peer && peer.uid == ::geteuid();
}

QJsonObject macObject(const MacAsked& mac) {
    return QJsonObject{{QStringLiteral("root"), mac.root},
                       {QStringLiteral("home"), mac.home},
                       {QStringLiteral("processor"), mac.processor}};
}

QByteArray message(const QStringList& arguments, const MacAsked& mac) {
    QJsonObject object;
    object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    object.insert(QStringLiteral("mac"), macObject(mac));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

struct Message {
    QStringList arguments;
    std::optional<MacAsked> mac;  // none when the start did not say which Mac it is for
};

// The arguments of a message, and its Mac; none when it is not one.
std::optional<Message> parse(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("arguments"));
    if (!list.isArray()) return std::nullopt;
    Message out;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isString()) return std::nullopt;
        out.arguments << item.toString();
    }
    const QJsonValue mac = document.object().value(QStringLiteral("mac"));
    if (mac.isObject()) {
        const QJsonObject fields = mac.toObject();
        const QJsonValue root = fields.value(QStringLiteral("root"));
        const QJsonValue home = fields.value(QStringLiteral("home"));
        const QJsonValue processor = fields.value(QStringLiteral("processor"));
        if (root.isString() && home.isString() && processor.isString())
            out.mac = MacAsked{root.toString(), home.toString(), processor.toString()};
    }
    return out;
}

// A folder of this user's alone: made 0700 when missing, and used only when it is a real folder (no link)
// owned by the user that no one else may enter.
bool isOwnFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

}  // namespace

QString SingleInstance::defaultPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/ostrelle.socket");
    // Without a runtime folder the socket and its lock go in a folder of the user's own: in the temporary
    // folder, or, when someone else took that name, in the user's cache folder.
    const QString shared = QDir::tempPath() + QStringLiteral("/ostrelle-") + QString::number(::geteuid());
    if (isOwnFolder(shared)) return shared + QStringLiteral("/ostrelle.socket");
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/ostrelle-run");
    if (isOwnFolder(own)) return own + QStringLiteral("/ostrelle.socket");
    return QString();  // nowhere safe: this start runs alone
}

MacAsked MacAsked::of(const FileSystem& fs) {
    MacAsked mac;
    const QString root = QString::fromStdString(fs.hostRoot());
    const QString canonical = QFileInfo(root).canonicalFilePath();
    mac.root = canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
    if (const auto& home = AppModel::realHome()) mac.home = QString::fromStdString(*home);
    mac.processor = Inventory::isAppleSilicon() ? QStringLiteral("arm64") : QStringLiteral("x86_64");
    return mac;
}

SingleInstance::SingleInstance(QString path, MacAsked mac, QObject* parent)
    : QObject(parent), path_(std::move(path)), mac_(std::move(mac)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
}

bool SingleInstance::listening() const {
    return server_ != nullptr && server_->isListening();
}

SingleInstance::HandOver SingleInstance::handOver(const QString& path, const QStringList& arguments,
                                                  const MacAsked& mac, int milliseconds) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(milliseconds)) return HandOver::nobody;
    // Someone else's program at our socket's name gets nothing.
    if (!sameUser(socket.socketDescriptor())) return HandOver::nobody;
    socket.write(message(arguments, mac));
    if (!socket.waitForBytesWritten(milliseconds)) return HandOver::nobody;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 16) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(milliseconds)) break;
        answer += socket.read(16 - answer.size());
    }
    if (answer == kAnswer) return HandOver::taken;
    return answer == kOtherMac ? HandOver::otherMac : HandOver::nobody;
}

SingleInstance::Start SingleInstance::claim(const QStringList& arguments) {
    if (path_.isEmpty()) return Start::first;  // no folder of the user's own for the socket
    // Held while this process looks for a running program and, finding none, starts listening.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(5000);
    switch (handOver(path_, arguments, mac_)) {
        case HandOver::taken:
            return Start::handedOver;
        case HandOver::otherMac:
            return Start::alone;  // the running program keeps its socket and its Mac
        case HandOver::nobody:
            break;
    }
    if (!locked) return Start::first;  // the lock is out of reach: run alone rather than not at all

    // Nobody answered: a socket file left by a program that ended is removed, and this one listens.
    QLocalServer::removeServer(path_);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path_)) {
        delete server;
        return Start::first;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Start::first;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kIdleMilliseconds, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->read(kMaxMessage + 1 - buffer->size()));
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxMessage) socket->abort();
                return;
            }
            const auto asked = parse(buffer->left(end));
            if (!asked) {
                socket->abort();
                return;
            }
            // A start for another Mac is not this program's to show: it is told so and runs by itself.
            const bool sameMac = asked->mac == mac_;
            socket->write(sameMac ? kAnswer : kOtherMac);
            socket->flush();
            socket->disconnectFromServer();
            if (sameMac) emit started(asked->arguments);
        });
    }
}

}  // namespace ostrelle
