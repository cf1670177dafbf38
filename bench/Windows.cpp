// ostrelle-bench --windows: times the main window on one tree, against the print read of the same tree.
//
// The parent process generates (or takes) the tree and runs two fresh copies of itself, so that each
// measurement starts from its own empty memory:
//   (a) the print read, twice (the first only warms the caches): the model in print-read mode, no window;
//       its wall time and its peak resident memory are taken from the ended process;
//   (b) the windows: the program's main window on the offscreen platform, through a read, the switch to All
//       apps, the switch to the Checklist, the scroll to an entry half-way down and one settle of it, the
//       first open of the other screens, a search in All apps, and nineteen more reads.
// Each step runs until the program is idle: no event delivered for a quiet spell while nothing is pending.
// The main thread's busy time is its CPU time; a freeze is the longest single event delivery, and what a
// step calls directly (a screen opened, a read started) counts as the one event a key or click would be.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Discard.h"
#include "app/model/Settings.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/OstrelleApp.h"
#include "bench/TreeMaker.h"
#include "bench/Windows.h"

extern char** environ;

namespace ostrelle::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kQuiet = 400ms;  // no event for this long: the program is idle
// The window's reads, for the memory they keep: enough for the allocator's arenas to have been parted by
// many reads, as a program kept open for days is.
constexpr std::size_t kReads = 20;

double since(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A line of /proc/self/status in MB ("VmHWM" the peak so far, "VmRSS" now).
double statusMegabytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    return 0;
}

class OfflineClient final : public HTTPClient {
  public:
    HTTPResult get(const std::string&, const HeaderFields&) override {
        return TransportError{URLError{7, 101}, "offline"};
    }
};

