// AppModel: the one observable model of the program. It holds the launch options, the last read of the Mac
// and the progress of a running read, the main window's selection and sheet flags, the change lines, the
// user's settings, the knowledge list in use with what keeps it current, and the checklist choices. Views
// read it and change the system only through its members. It lives on the main thread; a read's body and a
// list check's download run on a worker thread and come back to the main thread through queued calls.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/Entry.h"
#include "app/model/Grants.h"
#include "app/model/LaunchOptions.h"
#include "app/model/Settings.h"
#include "app/model/Trash.h"
#include "app/model/Watcher.h"
#include "app/model/Worker.h"
#include "engine/Fetching.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "engine/LiveList.h"
#include "engine/platform/MacDisks.h"

namespace ostrelle {

// What the model needs from the world, replaceable in tests.
struct ModelEnvironment {
    std::function<Date()> now;                            // the current date
    std::shared_ptr<HTTPClient> client;                   // the transport of list checks
    const FileSystem* fileSystem = nullptr;               // the Mac's tree
    std::function<std::set<std::string>()> runningIntel;  // bundle paths of apps running under translation
    std::function<std::vector<std::string>(const std::string&)> otherCopies;  // bundles by bundle identifier
    FolderPicker pickFolders;  // the open panel for folders; none without windows
    std::function<bool(bool on)>
        registerLoginItem;  // registers the program as a login item, or not; false on failure
    // The alert of a failed move to the Trash, saying why it failed; true when the user chose to see the item
    // in the file browser.
    std::function<bool(trash::MoveFailure cause)> askToShowFailedMove;
    std::function<void(const QString& hostPath)> reveal;  // shows an item selected in the file browser
    std::function<void(const QString& line)> print;       // a line of a print mode's output
    std::function<void()> quit;                           // ends the program after a print mode
    std::filesystem::path listFolder;                     // where the downloaded list is kept
    std::optional<ListVerifier::PublicKey> listKey;       // the list signer's key; none: the build's
    int listCheckMilliseconds = 3600 * 1000;              // between list checks
    int settingsRetryMilliseconds = 15 * 1000;            // from a failed settings write to the next try
    // The watcher's batching of folder events, and its wait from the last batch to the quiet read.
    std::chrono::milliseconds watchLatency = std::chrono::seconds(2);
    std::chrono::milliseconds watchQuietWait = std::chrono::seconds(4);
    // How long a move to the Trash may take before the user is told that the disk did not answer.
    std::chrono::milliseconds trashTimeBound = std::chrono::seconds(20);
    std::string appVersion;  // the program's short version
    // Ends a print mode that cannot do its work: the message on standard error, a failing exit status.
    std::function<void(const QString& message)> fail;
    // How the Mac to read was found at start (`chooseMacAtStart`); by default a tree given as it is.
    macdisks::Choice mac;
    // Makes a Mac picked among several the tree the program reads, and gives that tree; without it no Mac
    // can be picked.
    std::function<const FileSystem*(const macdisks::Mac&)> useMac;

