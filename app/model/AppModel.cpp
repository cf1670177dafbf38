// The model: start-up, reads, the knowledge list, sheets and selection, settings, the Trash and the entry
// lists of the sections.
#include "app/model/AppModel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "app/model/Changes.h"
#include "app/model/Clock.h"
#include "app/model/Desktop.h"
#include "app/model/Discard.h"
#include "app/model/LoginItem.h"
#include "app/model/MacChoice.h"
#include "app/model/RatingRecord.h"
#include "app/model/ReadConfig.h"
#include "app/model/Text.h"
#include "app/model/Trash.h"
#include "engine/Demo.h"
#include "engine/platform/HostFacts.h"

namespace ostrelle {

namespace {

// Used by standard() for the client that downloads the knowledge list; an environment that brings
// its own client is not bound by it.
constexpr double kListTimeout = 25;

// "%.1f" whatever the locale says about the decimal separator.
std::string oneDecimal(double seconds) {
    // to_chars writes no closing null, so the string is built from the two pointers: 12.34 gives
    // "12.3".
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end);
}

// Shared body of the setters. An equal value neither writes nor signals, so a view that writes
// back what it was just told cannot start a loop. The field changes before the signal, so slots
// read the new value. The cast is unchecked: `model` must be an AppModel.
template <class T, class Signal>
void assign(QObject* model, T& field, const T& value, Signal signal) {
    if (field == value) return;
    field = value;
    (static_cast<AppModel*>(model)->*signal)();
}

}  // namespace

// The surroundings of a real run; the model reaches the outside through these functions, so
// another environment can replace each of them. Members not set here, such as pickFolders and
// askToShowFailedMove, keep their defaults until the caller fills them in; main adds the chosen
// Mac the same way.
ModelEnvironment ModelEnvironment::standard() {
    ModelEnvironment env;
    env.now = currentDate;
    env.client = std::make_shared<URLSessionClient>(kListTimeout);
    env.fileSystem = &FileSystem::standard();
    env.runningIntel = [] { return std::set<std::string>(); };  // no Mac programs run on this platform
    // The output is UTF-8 whatever the locale, and each line is flushed by itself, so a reader at
    // the other end of a pipe gets it at once.
    env.print = [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    };
    // Qt ignores quit() and exit() while no event loop runs. Code that may end the run during
    // start(), which printMode calls before exec(), therefore has to queue the call.
    env.quit = [] { QCoreApplication::quit(); };
    // The 1 becomes the return value of exec() and so the exit status of the program, while a run
    // ended by `quit` returns 0.
    env.fail = [](const QString& message) {
        const QByteArray bytes = "ostrelle: " + message.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        QCoreApplication::exit(1);
    };
    env.registerLoginItem = [](bool on) { return loginItem::set(on); };
    env.reveal = [](const QString& hostPath) { desktop::reveal(hostPath); };
    env.listFolder = ListStore::defaultDirectory();
    env.appVersion = OSTRELLE_VERSION;
    // The disk is switched before the tree is handed back. This version never returns null;
    // another environment may, and pickMac() then changes nothing in the model.
    env.useMac = [](const macdisks::Mac& mac) {
        macdisks::use(mac);
        return &FileSystem::standard();
    };
    return env;
}

