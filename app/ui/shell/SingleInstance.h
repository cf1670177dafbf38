// One program at a time per user and Mac. The first start of the windowed program listens on a local socket
// that only its user can reach; a later start connects, hands over its arguments and ends, and the running
// program does what they ask (shows its main window, opens the section or report asked for). A later start
// for another Mac (another tree, home folder or processor) is refused and runs by itself: the running program
// stays with the Mac it reads, and the user sees the one they asked for. Both ends check that the other runs
// as the same user. A lock file keeps two starts at the same moment from both becoming the first.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/platform/FileSystem.h"

class QLocalServer;

namespace ostrelle {

// The Mac a start is for, as its model reads it: the host folder of the tree's "/", the user's home folder
// in it and the processor.
struct MacAsked {
    QString root;       // made canonical where it exists, so that two spellings of one folder are one Mac
    QString home;       // a Mac path; empty without one
    QString processor;  // "arm64" or "x86_64"

    // The Mac this process reads through `fs`.
    static MacAsked of(const FileSystem& fs);
    bool operator==(const MacAsked&) const = default;
};

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket of this user: "ostrelle.socket" in the runtime folder ($XDG_RUNTIME_DIR), else in a folder
    // of the user's own (made 0700, owner checked) in the temporary folder, or in the cache folder when
    // someone else holds that name. Empty when there is no such folder: the program then runs alone.
    static QString defaultPath();

    explicit SingleInstance(QString path = defaultPath(), MacAsked mac = MacAsked::of(FileSystem::standard()),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        first,       // this process runs the program and now listens for later starts
        handedOver,  // another process runs it and took the arguments; this one should end
        alone,       // another process runs it for another Mac; this one runs too, without listening
    };
    // Hands `arguments` to the program already running for the same Mac, or becomes the running one. Where
    // the socket cannot be made, this process still runs the program (`first`), alone.
    Start claim(const QStringList& arguments);
    // Whether later starts can reach this process.
    bool listening() const;
    QString path() const { return path_; }
    const MacAsked& mac() const { return mac_; }

    enum class HandOver {
        taken,     // the program was there, for the same Mac, and took the arguments
        otherMac,  // the program was there but reads another Mac, and took nothing
        nobody,    // no program answered
    };
    // Sends `arguments` for `mac` to the program listening at `path` (it answers within `milliseconds`).
    static HandOver handOver(const QString& path, const QStringList& arguments, const MacAsked& mac,
                             int milliseconds = 3000);

  signals:
    // A later start's arguments, its program's path first.
    void started(const QStringList& arguments);

  private:
    void accept();

    QString path_;
    MacAsked mac_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ostrelle
