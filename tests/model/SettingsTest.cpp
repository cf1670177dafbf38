// The settings store on real files: every value type, hostile files, FIFOs, links and folders at the path.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/Settings.h"

namespace ostrelle {
namespace {

using Json = nlohmann::json;

class SettingsFile : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name = "Ostrelle.json") const { return dir.path() + "/" + name; }

    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QByteArray readFile(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // A copy under a name no QSettings of this process has seen, so that it is parsed from the disk.
    QString freshCopy(const QString& file) {
        static int copies = 0;
        QString copy = path(QString("copy%1.json").arg(++copies));
        EXPECT_TRUE(QFile::copy(file, copy));
        return copy;
    }
};

TEST_F(SettingsFile, EveryValueTypeSurvivesTheFile) {
    QVariantMap nested{{"text", "a"}, {"number", 2}, {"$data", "a map key, not bytes"}, {"$", true}};
    struct Case {
        const char* key;
        QVariant written;
        QMetaType::Type readType;
        QVariant expected;
    };
    const QByteArray bytes("\x00\x01\xff{\"$data\"}", 12);
    const Case cases[] = {
        {"on", true, QMetaType::Bool, true},
        {"off", false, QMetaType::Bool, false},
        {"int", 42, QMetaType::LongLong, qlonglong(42)},
        {"negative", qlonglong(-9000000000LL), QMetaType::LongLong, qlonglong(-9000000000LL)},
        {"unsigned", qulonglong(18446744073709551615ULL), QMetaType::ULongLong,
         qulonglong(18446744073709551615ULL)},
        {"wholeDouble", 3.0, QMetaType::Double, 3.0},
        {"double", 0.1, QMetaType::Double, 0.1},
        {"text", QString("Don’t · née"), QMetaType::QString, QString("Don’t · née")},
        {"emptyText", QString(""), QMetaType::QString, QString("")},
        {"looksLikeFlag", QString("true"), QMetaType::QString, QString("true")},
        {"data", bytes, QMetaType::QByteArray, bytes},
        {"emptyData", QByteArray(""), QMetaType::QByteArray, QByteArray("")},
        {"strings", QStringList{"a", "b"}, QMetaType::QVariantList, QVariantList{"a", "b"}},
        {"dataList", QVariant::fromValue(QByteArrayList{"x", bytes}), QMetaType::QVariantList,
         QVariantList{QByteArray("x"), bytes}},
        {"mixed", QVariantList{1, "two", QVariantList{false}}, QMetaType::QVariantList,
         QVariantList{qlonglong(1), "two", QVariantList{false}}},
        {"map", nested, QMetaType::QVariantMap,
         QVariantMap{
             {"text", "a"}, {"number", qlonglong(2)}, {"$data", "a map key, not bytes"}, {"$", true}}},
        {"group/inner", true, QMetaType::Bool, true},
    };
    Settings written(path());
    for (const Case& c : cases) written.setValue(c.key, c.written);
    // Objects on one file in one process share one store, so the file is read through a copy.
    Settings settings(freshCopy(path()));
    EXPECT_EQ(settings.keys().size(), std::size(cases));
    for (const Settings* s : {&written, &settings}) {
        for (const Case& c : cases) {
            QVariant read = s->value(c.key);
            EXPECT_EQ(read.typeId(), c.readType) << c.key;
            EXPECT_EQ(read, c.expected) << c.key;
        }
    }
}

TEST_F(SettingsFile, FileIsPlainJsonWithTaggedData) {
    {
        Settings settings(path());
        settings.setFlag("watching", true);
        settings.setData("lastRead", "{}");
        settings.setTextMap("settled", {{"/Applications/A.app", "keeping"}, {"$data", "x"}});
        settings.setDataList("grants", {"/Volumes/Disk"});
    }
    Json file = Json::parse(readFile(path()).toStdString());
    EXPECT_EQ(file, Json::parse(R"({
        "watching": true,
        "lastRead": {"$data": "e30="},
        "settled": {"/Applications/A.app": "keeping", "$$data": "x"},
        "grants": [{"$data": "L1ZvbHVtZXMvRGlzaw=="}]
    })"));
}

TEST_F(SettingsFile, TypedGettersGiveNoneForAbsentOrOtherKinds) {
    {
        Settings raw(path());
        raw.setValue("flagAsText", "true");
        raw.setValue("flagAsNumber", 1);
        raw.setValue("mapWithNumber", QVariantMap{{"a", "x"}, {"b", 2}});
        raw.setValue("dataAsText", "abc");
        raw.setValue("listWithText", QVariantList{QByteArray("a"), "b"});
        raw.setValue("flag", false);
    }
    Settings settings(freshCopy(path()));
    EXPECT_EQ(settings.flag("flag"), false);
    EXPECT_EQ(settings.flag("absent"), std::nullopt);
    EXPECT_EQ(settings.flag("flagAsText"), std::nullopt);
    EXPECT_EQ(settings.flag("flagAsNumber"), std::nullopt);
    EXPECT_EQ(settings.textMap("mapWithNumber"), std::nullopt);
    EXPECT_EQ(settings.textMap("flag"), std::nullopt);
    EXPECT_EQ(settings.data("dataAsText"), std::nullopt);
    EXPECT_EQ(settings.data("absent"), std::nullopt);
    EXPECT_EQ(settings.dataList("listWithText"), std::nullopt);
    EXPECT_EQ(settings.dataList("dataAsText"), std::nullopt);
}

TEST_F(SettingsFile, TypedSettersReadBackTheSameBeforeAndAfterTheFile) {
    const QMap<QString, QString> settled{{"/Applications/A.app", "updated"}, {"/Library/B", "dontNeed"}};
    const QList<QByteArray> grants{"/Volumes/One", QByteArray("\x00\xfe", 2)};
    Settings settings(path());
    settings.setFlag(SettingsKey::watching, true);
    settings.setTextMap(SettingsKey::settled, settled);
    settings.setData(SettingsKey::applicationsGrant, "/Applications");
    settings.setDataList(SettingsKey::grants, grants);
    settings.setTextMap("emptyMap", {});
    settings.sync();
    Settings reread(freshCopy(path()));
    for (const Settings* s : {&settings, &reread}) {
        EXPECT_EQ(s->flag(SettingsKey::watching), true);
        EXPECT_EQ(s->textMap(SettingsKey::settled), settled);
        EXPECT_EQ(s->data(SettingsKey::applicationsGrant), QByteArray("/Applications"));
        EXPECT_EQ(s->dataList(SettingsKey::grants), grants);
        EXPECT_EQ(s->textMap("emptyMap"), (QMap<QString, QString>{}));
    }
    settings.remove(SettingsKey::watching);
    EXPECT_EQ(settings.flag(SettingsKey::watching), std::nullopt);
}

// Each file holds values that cannot be read beside ones that can: the readable ones are kept, each value
// that is not is dropped alone, and the first write moves the file aside untouched before it writes.
TEST_F(SettingsFile, UnreadableValuesAreDroppedAloneAndTheFileIsKeptAside) {
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::string tooDeep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList kept;  // the keys read, each of them holding true
    };
    const Case cases[] = {
        {"a top-level key starting with $",
         R"({"watching": true, "$odd": 1, "menuBar": true})",
         {"menuBar", "watching"}},
        {"an unknown tag inside a value",
         R"({"watching": true, "x": {"$other": 1}, "menuBar": true})",
         {"menuBar", "watching", "x"}},
        {"a number out of range",
         R"({"watching": true, "big": 1e400, "menuBar": true})",
         {"menuBar", "watching"}},
        {"a lone surrogate",
         R"({"watching": true, "bad": "a\ud800b", "menuBar": true})",
         {"menuBar", "watching"}},
        {"a lone surrogate in a key",
         R"({"watching": true, "\udc00": true, "menuBar": true})",
         {"menuBar", "watching"}},
        {"bytes that are not UTF-8",
         "{\"watching\": true, \"bad\": \"\xff\xfe\", \"menuBar\": true}",
         {"menuBar", "watching"}},
        // Only the levels past the 64th are dropped.
        {"nesting deeper than 64",
         QByteArray::fromStdString(R"({"watching": true, "deep": )" + deep + R"(, "menuBar": true})"),
         {"deep", "menuBar", "watching"}},
        {"nesting a hundred thousand deep",
         QByteArray::fromStdString(R"({"watching": true, "deep": )" + tooDeep + R"(, "menuBar": true})"),
         {"deep", "menuBar", "watching"}},
        {"data that is not base64",
         R"({"watching": true, "x": {"$data": "not base64!"}, "menuBar": true})",
         {"menuBar", "watching"}},
        {"a word that is not JSON", R"({"watching": tru, "menuBar": true})", {"menuBar"}},
        {"a file cut short",
         R"({"watching": true, "menuBar": true, "updateList": tr)",
         {"menuBar", "watching"}},
        {"a file cut inside a map",
         R"({"watching": true, "menuBar": true, "x": {"a": true, "b": "unfini)",
         {"menuBar", "watching", "x"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = path(QString("bad%1.json").arg(++n));
        writeFile(file, c.bytes);
        {
            Settings settings(file);
            QStringList keys = settings.keys();
            keys.sort();
            EXPECT_EQ(keys, c.kept) << c.what;
            EXPECT_EQ(settings.flag("watching"),
                      c.kept.contains("watching") ? std::optional(true) : std::nullopt)
                << c.what;
            settings.setFlag("includeApple", true);
            EXPECT_EQ(readFile(file + ".unreadable"), c.bytes) << c.what << ": kept aside untouched";
        }
        Settings reread(file);
        EXPECT_EQ(reread.flag("includeApple"), true) << c.what;
        EXPECT_EQ(reread.keys().size(), c.kept.size() + 1) << c.what;
    }
}

TEST_F(SettingsFile, ValuesInsideMapsAndListsAreDroppedOneByOne) {
    writeFile(path(), R"({
        "settled": {"/Applications/A.app": "keeping", "/Applications/B.app": "\udc00", "/Applications/C.app": "updated"},
        "grants": [{"$data": "L0E="}, {"$data": "not base64!"}, {"$data": "L0I="}, 1e999]
    })");
    Settings settings(path());
    EXPECT_EQ(
        settings.textMap(SettingsKey::settled),
        (QMap<QString, QString>{{"/Applications/A.app", "keeping"}, {"/Applications/C.app", "updated"}}));
    EXPECT_EQ(settings.dataList(SettingsKey::grants), (QList<QByteArray>{"/A", "/B"}));
}