// The initialisers read options_ and env_, not the parameters, which are already moved from.
// Members that use those two, such as grants_ and mac_, must therefore stay declared after them in
// the class. A demo takes an empty Choice even if the environment names a Mac.
AppModel::AppModel(LaunchOptions options, ModelEnvironment environment, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      env_(std::move(environment)),
      grants_(settings_, *env_.fileSystem, env_.pickFolders),
      mac_(options_.demo ? macdisks::Choice() : env_.mac),
      watcher_(env_.watchLatency, env_.watchQuietWait),
      listUpdate_(env_.appVersion.empty() ? "1.1" : env_.appVersion, ListVerifier(env_.listKey),
                  ListStore(env_.listFolder)) {
    // Quitting never waits for another program's hold on the list's lock.
    listUpdate_.store.giveUp = [this] { return quitting_.load(); };
    // Reads asked for by the watcher are quiet: they add to the change lines on show instead of
    // replacing them.
    connect(&watcher_, &Watcher::quietReadDue, this, [this] { read(true); });
    // The fields are set directly, not through the setters, which would write the settings back,
    // start a read or register the login item. On a first run each switch is off except the
    // updating of the list.
    watching_ = settings_.flag(SettingsKey::watching).value_or(false);
    showInMenuBar_ = settings_.flag(SettingsKey::menuBar).value_or(false);
    openAtLogin_ = settings_.flag(SettingsKey::openAtLogin).value_or(false);
    updateList_ = settings_.flag(SettingsKey::updateList).value_or(true);
    includeApple_ = settings_.flag(SettingsKey::includeApple).value_or(false);
    // Kept for the life of the model and shared by the checks of checkList(), which never overlap.
    listFetcher_ = listUpdate_.fetcher(env_.client);
    // A grant is written on the worker like every other setting: adding a folder never waits for the disk.
    grants_.setStoreLater([this] { storeInBackground(); });
    // The demo's result and change line are built from the bundled list, so the model has to hold
    // the same one.
    known_ = options_.demo ? Known::bundled() : listUpdate_.current();
}

// The jobs on both workers use `this`, so none may outlive the model. The flag is raised first: a
// job waiting for the list's lock sees it through giveUp and ends, where the wait would otherwise
// last as long as the other program holds the lock.
AppModel::~AppModel() {
    quitting_ = true;
    worker_.waitForDone();
    trashWorker_.waitForDone();
}

const std::optional<std::string>& AppModel::realHome() {
    return host::realHome();
}

// MARK: start-up

void AppModel::start() {
    // The list check is all that such a run does: it returns before the settled choices, the
    // watcher, the timer and the first read. printListCheck() ends the program itself.
    if (options_.printList) {
        QMetaObject::invokeMethod(
            this, [this] { printListCheck(); }, Qt::QueuedConnection);
        return;
    }
    if (!options_.demo) {
        // Loaded before the first read, so that leftCount() already leaves out the settled entries
        // when the result arrives.
        std::map<QString, SettleValue> loaded;
        for (const auto& [id, value] :
             settings_.textMap(SettingsKey::settled).value_or(QMap<QString, QString>()).toStdMap())
            loaded[id] = value;
        setSettled(std::move(loaded));
    }
    if (options_.select) setSection(*options_.select);
    if (options_.printRead) {
        // Checked before any read starts, so a run without a Mac ends with a message and not with
        // an empty result that looks like good news.
        if (auto problem = printReadProblem()) {
            // Queued, so that the event loop that the failure ends is already running.
            QMetaObject::invokeMethod(
                this,
                [this, problem = *problem] {
                    if (env_.fail) {
                        env_.fail(problem);
                    } else {
                        env_.quit();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        // Needed for more than the view: the first read below starts only while the welcome is not
        // showing, and a print run has nobody to close it.
        setShowWelcome(false);
    } else if (options_.demo || options_.welcome) {
        // The option alone decides here: a plain demo starts without the welcome, and a welcome
        // asked for is shown even if it was finished in an earlier run.
        setShowWelcome(options_.welcome);
    } else {
        // With no Mac to read, the welcome says why, or offers the Macs to choose from.
        setShowWelcome(!settings_.flag(SettingsKey::welcomed).value_or(false) || !canRead());
    }
    if (options_.report) setShowReport(true);
    updateWatching();

    if (!options_.demo) {
        // Queued, so it runs after start() has returned, and a first read started below reaches
        // the worker before it. That read uses the list known at this moment, not one the check
        // may bring.
        QMetaObject::invokeMethod(
            this, [this] { checkList(); }, Qt::QueuedConnection);
        // The timer runs even while updating is switched off, because checkList() tests the
        // setting at each tick. Switching it on later needs no new timer.
        listTimer_ = new QTimer(this);  // dies with the model
        listTimer_->setInterval(env_.listCheckMilliseconds);
        connect(listTimer_, &QTimer::timeout, this, [this] { checkList(); });
        listTimer_->start();
        // While the welcome shows, the first read waits for finishWelcome().
        if (!showWelcome_) read(false);
        return;
    }
    // The demo has no worker job and no watcher: result, settled choice and change line are put in
    // place here, and the settings are left alone.
    setResult(Demo::result(Known::bundled()));
    setSettled({{"/Applications/Quillstone.app", "dontNeed"}});
    setChanges({QString::fromStdString(
        Known::bundled().change("nowNative", {{"name", "Copperleaf"}, {"version", "1.9"}}))});
    // Has to follow setResult(), since the name is looked up among the entries of the result. The
    // match is exact and the first one wins; an unknown name leaves the focus as it was.
    if (options_.item) {
        const auto all = entries();
        auto it =
            std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.name == *options_.item; });
        if (it != all.end()) setFocus(it->id);
    }
}

// MARK: reads

void AppModel::read(bool quiet) {
    // Requests during a read are folded into one: three calls while it runs set the same flag, and
    // publish() then starts a single further read, a quiet one.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    if (options_.demo) {
        setResult(Demo::result(Known::bundled()));
        return;
    }
    if (!canRead()) return;  // this host's own "/" is no Mac: reading it would find nothing
    setReading(true);
    // New vectors instead of cleared ones: views and entries may still hold those of an earlier
    // read, and clearing would pull the items from under them.
    partial_ = discard::owned(new std::vector<AppItem>);
    partialEntries_ = discard::owned(new std::vector<Entry>);
    emit partialChanged();

    std::vector<std::string> granted = grants_.folders();  // the granted disks that are there now
    // Counted before the vector is moved away. The index below relies on readConfig() putting the
    // granted folders last: with 5 folders in all, 2 of them granted, firstGranted is 3.
    // coveredFolders() needs it to tell the granted ones from the rest.
    const std::size_t grantedCount = granted.size();
    InventoryConfig config = readConfig(settings_, std::move(granted), realHome(), env_.now(),
                                        {env_.otherCopies, env_.runningIntel});
    const std::size_t firstGranted = config.appFolders.size() - grantedCount;
    // The memory of the last read is compared and replaced on the worker: it is large, and a read's end
    // must not wait for it. No other read ends meanwhile, so it is still the last read's when this one ends.
    worker_.start([this, config = std::move(config), known = known_, quiet, fs = env_.fileSystem,
                   now = env_.now(), firstGranted] {
        // Taken before publish() replaces it, so the changes are measured against the read before
        // this one.
        const std::optional<QByteArray> memory = settings_.data(SettingsKey::lastRead);
        const bool appleSilicon = Inventory::isAppleSilicon();
        // Gives provisional verdicts for the list that grows during the read. They are dropped in
        // publish(), where the finished result with its own assessments takes over.
        const Assessor preliminary(known, now, {}, !appleSilicon, Inventory::macOSVersion(config.root, *fs));
        // Called for each app as the read goes on. The record is copied into an item of its own
        // and posted to the main thread; progress_, partial_ and partialEntries_ are changed only
        // there and so need no lock.
        auto progress = [&](int done, int total, const AppRecord& record) {
            AppItem item{record, preliminary.assess(record, std::nullopt)};
            worker_.toMain([this, done, total, item = std::move(item)]() mutable {
                progress_ = {done, total};
                emit progressChanged();
                // Room for the whole read at once, so items and entries stay where they are while it grows.
                if (partial_->empty()) {
                    // The clamp matters: a negative total cast to size_t would ask for an enormous
                    // reservation.
                    partial_->reserve(static_cast<std::size_t>(std::max(total, 0)));
                    partialEntries_->reserve(static_cast<std::size_t>(std::max(total, 0)));
                }
                // At full capacity push_back would reallocate and move the items, while the
                // entries made so far still refer to them at their old place.
                if (partial_->size() == partial_->capacity()) {
                    // More apps than announced: the items move to a larger list of their own, and the entries
                    // made so far keep the old one alive.
                    std::shared_ptr<std::vector<AppItem>> larger = discard::owned(new std::vector<AppItem>);
                    // With 100 apps announced, the 101st finds the list full and gets one with
                    // room for at least 216. The 16 covers a total of 0, where doubling alone
                    // would leave no room at all.
                    larger->reserve(2 * partial_->size() + 16);
                    larger->assign(partial_->begin(), partial_->end());
                    partial_ = std::move(larger);
                }
                // The entry must be made from the stored item, not from `item`, which is emptied
                // by the move. It takes partial_ as its owner and so keeps that vector alive.
                partial_->push_back(std::move(item));
                partialEntries_->emplace_back(partial_->back(), partial_);
                emit partialChanged();
            });
        };
        // Const from the moment it is made, so the worker and the main thread can share the result
        // without a lock. In a Held filled here the optional has a value, which the `**held` below
        // relies on.
        Held held = discard::owned(new const std::optional<InventoryResult>(
            Inventory::read(config, known, appleSilicon, RosettaStatus::check(*fs), progress, *fs)));
        // The entries and the change lines are made here too: the main thread only swaps them in.
        std::shared_ptr<const Lists> lists = makeLists(held);
        ReadChanges changes =
            changesSince(**held, memory, coveredFolders(config.appFolders, firstGranted, *fs), known);
        worker_.toMain([this, held = std::move(held), lists = std::move(lists),
                        changes = std::make_shared<ReadChanges>(std::move(changes)), quiet]() mutable {
            publish(std::move(held), std::move(lists), std::move(*changes), quiet);
        });
    });
}

// The end of a read, on the main thread. The result goes in before the growing list is emptied, so
// a view that changes from one to the other never finds both empty. reading_ has to be false
// before the follow-up read at the end, which would otherwise only set readAgain_ again.
void AppModel::publish(Held held, std::shared_ptr<const Lists> lists, ReadChanges changes, bool quiet) {
    setHeld(std::move(held), std::move(lists));
    const QStringList& lines = changes.lines;
    // Kept at once for every reader; written to the disk on the worker (or before a print read's lines).
    if (changes.memory && !options_.demo)
        settings_.setPrepared(SettingsKey::lastRead, std::move(*changes.memory), Settings::Write::atSync);
    // A quiet read keeps the lines on show and adds the new ones: A, B on show and B, C found give
    // A, B, C. A read the user asked for starts the list afresh, even with no lines.
    if (quiet) {
        QStringList shown = changes_;
        for (const auto& line : lines)
            if (!shown.contains(line)) shown.push_back(line);
        setChanges(shown);
    } else {
        setChanges(lines);
    }
    setReading(false);
    // The apps as they came in are the result's now: the copy the running read grew goes, with its entries,
    // once the views that showed them let go.
    partial_ = std::make_shared<std::vector<AppItem>>();
    partialEntries_ = std::make_shared<std::vector<Entry>>();
    emit partialChanged();
    if (options_.printRead) {
        // Everything is stored before the first line, which may meet a closed output. A memory that cannot be
        // stored fails the run: the next read would report no change.
        const bool stored = settings_.sync();
        printRead();
        if (!stored && env_.fail) {
            env_.fail("the memory of this read cannot be stored in " + settings_.path() + ": " +
                      settings_.problem() + ".");
        } else {
            env_.quit();
        }
        return;
    }
    if (!options_.demo) storeInBackground();
    // The memory this read's work freed goes back to the system; the last read's goes once the views have let
    // go of it, wherever they do.
    discard::trimSoon();
    if (readAgain_) {
        // Cleared before the call; left set, it would make each read start another without end.
        // The further read is quiet, so the change lines just shown stay.
        readAgain_ = false;
        read(true);
    }
}

// A tree without a root or an Applications folder is no Mac, and reading it would find nothing: the read
// would look like an all-clear.
std::optional<QString> AppModel::printReadProblem() const {
    if (options_.demo) return std::nullopt;
    if (auto none = noMacToRead(mac_)) return printable(QString::fromStdString(*none));
    const FileSystem& fs = *env_.fileSystem;
    // Messages name the folder on this host, since a plain "/" would point the user to the wrong
    // place.
    const QString root = QString::fromStdString(fs.hostPath("/"));
    if (!fs.list("/")) return "no Mac to read: the folder " + root + " does not exist or cannot be read.";
    if (!fs.list("/Applications")) return "no Mac to read: " + root + " holds no Applications folder.";
    return std::nullopt;
}

// Needs a result, which publish() has put in place before calling. The counts are of distinct
// apps, so several copies of one app do not raise them.
void AppModel::printRead() const {
    const auto& r = *result();
    const auto distinct = r.distinctAppItems();
    // An ordered map, so the verdicts come in the same order in each run and two outputs can be
    // compared line by line.
    std::map<VerdictID, int> byVerdict;
    for (const AppItem* item : distinct) ++byVerdict[item->assessment.verdict];
    std::string pairs;
    for (const auto& [verdict, count] : byVerdict) {
        if (!pairs.empty()) pairs += ", ";
        pairs += "\"" + std::string(rawValue(verdict)) + "\": " + std::to_string(count);
    }
    // Without apps the brackets read "[:]" and do not stay empty; otherwise they hold pairs such
    // as "x": 3, "y": 1.
    if (pairs.empty()) pairs = ":";

    env_.print(printable(QString::fromStdString(r.answer)));
    env_.print(QString::fromStdString(
        "apps " + std::to_string(distinct.size()) + " · add-ons " + std::to_string(r.addOns.size()) +
        " · need you " + std::to_string(r.needsYou(distinct)) + " · copy groups " +
        std::to_string(r.copies.size()) + " · " + oneDecimal(r.seconds) + " s · [" + pairs + "]"));
    for (const auto& entry : needing())
        env_.print(
            printable("needs you: " + entry.name + " · " + QString::fromStdString(entry.assessment.label)));
}

AppModel::ReadChanges AppModel::changesSince(const InventoryResult& result,
                                             const std::optional<QByteArray>& memory,
                                             const std::vector<std::string>& covered, const Known& known) {
    std::optional<ReadMemory> old;
    if (memory) {
        // A memory that cannot be parsed or decoded counts as none: `old` stays empty and the
        // report is made as on a first read, instead of ending the run with an exception.
        try {
            old = decode<ReadMemory>(Json::parse(memory->toStdString()));
        } catch (const Json::exception&) {
        }
    }
    ChangeReport report = ostrelle::changesSince(result, old, covered, known);
    ReadChanges out{std::move(report.lines), std::nullopt};
    try {
        // The `replace` handler puts the replacement character where dump() would by default throw
        // on invalid UTF-8. The data is prepared here, on the worker, so that publish() only has
        // to hand it to the settings.
        out.memory = Settings::Prepared::data(QByteArray::fromStdString(
            Json(report.memory).dump(-1, ' ', false, Json::error_handler_t::replace)));
    } catch (const Json::exception&) {
        // Every text of a read is valid UTF-8, so this is never reached; if it were, the old memory stays.
    }
    return out;
}

// MARK: the knowledge list

void AppModel::checkList() {
    // The one gate for the timer, the queued call at the start and the switch in the settings.
    // checkingList_ is set and cleared on the main thread only, so a tick during a slow download
    // is dropped instead of starting a second check on the same fetcher.
    if (options_.demo || options_.printRead || options_.printList || !updateList_ || checkingList_) return;
    checkingList_ = true;
    // The worker gets copies of the list and the time, so known_ can be replaced on the main
    // thread while the check runs.
    worker_.start([this, known = known_, now = env_.now()] {
        ListCheck check = listUpdate_.run(known, *listFetcher_, now, false);
        worker_.toMain([this, check = std::move(check)]() mutable {
            if (check.list) setKnown(std::move(*check.list));
            // A refusal stays told until a check finds the list in use again or takes a newer one.
            if (check.isRefusal()) {
                setListNote(QString::fromStdString(check.told()));
            } else if (check.result == ListCheck::Result::took ||
                       check.result == ListCheck::Result::unchanged) {
                setListNote(QString());
            }
            checkingList_ = false;
        });
    });
}

void AppModel::printListCheck() {
    // Runs whether or not updating is switched on, as the user asked for this check. Its fetcher
    // is its own, so the state read below is that of this download and not of an earlier one.
    worker_.start([this, known = known_, now = env_.now()] {
        auto fetcher = listUpdate_.fetcher(env_.client);
        ListCheck check = listUpdate_.run(known, *fetcher, now, true);
        const auto states = fetcher->states();
        const auto state = states.find(std::string(ListUpdate::jsonURL));
        std::optional<std::string> error;
        if (state != states.end()) error = state->second.lastError;
        // A reference into `check`, so the line has to be complete before check.list is moved into
        // the closure below. Without a newer list it describes the one already in use.
        const Known& inUse = check.list ? *check.list : known;
        std::string line = check.told();
        // A refusal and a busy store carry their own reason; the others the download's last failure.
        if (error && !check.isRefusal() && check.result != ListCheck::Result::busy)
            line += " (" + *error + ")";
        line += ". In use: " + inUse.listLine(now) + ", " + std::to_string(inUse.apps.size()) + " apps, " +
                std::to_string(inUse.vendors.size()) + " makers.";
        worker_.toMain([this, line = QString::fromStdString(line), newer = std::move(check.list)]() mutable {
            if (newer) setKnown(std::move(*newer));
            env_.print(line);
            settings_.sync();
            env_.quit();
        });
    });
}

void AppModel::setListNote(QString note) {
    if (listNote_ == note) return;
    listNote_ = std::move(note);
    emit listNoteChanged();
}

// Signals on each call without comparing. A read already running keeps the copy it was started
// with; the next one takes the new list.
void AppModel::setKnown(Known known) {
    known_ = std::move(known);
    emit knownChanged();
}

// MARK: welcome, sheets, selection

void AppModel::finishWelcome() {
    setShowWelcome(false);
    if (!options_.demo) storeFlag(SettingsKey::welcomed, true);
    // Reads only when there is no result yet, so closing a welcome shown again later does not
    // repeat the read. If no Mac can be read, read() returns by itself.
    if (!result()) read(false);
}

void AppModel::setSection(Pane section) {
    assign(this, section_, section, &AppModel::sectionChanged);
}
void AppModel::setFocus(const QString& focus) {
    assign(this, focus_, focus, &AppModel::focusChanged);
}
void AppModel::setShowWelcome(bool on) {
    assign(this, showWelcome_, on, &AppModel::showWelcomeChanged);
}
void AppModel::setRatingPending(bool on) {
    assign(this, ratingPending_, on, &AppModel::ratingPendingChanged);
}
void AppModel::setReading(bool on) {
    assign(this, reading_, on, &AppModel::readingChanged);
}
void AppModel::setChanges(QStringList changes) {
    assign(this, changes_, changes, &AppModel::changesChanged);
}

void AppModel::setShowAppleWords(bool on) {
    assign(this, showAppleWords_, on, &AppModel::showAppleWordsChanged);
    // Outside the comparison in assign(): asking again for a sheet that is already open still
    // brings the window up. The flag is set first, so the window finds the sheet to show.
    if (on && showMainWindow) showMainWindow();
}

void AppModel::setShowReport(bool on) {
    assign(this, showReport_, on, &AppModel::showReportChanged);
    if (on && showMainWindow) showMainWindow();
}

// MARK: settings

void AppModel::setWatching(bool on) {
    assign(this, watching_, on, &AppModel::watchingChanged);
    storeFlag(SettingsKey::watching, on);
    updateWatching();
    // Opening at login depends on watching, so switching watching off switches it off too and
    // takes back the registration. It does not work the other way: switching login on leaves
    // watching as it is.
    if (!watching_ && openAtLogin_) setOpenAtLogin(false);
}

void AppModel::setShowInMenuBar(bool on) {
    assign(this, showInMenuBar_, on, &AppModel::showInMenuBarChanged);
    storeFlag(SettingsKey::menuBar, on);
}

void AppModel::setOpenAtLogin(bool on) {
    assign(this, openAtLogin_, on, &AppModel::openAtLoginChanged);
    storeFlag(SettingsKey::openAtLogin, on);
    // An environment without a registration function counts as a success.
    const bool registered = !env_.registerLoginItem || env_.registerLoginItem(on);
    // A registration that failed must not leave the setting showing what is not true.
    if (on && !registered) {
        // Signalled a second time, so a switch already drawn as on goes back to off. A failure
        // while switching off is not rolled back: the setting stays off.
        assign(this, openAtLogin_, false, &AppModel::openAtLoginChanged);
        storeFlag(SettingsKey::openAtLogin, false);
    }
}

void AppModel::setUpdateList(bool on) {
    assign(this, updateList_, on, &AppModel::updateListChanged);
    storeFlag(SettingsKey::updateList, on);
    // Checks at once instead of at the next tick of the timer. If a check is already under way,
    // this one returns without doing anything.
    if (on)
        QMetaObject::invokeMethod(
            this, [this] { checkList(); }, Qt::QueuedConnection);
}

void AppModel::setIncludeApple(bool on) {
    assign(this, includeApple_, on, &AppModel::includeAppleChanged);
    storeFlag(SettingsKey::includeApple, on);
    // The flag has to be stored first, because read() builds its configuration from settings_.
    // During a running read this becomes the quiet read that follows it.
    read(false);
}

void AppModel::updateWatching() {
    // Called at the start, after the switch changes and after another Mac is picked, so that the
    // watched folders match the setting and the tree in use.
    if (!watching_ || options_.demo) {
        watcher_.stop();
        return;
    }
    // Every granted folder, also one whose disk is away: the watcher notices when it comes back.
    watcher_.start(
        Watcher::hostFolders(*env_.fileSystem, Watcher::watchedFolders(realHome(), grants_.granted())));
}

// MARK: the Mac that is read

bool AppModel::canRead() const {
    // With several Macs found nothing is read until one is picked. With none, granted folders
    // alone are enough, and granted() also counts those whose disk is away.
    switch (mac_.kind) {
        case macdisks::Choice::Kind::several:
            return false;
        case macdisks::Choice::Kind::none:
            return !grants_.granted().empty();
        default:
            return true;
    }
}

bool AppModel::canPickMac() const {
    // Only before the first result and not during a read: the worker holds the tree it started
    // with, and the paths of a result belong to that tree.
    return mac_.found.size() > 1 && env_.useMac && !reading_ && !result();
}

void AppModel::pickMac(std::size_t index) {
    if (!canPickMac() || index >= mac_.found.size()) return;
    const macdisks::Mac& mac = mac_.found[index];
    // Asked before any member changes, so a refusal leaves the earlier choice whole.
    const FileSystem* tree = env_.useMac(mac);
    if (tree == nullptr) return;
    // The model and the grants have to point to the new tree before updateWatching(), which turns
    // folders into host paths through both. No read starts here; with the kind set to `disk`,
    // canRead() now allows one, for instance from finishWelcome().
    env_.fileSystem = tree;
    grants_.useTree(*tree);
    mac_.kind = macdisks::Choice::Kind::disk;
    mac_.mac = mac;
    rememberPick(settings_, mac, Settings::Write::atSync);
    storeInBackground();
    updateWatching();
    emit macChanged();
}

// MARK: the Trash

bool AppModel::canTrash(const std::string& path, std::optional<AppSource> source) const {
    // A source given by the caller wins. Otherwise it is looked up by path in the last result, and
    // a path not found there goes on without a source, for trash::canTrash() to decide.
    if (const auto& held = result(); !source && held) {
        auto app = std::find_if(held->apps.begin(), held->apps.end(),
                                [&](const AppItem& item) { return item.record.path == path; });
        if (app != held->apps.end()) source = app->record.source;
    }
    return trash::canTrash(*env_.fileSystem, path, source);
}

trash::Asked AppModel::askToTrash(const std::string& path) const {
    // The answer records what was asked about, and the later move works from it. `offered` is
    // replaced by the model's own check, which can add the source known from the last read.
    trash::Asked asked = trash::ask(*env_.fileSystem, path);
    asked.offered = canTrash(path);
    return asked;
}

void AppModel::moveToTrash(const std::string& path) {
    moveToTrash(askToTrash(path));
}

void AppModel::moveToTrash(const trash::Asked& asked) {
    // One move at a time: a request during another is dropped, not queued. The flag is set only
    // after both checks, so a refused request does not block the next one.
    if (!asked.offered || movingToTrash_) return;
    if (trash::inApplications(asked.path) && !grants_.applicationsAccess()) return;
    movingToTrash_ = true;
    // Whichever comes first, the move's end or the time bound, tells the user; a move that ends late still
    // reads again when it moved the app.
    auto told = std::make_shared<bool>(false);
    // Asks first and reveals only if the user agrees; without the function that asks, a failure
    // stays silent. Both callers run on the main thread.
    auto showFailure = [this](trash::MoveFailure cause, const QString& reveal) {
        if (env_.askToShowFailedMove && env_.askToShowFailedMove(cause) && env_.reveal) env_.reveal(reveal);
    };
    // If the bound passes first, it sets `told` and reports tooSlow; a failure that arrives later
    // is then not reported again. If the move ends first, the timer finds `told` set and does
    // nothing. movingToTrash_ stays set until the move really ends, so no second one starts after
    // the message.
    QTimer::singleShot(env_.trashTimeBound, this,
                       [told, showFailure, reveal = QString::fromStdString(asked.host)] {
                           if (std::exchange(*told, true)) return;
                           showFailure(trash::MoveFailure::tooSlow, reveal);
                       });
    // A worker of its own, so a slow move holds up neither reads nor the writing of settings.
    trashWorker_.start([this, fs = env_.fileSystem, asked, dataHome = trash::dataHome(), told, showFailure] {
        trash::TrashResult moved = trash::moveToTrash(*fs, asked, dataHome);
        trashWorker_.toMain([this, moved = std::move(moved), told, showFailure] {
            movingToTrash_ = false;
            // Set for each outcome, also a success, or the timer would later report a finished
            // move as too slow. Outcomes other than moved and failed end without a read or a
            // message.
            const bool late = std::exchange(*told, true);
            if (moved.outcome == trash::TrashOutcome::moved)
                read(false);
            else if (moved.outcome == trash::TrashOutcome::failed && !late)
                showFailure(moved.cause, moved.reveal);
        });
    });
}

// MARK: entries and sections

void AppModel::setResult(std::optional<InventoryResult> result) {
    // For a result that is already at hand, as in the demo; its lists are made when first asked
    // for.
    setHeld(discard::owned(new const std::optional<InventoryResult>(std::move(result))), nullptr);
}

void AppModel::setHeld(Held held, std::shared_ptr<const Lists> lists) {
    // Result and lists change together, because the entries refer to records of the result. The
    // cached count belongs to the old lists and is dropped before the signal, so that slots count
    // anew. Views still holding old lists keep them alive.
    held_ = std::move(held);
    lists_ = std::move(lists);
    leftCount_.reset();
    emit resultChanged();
}

// The lists of a read are made once, on the worker or when first asked for; their entries share the read's
// records.
const AppModel::Lists& AppModel::lists() const {
    if (!lists_) lists_ = makeLists(held_);
    return *lists_;
}

// Takes its data from the argument alone and not from the model's fields, which lets read() call
// it on the worker. Without a result all lists stay empty.
std::shared_ptr<const AppModel::Lists> AppModel::makeLists(const Held& whole) {
    std::shared_ptr<Lists> lists = discard::owned(new Lists);
    if (const auto& held = *whole) {
        // Each entry gets the whole result as its owner, so the records it refers to live as long
        // as any entry does.
        const std::shared_ptr<const void> owner = whole;
        lists->appEntries.reserve(held->apps.size());
        for (const auto& item : held->apps) lists->appEntries.emplace_back(item, owner);
        const QLocale locale;
        // Runs parallel to appEntries: the name at index i belongs to the entry at index i.
        // Lowering the names here spares a search from doing it for each app at each key press.
        lists->appSearchNames.reserve(lists->appEntries.size());
        for (const Entry& e : lists->appEntries) lists->appSearchNames.push_back(locale.toLower(e.name));
        // distinctAppItems() returns pointers into held->apps, so the distance from its start is
        // the index: a pointer to the third app gives 2, and the entry already made for it is
        // copied.
        for (const AppItem* item : held->distinctAppItems())
            lists->entries.push_back(lists->appEntries[static_cast<std::size_t>(item - held->apps.data())]);
        // Counted before the add-ons are appended. With 40 distinct apps and 12 add-ons, `entries`
        // holds 52 and the first 40 are the apps; distinctAppEntries() and the test for
        // distinctNeedYou rely on that order.
        lists->distinctApps = static_cast<int>(lists->entries.size());
        for (const auto& item : held->addOns) lists->addOnEntries.emplace_back(item, owner);
        lists->entries.insert(lists->entries.end(), lists->addOnEntries.begin(), lists->addOnEntries.end());
        for (const Entry& e : lists->entries) {
            if (e.assessment.level == Level::needsYou) lists->needing.push_back(e);
            if (e.assessment.verdict == VerdictID::alreadyDead) lists->quietDead.push_back(e);
        }
        // The checklist puts what needs the user first and the quietly dead after it, and takes
        // each id once, at its first place.
        QSet<QString> listed;
        for (const auto* part : {&lists->needing, &lists->quietDead})
            for (const Entry& e : *part)
                if (!listed.contains(e.id)) {
                    listed.insert(e.id);
                    lists->checklist.push_back(e);
                }
        lists->distinctNeedYou =
            std::any_of(lists->entries.begin(), lists->entries.begin() + lists->distinctApps,
                        [](const Entry& e) { return e.assessment.level == Level::needsYou; });
        // Taken from all app entries, so each copy of an app is listed here, not only the distinct
        // ones.
        for (const Entry& e : lists->appEntries)
            if (e.assessment.verdict == VerdictID::partsStop) lists->panes[Pane::parts].push_back(e);
        for (Pane pane : {Pane::printers, Pane::audio, Pane::helpers, Pane::services}) {
            const auto kinds = addOnKinds(pane);
            // The lookup creates the pane's list even if no add-on matches, so after a read these
            // four panes are present, if empty.
            auto& listed = lists->panes[pane];
            for (const Entry& e : lists->addOnEntries)
                if (std::find(kinds.begin(), kinds.end(), e.addOn->kind) != kinds.end()) listed.push_back(e);
        }
    }
    return lists;
}

// This reference and those of the next four methods last only until another result replaces the
// lists. Whoever keeps a list longer takes one of the SharedEntries below.
const std::vector<Entry>& AppModel::entries() const {
    return lists().entries;
}

const std::vector<Entry>& AppModel::needing() const {
    return lists().needing;
}

const std::vector<Entry>& AppModel::appEntries() const {
    return lists().appEntries;
}

const std::vector<Entry>& AppModel::addOnEntries() const {
    return lists().addOnEntries;
}

const std::vector<Entry>& AppModel::quietDead() const {
    return lists().quietDead;
}

SharedEntries AppModel::distinctAppEntries() const {
    // lists() has to be called first, since it may only now fill lists_. The shared pointer built
    // from it points to one vector but owns the whole Lists, so the view stays valid after a new
    // read. The other list getters below work the same way.
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.entries), 0,
                         static_cast<std::size_t>(all.distinctApps));
}