// The environment of both runs: the tree as the Mac, settings and lists in a fresh folder, no network.
void prepareEnvironment(const std::string& tree, const QString& config) {
    ::setenv("OSTRELLE_MAC_ROOT", tree.c_str(), 1);
    ::setenv("OSTRELLE_MAC_HOME", std::string(kTreeHome).c_str(), 1);
    qputenv("XDG_CONFIG_HOME", (config + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (config + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", config.toUtf8());
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
}

ModelEnvironment offlineEnvironment() {
    ModelEnvironment env = ModelEnvironment::standard();
    env.client = std::make_shared<OfflineClient>();
    env.print = [](const QString&) {};
    env.registerLoginItem = [](bool) { return true; };
    env.reveal = [](const QString&) {};
    return env;
}

// MARK: the print read (child)

int printChild(const std::string& tree) {
    QTemporaryDir config;
    prepareEnvironment(tree, config.path());
    int argc = 1;
    char name[] = "ostrelle-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ModelEnvironment env = offlineEnvironment();
    env.quit = [] { QCoreApplication::quit(); };
    AppModel model(LaunchOptions(QStringList{"ostrelle", "--print-read"}), std::move(env));
    model.start();
    return QCoreApplication::exec();
}

// MARK: the windows (child)

// Delivers every event timed: the busy spells of the main thread, the longest one, and whether a widget
// under a watched one was painted.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        // The quit of the loop that waits for the program to be idle is no busy spell of the program: it came
        // a quiet spell after the last one, which is where each step's time ends.
        if (depth_++ > 0 || receiver == waiting_) {
            noticePaint(receiver, event);
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        busy_.store(true);
        const auto start = Clock::now();
        noticePaint(receiver, event);
        const bool done = QApplication::notify(receiver, event);
        const auto end = Clock::now();
        --depth_;
        endSpell(start, end);
        busy_.store(false);
        return done;
    }

    // Runs the event loop until the program is idle and `ready` holds; gives the end of the last busy spell.
    Clock::time_point runUntilIdle(std::function<bool()> ready = {}) {
        ready_ = std::move(ready);
        readyNow_.store(!ready_ || ready_());
        lastEndNanos_.store(Clock::now().time_since_epoch().count());
        QEventLoop loop;
        std::atomic<bool> stop{false};
        std::thread watch([&] {
            while (!stop.load()) {
                std::this_thread::sleep_for(5ms);
                if (!busy_.load() && readyNow_.load() && Clock::now() - lastEnd() > kQuiet) {
                    stop.store(true);
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                }
            }
        });
        const auto end = [&] {
            waiting_ = &loop;
            loop.exec();
            waiting_ = nullptr;
            return lastEnd();
        }();
        stop.store(true);
        watch.join();
        ready_ = {};
        return end;
    }

    void resetLongest() { longest_ = 0; }
    // Runs what a user's key or click sets off, called here directly, and times it as the one event it
    // would be: a screen opened, a read started.
    // The events it sends on the way are part of it, as they are of an event delivered: untimed.
    template <class Action>
    void asOneEvent(Action&& action) {
        ++depth_;
        const auto start = Clock::now();
        action();
        const auto end = Clock::now();
        --depth_;
        endSpell(start, end);
    }
    double longest() const { return longest_; }
    double lastCpu() const { return lastCpu_; }
    void watchPaints(QWidget* under) {
        watched_ = under;
        painted_ = false;
        drawnAt_.reset();
    }
    std::optional<Clock::time_point> drawnAt() const { return drawnAt_; }

  private:
    // What a busy spell of the main thread from `start` to `end` leaves: the longest, the last end and the
    // CPU time by then, whether the watched widget was drawn, and whether the step is ready.
    void endSpell(Clock::time_point start, Clock::time_point end) {
        longest_ = std::max(longest_, since(start, end));
        lastEndNanos_.store(end.time_since_epoch().count());
        lastCpu_ = threadSeconds();
        if (painted_ && !drawnAt_) drawnAt_ = end;
        if (ready_) readyNow_.store(ready_());
    }

    // The end of the last busy spell, shared with the thread that watches for idleness.
    Clock::time_point lastEnd() const { return Clock::time_point(Clock::duration(lastEndNanos_.load())); }

    void noticePaint(QObject* receiver, QEvent* event) {
        if (watched_ == nullptr || painted_ || event->type() != QEvent::Paint || !receiver->isWidgetType())
            return;
        auto* widget = static_cast<QWidget*>(receiver);
        painted_ = widget == watched_ || watched_->isAncestorOf(widget);
    }

    int depth_ = 0;
    std::atomic<bool> busy_{false};
    std::atomic<bool> readyNow_{true};
    std::atomic<Clock::rep> lastEndNanos_{0};
    double longest_ = 0;
    double lastCpu_ = 0;
    std::function<bool()> ready_;
    QWidget* watched_ = nullptr;
    QEventLoop* waiting_ = nullptr;  // the loop of `runUntilIdle`
    bool painted_ = false;
    std::optional<Clock::time_point> drawnAt_;
};

int windowsChild(const std::string& tree, double printSeconds, double printMegabytes) {
    QTemporaryDir config;
    prepareEnvironment(tree, config.path());
    {
        Settings settings;  // the welcome was seen; no list checks
        settings.setFlag(SettingsKey::welcomed, true);
        settings.setFlag(SettingsKey::updateList, false);
        settings.sync();
    }
    // The offscreen platform's notes about what it cannot do are not figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith("This plugin does not support"))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    int argc = 1;
    char name[] = "ostrelle-bench";
    char* argv[] = {name, nullptr};
    TimedApplication app(argc, argv);
    QApplication::setApplicationName("Ostrelle");

    OstrelleApp program(
        std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), offlineEnvironment()));
    AppModel& model = program.model();

    // The read: from the launch (which starts it) until the read is stored and the window is idle.
    double longestFreeze = 0;  // over every step
    std::vector<std::pair<const char*, double>> freezes;  // each step's longest event
    const auto noteFreeze = [&](const char* step, double seconds) {
        freezes.emplace_back(step, seconds);
        longestFreeze = std::max(longestFreeze, seconds);
    };
    auto start = Clock::now();
    double cpu = threadSeconds();
    program.launch();
    auto end = app.runUntilIdle([&] { return !model.reading() && model.result().has_value(); });
    const double readSeconds = since(start, end);
    const double readCpu = app.lastCpu() - cpu;
    const double readMemory = statusMegabytes("VmHWM");
    if (!model.result()) {
        std::fputs("ostrelle-bench: the window's read gave no result\n", stderr);
        return 1;
    }
    noteFreeze("read", app.longest());
    const std::size_t apps = model.result()->apps.size();
    const std::size_t items = model.needing().size() + model.quietDead().size();
    MainView* view = program.delegate().mainView();

    // All apps: main-thread time until it is settled.
    app.resetLongest();
    start = Clock::now();
    cpu = threadSeconds();
    app.asOneEvent([&] {
        model.setSection(Pane::allApps);
        model.setFocus(QString());
    });
    end = app.runUntilIdle();
    const double allAppsSeconds = since(start, end);
    const double allAppsCpu = app.lastCpu() - cpu;
    noteFreeze("all apps", app.longest());

    // The Checklist: time until its first frame is drawn, then until idle.
    app.resetLongest();
    start = Clock::now();
    cpu = threadSeconds();
    app.watchPaints(view);
    app.asOneEvent([&] { model.setSection(Pane::checklist); });
    auto* checklist = qobject_cast<ChecklistView*>(view->currentScreen());
    if (checklist == nullptr) {
        std::fputs("ostrelle-bench: no checklist screen\n", stderr);
        return 1;
    }
    app.watchPaints(checklist);
    end = app.runUntilIdle();
    const double checklistDrawn = app.drawnAt() ? since(start, *app.drawnAt()) : since(start, end);
    const double checklistSeconds = since(start, end);
    const double checklistCpu = app.lastCpu() - cpu;
    app.watchPaints(nullptr);
    noteFreeze("checklist", app.longest());

    // To an entry half-way down the list.
    app.resetLongest();
    start = Clock::now();
    QScrollBar* scroll = checklist->scrollArea()->verticalScrollBar();
    app.asOneEvent([&] { scroll->setValue(scroll->maximum() / 2); });
    end = app.runUntilIdle();
    const double scrollSeconds = since(start, end);
    noteFreeze("scroll", app.longest());
    ChecklistCard* chosen = nullptr;
    const QRect seen = checklist->scrollArea()->viewport()->rect();
    for (ChecklistCard* card : checklist->cards()) {
        const QRect at(card->mapTo(checklist->scrollArea()->viewport(), QPoint(0, 0)), card->size());
        if (card->isVisible() && seen.intersects(at) && card->picker()->value().isEmpty()) {
            chosen = card;
            break;
        }
    }

    // One settle of it: the longest freeze from the choice until idle.
    double settleFreeze = 0, settleSeconds = 0;
    if (chosen != nullptr) {
        app.resetLongest();
        start = Clock::now();
        SettlePicker* picker = chosen->picker();
        if (picker->segmented()) {
            picker->segments()[1]->click();
        } else {
            picker->popup()->setCurrentIndex(1);
            emit picker->popup()->activated(1);
        }
        const double direct = since(start);
        end = app.runUntilIdle();
        settleSeconds = since(start, end);
        settleFreeze = std::max(direct, app.longest());
        noteFreeze("settle", settleFreeze);
        if (!model.settled().contains(chosen->entry().id)) {
            std::fputs("ostrelle-bench: the settle did not reach the model\n", stderr);
            return 1;
        }
    }
    const double peakMemory = statusMegabytes("VmHWM");

    // The first open of every other screen, then back to the Checklist.
    const std::pair<Pane, const char*> others[] = {
        {Pane::overview, "overview"}, {Pane::parts, "parts"},       {Pane::printers, "printers"},
        {Pane::audio, "audio"},       {Pane::helpers, "helpers"},   {Pane::services, "services"},
        {Pane::copies, "copies"},     {Pane::checklist, "checklist again"}};
    for (const auto& [pane, step] : others) {
        app.resetLongest();
        app.asOneEvent([&] { model.setSection(pane); });
        app.runUntilIdle();
        noteFreeze(step, app.longest());
    }

    // Two keystrokes in All apps' search field, each until idle; the search is dropped on the way back to
    // the Checklist.
    model.setSection(Pane::allApps);
    app.runUntilIdle();
    double searchFreeze = 0;
    if (auto* allApps = qobject_cast<AllAppsView*>(view->currentScreen()); allApps != nullptr) {
        // Typed as a user types: each key press and release is an event of its own, so what it sets off is
        // timed as one event, as the window feels it.
        QLineEdit* field = allApps->searchField();
        for (const auto& [key, text] : {std::pair{Qt::Key_E, "e"}, std::pair{Qt::Key_R, "r"}}) {
            app.resetLongest();
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
            app.runUntilIdle();
            if (!field->text().endsWith(QLatin1String(text))) {
                std::fputs("ostrelle-bench: the search field did not take the key\n", stderr);
                return 1;
            }
            searchFreeze = std::max(searchFreeze, app.longest());
        }
        noteFreeze("search", searchFreeze);
    }
    model.setSection(Pane::checklist);
    app.runUntilIdle();

    // Read again, from the Checklist, until the new result is stored and the window is idle; then more reads,
    // for what memory they keep.
    const auto readAgain = [&] {
        const auto* last = &*model.result();
        app.asOneEvent([&] { model.read(false); });
        const auto idle = app.runUntilIdle(
            [&] { return !model.reading() && model.result() && &*model.result() != last; });
        // The memory is taken once what the read let go of is freed and given back, off the main thread.
        discard::wait();
        return idle;
    };
    app.resetLongest();
    start = Clock::now();
    end = readAgain();
    const double againSeconds = since(start, end);
    noteFreeze("read again", app.longest());
    std::vector<double> readMemories{readMemory, statusMegabytes("VmRSS")};  // after each read
    app.resetLongest();
    while (readMemories.size() < kReads) {
        readAgain();
        readMemories.push_back(statusMegabytes("VmRSS"));
    }
    noteFreeze("later reads", app.longest());
    const double againMemory = *std::max_element(readMemories.begin() + 1, readMemories.end());

    std::printf("windows: %zu apps read, %zu checklist items\n", apps, items);
    std::printf("print read:            %.3f s, peak %.1f MB\n", printSeconds, printMegabytes);
    std::printf("window read -> idle:   %.3f s (main thread %.3f s), peak %.1f MB\n", readSeconds, readCpu,
                readMemory);
    std::printf("all apps -> idle:      %.3f s (main thread %.3f s)\n", allAppsSeconds, allAppsCpu);
    std::printf("checklist drawn:       %.3f s (idle after %.3f s, main thread %.3f s)\n", checklistDrawn,
                checklistSeconds, checklistCpu);
    std::printf("scroll to an entry:    %.3f s\n", scrollSeconds);
    if (chosen != nullptr)
        std::printf("settle one card:       longest freeze %.1f ms (idle after %.3f s)\n",
                    settleFreeze * 1000, settleSeconds);
    else
        std::printf("settle one card:       no unsettled card in view\n");
    std::printf("peak memory:           %.1f MB after the read, %.1f MB at the end (+%.0f %%)\n", readMemory,
                peakMemory, readMemory > 0 ? (peakMemory / readMemory - 1) * 100 : 0.0);
    std::printf("read again -> idle:    %.3f s, memory %.1f MB\n", againSeconds, readMemories[1]);
    std::printf("memory after reads:    2nd %.1f MB, 3rd %.1f MB, %zuth %.1f MB (most %.1f MB)\n",
                readMemories[1], readMemories[2], readMemories.size(), readMemories.back(), againMemory);
    std::string byStep;
    for (const auto& [step, seconds] : freezes) {
        char one[64];
        std::snprintf(one, sizeof one, "%s%s %.0f", byStep.empty() ? "" : ", ", step, seconds * 1000);
        byStep += one;
    }
    std::printf("longest event (ms):    %s\n", byStep.c_str());
    std::printf(
        "windows: read/print %.2f, all apps %.2f s, checklist %.2f s, settle %.0f ms, memory/print %.2f, "
        "longest freeze %.0f ms, memory after read again/print %.2f\n",
        printSeconds > 0 ? readSeconds / printSeconds : 0.0, allAppsCpu, checklistDrawn, settleFreeze * 1000,
        printMegabytes > 0 ? peakMemory / printMegabytes : 0.0, longestFreeze * 1000,
        printMegabytes > 0 ? againMemory / printMegabytes : 0.0);
    std::fflush(stdout);
    return chosen != nullptr || items == 0 ? 0 : 1;
}