TEST_F(SettingsFile, FilesThatCannotBeReadAtAllGiveDefaultsAndAreNeverOverwritten) {
    const QByteArray cases[] = {"not json", "[true]", "\"text\"", R"({"$data": "AA=="})",
                                QByteArray("\x00\x01\x02{", 4)};
    int n = 0;
    for (const QByteArray& bytes : cases) {
        const QString file = path(QString("junk%1.json").arg(++n));
        writeFile(file, bytes);
        writeFile(file + ".unreadable", "an earlier one");
        {
            Settings settings(file);
            EXPECT_TRUE(settings.keys().isEmpty()) << bytes.toStdString();
            settings.setFlag("menuBar", true);
        }
        EXPECT_EQ(readFile(file + ".unreadable"), "an earlier one");
        EXPECT_EQ(readFile(file + ".unreadable-2"), bytes) << "the next free name";
        EXPECT_EQ(Settings(file).flag("menuBar"), true);
    }
}

TEST_F(SettingsFile, OnlyARegularFileIsOpenedAndNothingIsWrittenThroughALink) {
    // A FIFO at the path: reading must not wait for a writer. If it does, the FIFO is opened for writing
    // here, which lets the reader go on, so the test fails instead of hanging.
    const QString fifo = path("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto opened = std::async(std::launch::async, [&] { return Settings(fifo).keys(); });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO blocked";
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(opened.get().isEmpty());

    // A link to a FIFO, and a folder: defaults at once; a write moves them aside and writes a regular file.
    const QString linked = path("linked.json"), folder = path("folder.json");
    ASSERT_TRUE(QFile::link(fifo, linked));
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    for (const QString& file : {linked, folder}) {
        Settings settings(file);
        EXPECT_TRUE(settings.keys().isEmpty());
        settings.setFlag("watching", true);
        EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink()) << file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(file + ".unreadable")) << file.toStdString();
    }
    EXPECT_EQ(QFileInfo(path("linked.json.unreadable")).symLinkTarget(), fifo) << "the link itself moved";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO itself is untouched";
    EXPECT_TRUE(QFileInfo::exists(folder + ".unreadable/inside"));

    // A link to a regular file is read, and replaced by a file of its own: the other file keeps its bytes.
    const QString target = path("elsewhere.json"), link = path("link.json");
    writeFile(target, R"({"watching": true})");
    ASSERT_TRUE(QFile::link(target, link));
    {
        Settings settings(link);
        EXPECT_EQ(settings.flag("watching"), true);
        settings.setFlag("menuBar", true);
    }
    EXPECT_EQ(readFile(target), R"({"watching": true})");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    Settings reread(link);
    EXPECT_EQ(reread.flag("watching"), true);
    EXPECT_EQ(reread.flag("menuBar"), true);
}