SharedEntries AppModel::addOnList() const {
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.addOnEntries));
}

SharedEntries AppModel::appList() const {
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.appEntries));
}

std::shared_ptr<const std::vector<QString>> AppModel::appSearchNames() const {
    const Lists& all = lists();
    return std::shared_ptr<const std::vector<QString>>(lists_, &all.appSearchNames);
}

SharedEntries AppModel::needingList() const {
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.needing));
}

SharedEntries AppModel::quietDeadList() const {
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.quietDead));
}

SharedEntries AppModel::checklistItems() const {
    const Lists& all = lists();
    return SharedEntries(std::shared_ptr<const std::vector<Entry>>(lists_, &all.checklist));
}

std::vector<Entry> AppModel::leftToDo() const {
    std::vector<Entry> list;
    // An entry counts as done once it is settled with any value. leftCount() walks the same two
    // lists with the same test; a change here belongs there too.
    for (const auto* part : {&needing(), &quietDead()})
        for (const Entry& e : *part)
            if (!settled_.contains(e.id)) list.push_back(e);
    return list;
}

int AppModel::leftCount() const {
    // Counted once and kept until setHeld() or setSettled() drops it. An optional, so that a count
    // of 0 is remembered as well.
    if (!leftCount_) {
        int left = 0;
        for (const auto* part : {&needing(), &quietDead()})
            for (const Entry& e : *part)
                if (!settled_.contains(e.id)) ++left;
        leftCount_ = left;
    }
    return *leftCount_;
}