    // The real one: the clock, libcurl with a 25-second time-out, the rooted Mac tree, standard output.
    static ModelEnvironment standard();
};

using SettleValue = QString;  // "updated", "replaced", "keeping" or "dontNeed"

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)
    Q_PROPERTY(QString focus READ focus WRITE setFocus NOTIFY focusChanged)
    Q_PROPERTY(bool showWelcome READ showWelcome WRITE setShowWelcome NOTIFY showWelcomeChanged)
    Q_PROPERTY(bool showAppleWords READ showAppleWords WRITE setShowAppleWords NOTIFY showAppleWordsChanged)
    Q_PROPERTY(bool showReport READ showReport WRITE setShowReport NOTIFY showReportChanged)
    Q_PROPERTY(QStringList changes READ changes NOTIFY changesChanged)
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)
    Q_PROPERTY(bool showInMenuBar READ showInMenuBar WRITE setShowInMenuBar NOTIFY showInMenuBarChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin WRITE setOpenAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(bool updateList READ updateList WRITE setUpdateList NOTIFY updateListChanged)
    Q_PROPERTY(bool includeApple READ includeApple WRITE setIncludeApple NOTIFY includeAppleChanged)
    Q_PROPERTY(bool ratingPending READ ratingPending WRITE setRatingPending NOTIFY ratingPendingChanged)

  public:
    struct Progress {
        int done = 0;
        int total = 0;
        bool operator==(const Progress&) const = default;
    };

    AppModel(LaunchOptions options, ModelEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // The user's real home folder: OSTRELLE_MAC_HOME, else the home of the Mac disk read, else this host's
    // account's (see host::realHome).
    static const std::optional<std::string>& realHome();

    void start();
    void read(bool quiet);
    void checkList();
    void finishWelcome();

    // MARK: state
    const LaunchOptions& options() const { return options_; }
    const std::optional<InventoryResult>& result() const { return *held_; }
    bool reading() const { return reading_; }
    Progress progress() const { return progress_; }
    // The apps of a running read, in reading order; none once it has ended.
    const std::vector<AppItem>& partial() const { return *partial_; }
    // The apps of a running read as entries, each made once when its app arrives, shared with the views.
    SharedEntries partialEntries() const { return SharedEntries(partialEntries_); }
    Pane section() const { return section_; }
    void setSection(Pane section);
    QString focus() const { return focus_; }
    void setFocus(const QString& focus);
    bool showWelcome() const { return showWelcome_; }
    void setShowWelcome(bool on);
    bool showAppleWords() const { return showAppleWords_; }
    void setShowAppleWords(bool on);
    bool showReport() const { return showReport_; }
    void setShowReport(bool on);
    QStringList changes() const { return changes_; }
    const Known& known() const { return known_; }
    // The current date by the environment's clock, for everything the views date.
    Date now() const { return env_.now(); }
    const std::map<QString, SettleValue>& settled() const { return settled_; }
    bool ratingPending() const { return ratingPending_; }
    void setRatingPending(bool on);
    std::function<void()> showMainWindow;  // set by the application delegate

    // MARK: settings (every assignment stores and runs its effects, also when the value does not change)
    bool watching() const { return watching_; }
    void setWatching(bool on);
    bool showInMenuBar() const { return showInMenuBar_; }
    void setShowInMenuBar(bool on);
    bool openAtLogin() const { return openAtLogin_; }
    void setOpenAtLogin(bool on);
    bool updateList() const { return updateList_; }
    // What the last list check of this run found and could not use (refused, without its signature, not
    // stored), in a few words; empty otherwise.
    QString listNote() const { return listNote_; }
    void setUpdateList(bool on);
    // Why the settings and choices cannot be stored now, in a sentence; empty when they can. What could not
    // be stored is kept and stored as soon as the disk allows.
    QString settingsNote() const { return settingsNote_; }
    // Whether reads include Apple's own apps; changing it starts a fresh read.
    bool includeApple() const { return includeApple_; }
    void setIncludeApple(bool on);
    Settings& settings() { return settings_; }
    Grants& grants() { return grants_; }
    const Watcher& watcher() const { return watcher_; }

    // MARK: the Mac that is read
    // How it was found at start, and which one was picked since.
    const macdisks::Choice& mac() const { return mac_; }
    // Whether there is something to read: a Mac, or folders the user added when no Mac disk was found.
    // Several Macs and none picked give nothing to read. Always in demo mode.
    bool canRead() const;
    // Whether the user may pick the Mac to read: several were found and nothing has been read yet.
    bool canPickMac() const;
    // Reads the Mac `mac().found[index]` from now on and remembers it for later starts.
    void pickMac(std::size_t index);

    // MARK: derived lists, made once per read (their entries share the read's records) and kept until the
    // next result; the lists that depend on the settled map follow it at once.
    const std::vector<Entry>& entries() const;
    const std::vector<Entry>& needing() const;
    const std::vector<Entry>& appEntries() const;
    const std::vector<Entry>& addOnEntries() const;
    const std::vector<Entry>& quietDead() const;
    std::vector<Entry> leftToDo() const;
    // The first entries of `entries()`: one per distinct app of the read, shared with the views.
    SharedEntries distinctAppEntries() const;
    // `addOnEntries()`, `needing()` and `quietDead()`, shared with the views.
    SharedEntries addOnList() const;
    // `appEntries()`, shared with the model's lists.
    SharedEntries appList() const;
    // The name of each of `appEntries()` lowercased in the user's locale, as a search compares it; made with
    // the lists, so that a keystroke does not lowercase every name again.
    std::shared_ptr<const std::vector<QString>> appSearchNames() const;
    SharedEntries needingList() const;
    SharedEntries quietDeadList() const;
    // The checklist's items: needing followed by quiet dead, an entry in both (a list that ranks the dead as
    // needing the user) once, in its first place; settled ones included.
    SharedEntries checklistItems() const;
    // The number of entries in `leftToDo()`.
    int leftCount() const;
    const std::vector<Entry>& entries(Pane pane) const;
    std::optional<int> count(Pane pane) const;
    bool needsYou(Pane pane) const;

    // Whether the program offers to move the app at a path to the Trash; without a source, the last read's.
    bool canTrash(const std::string& path, std::optional<AppSource> source = std::nullopt) const;
    // Records the app at a path when the user is asked whether to move it, so that the move confirmed later
    // acts on that very folder or on nothing.
    trash::Asked askToTrash(const std::string& path) const;
    // Moves the app asked about to the Trash, away from the main thread, and reads again; a failed move, and
    // one that has not finished within the environment's time bound, shows its alert. One move at a time.
    void moveToTrash(const trash::Asked& asked);
    // The same, asked and confirmed at once.
    void moveToTrash(const std::string& path);
    // Whether a move to the Trash is under way.
    bool movingToTrash() const { return movingToTrash_; }

    // Shows an entry in its section.
    void open(const Entry& entry);
    // Records how the user settled a checklist entry, or clears it with no value.
    void settle(const Entry& entry, const std::optional<SettleValue>& value);

    // What a finished read changed against the memory of the last one (stored as `memory`, none when there
    // is none), and the memory that replaces it, as stored; made on the worker, off the main thread.
    struct ReadChanges {
        QStringList lines;
        std::optional<Settings::Prepared> memory;  // in the settings' form; none: the old memory stays
    };
    static ReadChanges changesSince(const InventoryResult& result, const std::optional<QByteArray>& memory,
                                    const std::vector<std::string>& covered, const Known& known);

    // Starts or stops folder watching to match the setting (never in demo mode).
    void updateWatching();

    // MARK: the report (Report.cpp)
    // A date as the report writes it: British English "d MMMM yyyy" in the system's time zone, for example
    // "1 November 2026". The locale and the zone are fixed on first use and shared.
    static QString reportDate(Date date);
    // The moment a report made now is dated: the demo clock in demo mode, otherwise the current time.
    Date reportMoment() const;
    // The macOS version of the Mac that is read, from its SystemVersion.plist: "major.minor", or
    // "major.minor.patch" when the patch is not 0. None in demo mode and when the file or its
    // "ProductVersion" cannot be read as such numbers.
    std::optional<QString> macOSVersion() const;
    // The rule behind it, for a "ProductVersion" text.
    static std::optional<QString> macOSVersionFrom(const std::optional<std::string>& productVersion);
    // The plain-text report of the last read: its answer, then each entry of `needing` and `quietDead` with
    // its label, sentence and numbered steps, then the list's Apple line and quoted sources. Empty while no
    // read has finished.
    QString reportText() const;

  signals:
    void resultChanged();
    void readingChanged();
    void progressChanged();
    void partialChanged();
    void sectionChanged();
    void focusChanged();
    void showWelcomeChanged();
    void showAppleWordsChanged();
    void showReportChanged();
    void changesChanged();
    void watchingChanged();
    void showInMenuBarChanged();
    void openAtLoginChanged();
    void knownChanged();
    void updateListChanged();
    void listNoteChanged();
    void settingsNoteChanged();
    void includeAppleChanged();
    void settledChanged();
    void ratingPendingChanged();
    void macChanged();

  private:
    struct Lists {
        std::vector<Entry> entries, needing, appEntries, addOnEntries, quietDead;
        std::vector<Entry> checklist;              // needing, then quiet dead, each id once
        std::vector<QString> appSearchNames;       // of each of `appEntries`, lowercased in the user's locale
        std::map<Pane, std::vector<Entry>> panes;  // parts and the add-on sections
        int distinctApps = 0;                      // the first entries of `entries`
        bool distinctNeedYou = false;
    };
    using Held = std::shared_ptr<const std::optional<InventoryResult>>;
    const Lists& lists() const;
    // The lists of a result, their entries sharing its records; pure, so a read makes them on the worker.
    static std::shared_ptr<const Lists> makeLists(const Held& held);
    // Stores a result (shared with the entries made from it) and tells the views; `lists`, when given, are
    // the result's own, made beforehand.
    void setResult(std::optional<InventoryResult> result);
    void setHeld(Held held, std::shared_ptr<const Lists> lists);
    void publish(Held held, std::shared_ptr<const Lists> lists, ReadChanges changes, bool quiet);
    void printRead() const;
    std::optional<QString> printReadProblem() const;  // why a print-read cannot read the Mac, if it cannot
    void printListCheck();
    void setKnown(Known known);
    void setListNote(QString note);
    void setChanges(QStringList changes);
    void setReading(bool on);
    void setSettled(std::map<QString, SettleValue> settled);  // tells only when the map changes
    void storeSettled(Settings::Write write = Settings::Write::now);
    // Settings are written on the worker, so that the windows never wait for the disk.
    void storeFlag(const char* key, bool on);
    void storeInBackground();
    void noteSettings(const std::string& why);

    LaunchOptions options_;
    ModelEnvironment env_;
    Settings settings_;
    Grants grants_;
    macdisks::Choice mac_;
    // The last read, shared with the entries made from it: views that still hold entries of an older read
    // keep its records alive.
    std::shared_ptr<const std::optional<InventoryResult>> held_ =
        std::make_shared<const std::optional<InventoryResult>>();
    mutable std::shared_ptr<const Lists> lists_;
    mutable std::optional<int> leftCount_;
    bool reading_ = false;
    Progress progress_;
    // Both made anew for each read, so that views still showing the last read's entries keep them; both only
    // grow during a read, and both are let go of when it ends. The entries share the items' records.
    std::shared_ptr<std::vector<AppItem>> partial_ = std::make_shared<std::vector<AppItem>>();
    std::shared_ptr<std::vector<Entry>> partialEntries_ = std::make_shared<std::vector<Entry>>();
    bool readAgain_ = false;
    Pane section_ = Pane::overview;
    QString focus_;
    bool showWelcome_ = false;
    bool showAppleWords_ = false;
    bool showReport_ = false;
    QStringList changes_;
    bool watching_ = false;
    bool showInMenuBar_ = false;
    bool openAtLogin_ = false;
    Watcher watcher_;
    Known known_;
    bool updateList_ = true;
    bool includeApple_ = false;
    ListUpdate listUpdate_;
    std::unique_ptr<PoliteFetcher> listFetcher_;
    bool checkingList_ = false;
    QString listNote_;
    QString settingsNote_;
    QTimer* settingsRetry_ = nullptr;  // tries a write that failed again
    std::atomic<bool> quitting_ = false;
    QTimer* listTimer_ = nullptr;
    std::map<QString, SettleValue> settled_;
    bool ratingPending_ = false;
    Worker worker_{2};       // a read's body and a list check's download; waited for when the model goes
    Worker trashWorker_{1};  // moves to the Trash, which never wait behind a read
    bool movingToTrash_ = false;
};

}  // namespace ostrelle