TEST_F(SettingsFile, AWriteKeepsWhatAnotherProcessWroteMeanwhile) {
    Settings settings(path());
    settings.setFlag("watching", true);
    writeFile(path(), R"({"watching": true, "menuBar": true})");  // another process's write
    settings.setFlag("updateList", false);
    Json file = Json::parse(readFile(path()).toStdString());
    EXPECT_EQ(file, Json::parse(R"({"watching": true, "menuBar": true, "updateList": false})"));
    EXPECT_EQ(settings.flag("menuBar"), true);
    settings.remove("watching");
    EXPECT_FALSE(Json::parse(readFile(path()).toStdString()).contains("watching"));
}

// A change kept for the next sync is seen at once and reaches the file with the sync, also one made on
// another thread, together with the changes before it.
TEST_F(SettingsFile, AChangeKeptForTheSyncIsWrittenByIt) {
    Settings settings(path());
    settings.setFlag("watching", true);
    settings.setTextMap("settled", {{"/Applications/A.app", "updated"}}, Settings::Write::atSync);
    settings.setData("ratingMoment", "{}", Settings::Write::atSync);
    EXPECT_EQ(settings.textMap("settled")->value("/Applications/A.app"), "updated");
    EXPECT_EQ(Settings(path()).data("ratingMoment"), QByteArray("{}")) << "every reader sees it";
    Json file = Json::parse(readFile(path()).toStdString());
    EXPECT_FALSE(file.contains("settled")) << "not written yet";
    EXPECT_FALSE(file.contains("ratingMoment"));

    std::async(std::launch::async, [&] { EXPECT_TRUE(settings.sync()); }).get();
    file = Json::parse(readFile(path()).toStdString());
    EXPECT_EQ(file["settled"], Json::parse(R"({"/Applications/A.app": "updated"})"));
    EXPECT_TRUE(file.contains("ratingMoment"));
    EXPECT_EQ(file["watching"], true);

    settings.setTextMap("settled", {}, Settings::Write::atSync);
    settings.setFlag("menuBar", true);  // a change written at once takes the kept one with it
    file = Json::parse(readFile(path()).toStdString());
    EXPECT_EQ(file["settled"], Json::object());
    EXPECT_EQ(file["menuBar"], true);
}

