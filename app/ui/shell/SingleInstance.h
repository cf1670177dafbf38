// One program at a time per user. The first start of the windowed program listens on a local socket that only
// its user can reach; a later start connects, hands over its arguments and ends, and the running program does
// what they ask (shows its main window, opens the section or report asked for). Both ends check that the
// other runs as the same user. A lock file keeps two starts at the same moment from both becoming the first.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace ostrelle {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket of this user: "ostrelle.socket" in the runtime folder ($XDG_RUNTIME_DIR), else in a folder
    // of the user's own (made 0700, owner checked) in the temporary folder, or in the cache folder when
    // someone else holds that name. Empty when there is no such folder: the program then runs alone.
    static QString defaultPath();

    explicit SingleInstance(QString path = defaultPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        first,       // this process runs the program and now listens for later starts
        handedOver,  // another process runs it and took the arguments; this one should end
    };
    // Hands `arguments` to the program already running, or becomes the running one. Where the socket cannot
    // be made, this process still runs the program (`first`), alone.
    Start claim(const QStringList& arguments);
    // Whether later starts can reach this process.
    bool listening() const;
    QString path() const { return path_; }

    // Sends `arguments` to the program listening at `path`: true when it was there and took them (it
    // answers within `milliseconds`).
    static bool handOver(const QString& path, const QStringList& arguments, int milliseconds = 3000);

  signals:
    // A later start's arguments, its program's path first.
    void started(const QStringList& arguments);

  private:
    void accept();

    QString path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ostrelle