const std::vector<Entry>& AppModel::entries(Pane pane) const {
    // A static, because the method returns a reference and needs something that outlives the call.
    static const std::vector<Entry> none;
    switch (pane) {
        case Pane::overview:
        case Pane::checklist:
            // The checklist gives only what needs the user here; its full contents come from
            // checklistItems().
            return needing();
        case Pane::allApps:
            return appEntries();
        case Pane::copies:
            return none;
        default: {
            const auto& panes = lists().panes;
            const auto found = panes.find(pane);
            // Before the first result the map is empty, so a missing pane is normal and gives the
            // empty list.
            return found == panes.end() ? none : found->second;
        }
    }
}

// No value means that there is no number to show, which differs from 0: the apps and copies have
// none until a read has ended.
std::optional<int> AppModel::count(Pane pane) const {
    switch (pane) {
        case Pane::overview:
            return std::nullopt;
        case Pane::allApps:
            if (!result()) return std::nullopt;
            // Counts distinct apps, while entries(Pane::allApps) lists each copy, so the number
            // can be smaller than the rows.
            return lists().distinctApps;
        case Pane::copies:
            if (!result()) return std::nullopt;
            return static_cast<int>(result()->copies.size());
        case Pane::checklist:
            return leftCount();
        default:
            return static_cast<int>(entries(pane).size());
    }
}