// Data prepared on another thread is kept as `setData` keeps it: every reader sees it at once, and it reaches
// the file in the same form.
TEST_F(SettingsFile, PreparedDataIsKeptAsSetDataKeepsIt) {
    const QByteArray memory = QByteArray(300'000, 'm') + QByteArray("\0\xff", 2);
    Settings settings(path());
    Settings::Prepared prepared =
        std::async(std::launch::async, [&] { return Settings::Prepared::data(memory); }).get();
    settings.setPrepared("lastRead", std::move(prepared), Settings::Write::atSync);
    EXPECT_EQ(settings.data("lastRead"), memory);
    EXPECT_EQ(Settings(path()).data("lastRead"), memory) << "every reader sees it";
    EXPECT_FALSE(QFileInfo::exists(path())) << "not written before the sync";

    Settings other(path("other.json"));
    other.setData("lastRead", memory);
    ASSERT_TRUE(std::async(std::launch::async, [&] { return settings.sync(); }).get());
    EXPECT_EQ(Json::parse(readFile(path()).toStdString())["lastRead"],
              Json::parse(readFile(path("other.json")).toStdString())["lastRead"]);
    EXPECT_EQ(Settings(freshCopy(path())).data("lastRead"), memory);

    // A value prepared once is kept once: the one moved from changes nothing.
    Settings::Prepared first = Settings::Prepared::data("first");
    Settings::Prepared moved = std::move(first);
    settings.setPrepared("lastRead", std::move(moved));
    settings.setPrepared("lastRead", std::move(first));  // NOLINT: moved from on purpose
    EXPECT_EQ(settings.data("lastRead"), QByteArray("first"));
}

TEST_F(SettingsFile, AnEmptyFileIsEmptySettings) {
    writeFile(path(), "  \n");
    Settings settings(path());
    EXPECT_TRUE(settings.keys().isEmpty());
    settings.setFlag("watching", true);
    EXPECT_FALSE(QFileInfo::exists(path() + ".unreadable")) << "an empty file is not kept aside";
}

// A child process that runs `body` and reports what it gives: empty when all went well, else what failed.
// With a `size`, the child first gets a mount namespace of its own in which `folder` is a tmpfs of that size.
class Child {
  public:
    explicit Child(const std::function<std::string()>& body, const QString& folder = {},
                   const char* size = nullptr) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            if (size) {
                const std::string options = std::string("size=") + size;
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.c_str()) != 0)
                    ::_exit(3);
            }
            const std::string report = body();
            [[maybe_unused]] auto written = ::write(out[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(out[1]);
        fd_ = out[0];
    }

    // What the child reported; none when it could not have its own mounts.
    std::optional<std::string> report() {
        std::string text;
        char buffer[512];
        for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        if (fd_ >= 0) ::close(fd_);
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return "no child";
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended badly";
        return text;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::string readAll(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
}

// The file is one compact line, and a write that would make it larger than the reader takes is refused
// rather than made: the file keeps what it held, the change stays in memory and the store says why.
TEST_F(SettingsFile, TheFileIsCompactAndNeverLargerThanTheReaderTakes) {
    Settings settings(path());
    settings.setTextMap(SettingsKey::settled, {{"/Applications/A.app", "keeping"}, {"/B.app", "updated"}});
    settings.setFlag(SettingsKey::watching, true);
    const std::string before = readAll(path());
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;
    EXPECT_EQ(before.find("  "), std::string::npos) << "not pretty-printed";

    settings.setData("huge", QByteArray(49 << 20, 'x'));  // its base64 alone passes 64 MB
    EXPECT_TRUE(settings.problem().contains("64 MB")) << settings.problem().toStdString();
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(settings.data("huge")->size(), 49 << 20) << "kept in memory";

    settings.remove("huge");
    EXPECT_TRUE(settings.problem().isEmpty());
    EXPECT_EQ(Json::parse(readAll(path())).size(), 2u);
}

// Two processes adding to the same map at the same time keep every member each of them added, and a member
// one of them removes goes.
TEST_F(SettingsFile, TwoProcessesChangingOneMapKeepEachOthersMembers) {
    constexpr int kEach = 30;
    auto addItems = [this](const QString& who) {
        Settings settings(path());
        for (int i = 0; i < kEach; ++i) {
            QMap<QString, QString> map =
                settings.textMap(SettingsKey::settled).value_or(QMap<QString, QString>());
            map.insert(QString("/%1/%2.app").arg(who).arg(i), "keeping");
            settings.setTextMap(SettingsKey::settled, map);
        }
        QMap<QString, QString> map = *settings.textMap(SettingsKey::settled);
        map.remove(QString("/%1/0.app").arg(who));
        settings.setTextMap(SettingsKey::settled, map);
        return settings.problem().toStdString();
    };
    Child other([&] { return addItems("child"); });  // before this process opens the file
    EXPECT_EQ(addItems("parent"), "");
    EXPECT_EQ(other.report(), std::optional<std::string>(""));

    const Json settled = Json::parse(readAll(path()))["settled"];
    for (const char* who : {"parent", "child"}) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(settled.contains("/" + std::string(who) + "/" + std::to_string(i) + ".app"), i != 0)
                << who << " " << i;
    }
}

// The temporary files of a writer killed in the middle of a write are removed when the store opens, unless a
// live writer holds the folder (its file may be one of them); other files are left alone.
TEST_F(SettingsFile, LeftOverTemporaryFilesGoButNotALiveWritersOnes) {
    for (const char* name : {"Ostrelle.json.a1B2c3", "Ostrelle.json.ZZZZZZ", "Ostrelle.json.keep",
                             "Other.a1B2c3", "Ostrelle.json.unreadable", "Later.json.q1w2e3"})
        writeFile(path(name), "{}");
    {
        // Another writer at work: it holds the folder's lock.
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(folder, LOCK_EX), 0);
        Settings later(path("Later.json"));
        EXPECT_TRUE(QFileInfo::exists(path("Later.json.q1w2e3")));
        ::close(folder);
    }
    Settings settings(path());
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Later.json.q1w2e3", "Ostrelle.json.keep", "Ostrelle.json.unreadable",
                                 "Other.a1B2c3"}));
}

