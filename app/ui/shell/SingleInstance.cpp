// One program per user over a local socket: the first start listens, later starts hand over their arguments.
#include "app/ui/shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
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

namespace ostrelle {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;  // far more than any command line of the program
constexpr int kIdleMilliseconds = 5000;    // a start that connects and says nothing is dropped
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// Whether the process at the other end of a connected local socket runs as this process's user.
bool sameUser(qintptr descriptor) {
    if (descriptor < 0) return false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return length == sizeof peer && peer.uid == ::geteuid();
}

QByteArray message(const QStringList& arguments) {
    QJsonObject object;
    object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The arguments of a message, none when it is not one.
std::optional<QStringList> arguments(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("arguments"));
    if (!list.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isString()) return std::nullopt;
        out << item.toString();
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

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
}

bool SingleInstance::listening() const {
    return server_ != nullptr && server_->isListening();
}

bool SingleInstance::handOver(const QString& path, const QStringList& arguments, int milliseconds) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(milliseconds)) return false;
    // Someone else's program at our socket's name gets nothing.
    if (!sameUser(socket.socketDescriptor())) return false;
    socket.write(message(arguments));
    if (!socket.waitForBytesWritten(milliseconds)) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 16) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(milliseconds)) break;
        answer += socket.read(16 - answer.size());
    }
    return answer == kAnswer;
}

SingleInstance::Start SingleInstance::claim(const QStringList& arguments) {
    if (path_.isEmpty()) return Start::first;  // no folder of the user's own for the socket
    // Held while this process looks for a running program and, finding none, starts listening.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(5000);
    if (handOver(path_, arguments)) return Start::handedOver;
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
            const auto asked = arguments(buffer->left(end));
            if (!asked) {
                socket->abort();
                return;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit started(*asked);
        });
    }
}

}  // namespace ostrelle