bool AppModel::needsYou(Pane pane) const {
    switch (pane) {
        case Pane::overview:
        case Pane::copies:
        case Pane::checklist:
            return false;
        case Pane::allApps:
            // Uses the answer worked out with the lists instead of searching the apps each time;
            // the panes below search their own, shorter lists.
            return result() && lists().distinctNeedYou;
        default: {
            const auto& listed = entries(pane);
            return std::any_of(listed.begin(), listed.end(),
                               [](const Entry& e) { return e.assessment.level == Level::needsYou; });
        }
    }
}

void AppModel::open(const Entry& entry) {
    Pane pane = Pane::allApps;
    if (entry.addOn) {
        // Finds the pane by the same kinds that makeLists() sorts by, so the entry is in the list
        // that opens. The first match wins, and an add-on of no listed kind falls back to allApps.
        for (Pane candidate : {Pane::printers, Pane::audio, Pane::helpers, Pane::services}) {
            const auto kinds = addOnKinds(candidate);
            if (std::find(kinds.begin(), kinds.end(), entry.addOn->kind) != kinds.end()) {
                pane = candidate;
                break;
            }
        }
    } else if (entry.assessment.verdict == VerdictID::partsStop) {
        pane = Pane::parts;
    }
    // The section changes first, so a slot of focusChanged finds the pane that holds the entry
    // already selected.
    setSection(pane);
    setFocus(entry.id);
}