// On a full disk, and on one made read-only, a change is kept in memory, the store says why it cannot be
// written, and the next sync writes it once the disk allows; the earlier file is never lost meanwhile.
TEST_F(SettingsFile, AFullOrReadOnlyDiskKeepsTheChangeUntilItCanBeWritten) {
    const QString folder = dir.path();
    const auto report =
        Child(
            [folder]() -> std::string {
                const QString file = folder + "/Ostrelle.json";
                Settings settings(file);
                settings.setFlag(SettingsKey::welcomed, true);
                if (!settings.problem().isEmpty()) return "a first write failed";
                // Fill the disk.
                const QByteArray filler = QFile::encodeName(folder + "/filler");
                const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT, 0600);
                const std::string block(4096, 'x');
                while (::write(fd, block.data(), block.size()) > 0) {
                }
                ::close(fd);
                settings.setTextMap(SettingsKey::settled, {{"/Applications/A.app", "keeping"}});
                if (!settings.problem().contains("space")) return "full: " + settings.problem().toStdString();
                if (!settings.textMap(SettingsKey::settled)) return "full: the choice is gone from memory";
                if (readAll(file).find("settled") != std::string::npos) return "full: written after all?";
                if (Json::parse(readAll(file))["welcomed"] != true)
                    return "full: the earlier file is damaged";
                ::unlink(filler.constData());
                if (!settings.sync() || !settings.problem().isEmpty()) return "room again: not written";
                if (Json::parse(readAll(file))["settled"].size() != 1)
                    return "room again: the choice is not there";

                // Read-only.
                if (::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                            nullptr) != 0)
                    return "cannot remount";
                settings.setFlag(SettingsKey::menuBar, true);
                if (!settings.problem().contains("Read-only"))
                    return "read-only: " + settings.problem().toStdString();
                if (settings.sync()) return "read-only: sync says all is written";
                ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr);
                if (!settings.sync()) return "writable again: not written";
                const Json written = Json::parse(readAll(file));
                if (written["menuBar"] != true || written["settled"].size() != 1)
                    return "writable again: lost";
                return "";
            },
            folder, "256k")
            .report();
    if (!report) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*report, "");
}

