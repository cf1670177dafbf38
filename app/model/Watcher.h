// Watcher: notices when something arrives in, changes in or leaves a set of folders, and asks for a quiet
// read once things have settled.
//
// One inotify descriptor (the "stream") covers the given host folders with a small number of watches: only
// the places whose changes can change what a read finds. Below each folder it watches plain folders as deep
// as the read looks for bundles (one level in an application folder, two in an add-on folder), and of each
// bundle only the bundle itself, its "Contents" and "Contents/MacOS" folders (and the "Wrapper" of an iPhone
// app): an app added, removed, replaced or rewritten in place is seen, a file deep inside a framework is not.
// Folders created or moved in later are watched by the same rule as they appear.
//
// Events are gathered into batches: the first event after a quiet spell starts the latency timer, and
// everything that arrives until it fires is one batch. Each batch restarts the quiet wait; when the wait runs
// out, `quietReadDue()` is emitted. An installer copying thousands of files therefore gives one signal, a
// wait after the copying stops. Only events that change something are asked for (creations, deletions,
// moves, finished writes, attribute changes), so the program's own reads never wake it. A queue overflow
// counts as a change and the folders are walked again.
//
// A folder that is not there (a disk not mounted, a home folder not made yet) is watched for: its nearest
// existing parent is watched for new folders, and the mount table for disks coming and going. When it
// appears, or a watched folder vanishes (deleted, moved away, its disk unmounted), that is a change; a
// folder that comes back is watched again.
//
// The first walk runs on a worker thread, so `start()` returns at once; `ready()` is emitted when the
// watches are in place. It goes level by level over all the folders at once: the folders themselves first,
// then the bundles and folders directly in them, and so on, so that a cap reached leaves out only the
// deepest. The watcher never takes more than `maxWatches` watches, leaving the rest of the system's allowance
// to other programs. When that many are taken, or the system refuses one, it says so once on standard error,
// with the count of folders left out, and keeps watching what it could.
//
// `stop()` ends the stream and drops a batch that has not been delivered yet; a quiet wait that is already
// running is left alone, so its signal still comes. Destroying the watcher ends everything.
//
// The folders are host paths. `watchedFolders()` gives the Mac folders to watch and `hostFolders()` maps them
// into the host tree that a `FileSystem` reads.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Worker.h"

class QSocketNotifier;

namespace ostrelle {

class FileSystem;

// How deep below a watched folder the read looks.
enum class WatchShape {
    apps,    // bundles in the folder and in its direct subfolders
    addOns,  // bundles and files down to two levels of plain folders
};

struct WatchRoot {
    std::string path;
    WatchShape shape = WatchShape::apps;
    bool operator==(const WatchRoot&) const = default;
};

class Watcher : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t defaultMaxWatches = 8192;

    explicit Watcher(std::chrono::milliseconds latency = std::chrono::seconds(2),
                     std::chrono::milliseconds quietWait = std::chrono::seconds(4),
                     QObject* parent = nullptr);
    ~Watcher() override;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Replaces any running stream by a new one over these host folders. When no inotify descriptor can be
    // made there is no watching and no message; the next start tries again.
    void start(std::vector<WatchRoot> roots);

    // Ends the stream, if any. A running quiet wait still ends in its signal.
    void stop();

    // Whether a stream is running, and whether its watches are in place.
    bool isRunning() const { return watches_ != nullptr; }
    bool isReady() const { return ready_; }
    // The inotify watches the stream holds now.
    std::size_t watchCount() const;
    // Whether a signal is on its way: a batch being gathered, or the quiet wait after one. Without it no
    // signal comes until the next event.
    bool isWaiting() const { return latency_.isActive() || quiet_.isActive(); }
    // What is left of the quiet wait, when it runs.
    std::optional<std::chrono::milliseconds> quietWaitLeft() const {
        if (!quiet_.isActive()) return std::nullopt;
        return std::chrono::milliseconds(quiet_.remainingTime());
    }

    // The most watches a stream takes; for the next start.
    void setMaxWatches(std::size_t count) { maxWatches_ = count; }
    // Where the one line about refused watches goes; standard error unless set.
    void setWarning(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }
    // Told the host path of every event that counts as a change as it is read (the folder's, with the name
    // of what changed in it when the event has one), and of each watched folder that appears. Events are read
    // in the order they happened, so once one is told every earlier one has been.
    void setEventLog(std::function<void(const std::string&)> log) { eventLog_ = std::move(log); }

    // The Mac folders to watch, in order: the application folders, the printer folder, the audio plug-in
    // folders and then the granted folders as given. The two folders in the user's home are left out when
    // there is no home.
    static std::vector<WatchRoot> watchedFolders(const std::optional<std::string>& realHome,
                                                 const std::vector<std::string>& grantedFolders);

    // The host paths of these Mac folders in the tree `fs` reads, with symbolic links resolved inside that
    // tree first, so that a folder reached through a link is watched where it really is.
    static std::vector<WatchRoot> hostFolders(const FileSystem& fs, const std::vector<WatchRoot>& macFolders);

    class Watches;

  signals:
    // The quiet wait after the last batch of events has run out: time for a quiet read.
    void quietReadDue();
    // The watches of the last start are in place.
    void ready();

  private:
    void install(const std::shared_ptr<Watches>& watches);
    void readEvents();
    void mountsChanged();
    void changed();
    void warnIfRefused();
    bool retryPending(Watches& watches);  // true when a root appeared

    QTimer latency_;
    QTimer quiet_;
    Worker setUp_{1};  // the first walk of each start
    std::shared_ptr<Watches> watches_;
    bool ready_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    int mountsFd_ = -1;
    std::unique_ptr<QSocketNotifier> mountsNotifier_;
    std::size_t maxWatches_ = defaultMaxWatches;
    std::function<void(const std::string&)> warn_;
    std::function<void(const std::string&)> eventLog_;
    bool warned_ = false;
};

}  // namespace ostrelle