void AppModel::settle(const Entry& entry, const std::optional<SettleValue>& value) {
    // Taken before the change, because setSettled() drops the cached count and the last step
    // compares the two.
    const int leftBefore = leftCount();
    // A copy is changed, not settled_ itself: setSettled() compares the two and would see no
    // difference, and so send no signal. An absent value takes the choice back.
    std::map<QString, SettleValue> settled = settled_;
    if (value) {
        settled[entry.id] = *value;
    } else {
        settled.erase(entry.id);
    }
    setSettled(std::move(settled));
    if (options_.demo) return;
    // Both changes are written together, on the worker: a choice in the checklist never waits for the disk.
    storeSettled(Settings::Write::atSync);
    if (value) {
        RatingMoment moment = RatingRecord::load(settings_, env_.now());
        ++moment.goodResults;
        RatingRecord::save(settings_, moment, Settings::Write::atSync);
        // Only the step from something left to nothing left counts: from 1 to 0 sets it, while
        // changing an answer when the count is already 0 does not.
        if (leftBefore != 0 && leftCount() == 0) setRatingPending(true);
    }
    storeInBackground();
}

void AppModel::storeFlag(const char* key, bool on) {
    // The new value can be read from settings_ at once; only the writing to the disk is left to
    // the worker.
    settings_.setFlag(key, on, Settings::Write::atSync);
    storeInBackground();
}