// With no descriptors left, a valid file that cannot be opened is not taken for an unreadable one: it is not
// moved aside, and once descriptors are free again the change is written beside everything it held.
TEST_F(SettingsFile, NoDescriptorsLeftIsAPassingFailure) {
    writeFile(path(), R"({"watching": true, "settled": {"/A.app": "keeping"}})");
    const QString file = path();
    const auto report =
        Child([file]() -> std::string {
            // The sanitizers of the test build read /proc the first time they check a type; they do it here,
            // while there are descriptors for it.
            Settings(file + ".warm").setFlag(SettingsKey::watching, true);
            std::vector<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
            Settings settings(file);
            settings.setFlag(SettingsKey::menuBar, true);
            const bool told = !settings.problem().isEmpty();
            for (int fd : taken) ::close(fd);
            if (!told) return "no descriptors: nothing told";
            if (QFileInfo::exists(file + ".unreadable")) return "moved aside";
            if (!settings.sync()) return "not written when descriptors are free";
            const Json written = Json::parse(readAll(file));
            if (written["watching"] != true || written["menuBar"] != true || written["settled"].size() != 1)
                return "lost what it held: " + written.dump();
            return "";
        }).report();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "");
}

TEST(ProgramSettings, LiveInTheConfigFolderAndMakeIt) {
    QTemporaryDir config;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QString expected = config.path() + "/Ostrelle/Ostrelle.json";
    {
        Settings settings;
        EXPECT_EQ(settings.path(), expected);
        settings.setFlag(SettingsKey::welcomed, true);
    }
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(Settings(expected).flag(SettingsKey::welcomed), true);
    EXPECT_EQ(QDir(config.path() + "/Ostrelle").entryList(QDir::Files), QStringList{"Ostrelle.json"})
        << "nothing but the settings file is left behind";
}

}  // namespace
}  // namespace ostrelle