// MARK: the parent

struct Ended {
    int status = -1;
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs this program again with these arguments and waits for it.
Ended runSelf(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Ended out;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return out;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return out;
    out.seconds = since(start);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    out.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

}  // namespace

int windows(const std::string& tree) {
    Ended print;
    for (int run = 0; run < 2; ++run) {  // the first run warms the caches
        print = runSelf({"--windows-print", tree});
        if (print.status != 0) {
            std::fprintf(stderr, "ostrelle-bench: the print read failed (%d)\n", print.status);
            return 1;
        }
    }
    char seconds[32], megabytes[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", print.seconds);
    std::snprintf(megabytes, sizeof megabytes, "%.3f", print.peakMegabytes);
    const Ended shown = runSelf({"--windows-run", tree, seconds, megabytes});
    if (shown.status != 0)
        std::fprintf(stderr, "ostrelle-bench: the windows run failed (%d)\n", shown.status);
    return shown.status == 0 ? 0 : 1;
}

int windowsChild(int argc, char** argv) {
    const std::string_view mode = argv[1];
    if (mode == "--windows-print" && argc == 3) return printChild(argv[2]);
    if (mode == "--windows-run" && argc == 5)
        return windowsChild(argv[2], std::strtod(argv[3], nullptr), std::strtod(argv[4], nullptr));
    return -1;
}

}  // namespace ostrelle::bench