void AppModel::storeInBackground() {
    worker_.start([this] {
        settings_.sync();
        // Reported after each sync, also a good one: the empty text is what removes an earlier
        // note and stops the retry.
        worker_.toMain([this, why = settings_.problem().toStdString()] { noteSettings(why); });
    });
}

void AppModel::noteSettings(const std::string& why) {
    const QString note = why.empty() ? QString()
                                     : "Your settings and choices cannot be stored now (" +
                                           QString::fromStdString(why) +
                                           "). They are kept and stored as soon as the disk allows.";
    if (note.isEmpty()) {
        // A write that succeeded by another way, such as a new choice, makes the waiting retry
        // needless.
        if (settingsRetry_) settingsRetry_->stop();
    } else {
        if (!settingsRetry_) {
            settingsRetry_ = new QTimer(this);
            settingsRetry_->setSingleShot(true);
            connect(settingsRetry_, &QTimer::timeout, this, [this] { storeInBackground(); });
        }
        // Starting a running timer sets it back, so several failures in a row lead to one retry. A
        // retry that fails comes through here again and sets up the next, until a write succeeds.
        settingsRetry_->start(env_.settingsRetryMilliseconds);
    }
    // Tested only after the timer is set: the same failure twice needs no new signal but still
    // needs its retry.
    if (note == settingsNote_) return;
    settingsNote_ = note;
    emit settingsNoteChanged();
}

void AppModel::setSettled(std::map<QString, SettleValue> settled) {
    if (settled == settled_) return;
    settled_ = std::move(settled);
    // Dropped before the signal, so that a slot asking for leftCount() gets the new number.
    leftCount_.reset();
    emit settledChanged();
}

void AppModel::storeSettled(Settings::Write write) {
    // The whole map is written anew, so a choice taken back disappears from the settings too.
    QMap<QString, QString> map;
    for (const auto& [id, value] : settled_) map.insert(id, value);
    settings_.setTextMap(SettingsKey::settled, map, write);
}

}  // namespace ostrelle
