#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>
#include <string>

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
    {
        QSettings settings(path(), Settings::format());
        for (const Case& c : cases) settings.setValue(c.key, c.written);
    }
    // Objects on one file in one process share the values written, so the file is read through a copy.
    QSettings settings(freshCopy(path()), Settings::format());
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.allKeys().size(), std::size(cases));
    for (const Case& c : cases) {
        QVariant read = settings.value(c.key);
        EXPECT_EQ(read.typeId(), c.readType) << c.key;
        EXPECT_EQ(read, c.expected) << c.key;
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
        QSettings raw(path(), Settings::format());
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

TEST_F(SettingsFile, MalformedFilesReadAsEmptyAndAreReplacedOnWrite) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const QByteArray cases[] = {
        "not json",
        "{\"watching\": tr",
        "[true]",
        "\"text\"",
        "{\"watching\": true, \"x\": {\"$data\": 5}}",
        "{\"watching\": true, \"x\": {\"$data\": \"not base64!\"}}",
        "{\"$data\": \"AA==\"}",
        "{\"watching\": true, \"x\": {\"$other\": 1}}",
        "{\"watching\": \"\xff\xfe\"}",
        QByteArray("\x00\x01\x02{", 4),
        QByteArray::fromStdString("{\"watching\": true, \"deep\": " + deep + "}"),
    };
    int n = 0;
    for (const QByteArray& bytes : cases) {
        QString file = path(QString("bad%1.json").arg(++n));
        writeFile(file, bytes);
        {
            Settings settings(file);
            EXPECT_EQ(settings.flag("watching"), std::nullopt) << bytes.left(60).toStdString();
            settings.setFlag("menuBar", true);
        }
        Settings reread(freshCopy(file));
        EXPECT_EQ(reread.flag("menuBar"), true) << bytes.left(60).toStdString();
        EXPECT_EQ(reread.flag("watching"), std::nullopt);
    }
}

TEST_F(SettingsFile, AnEmptyFileIsEmptySettings) {
    writeFile(path(), "  \n");
    QSettings settings(path(), Settings::format());
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_TRUE(settings.allKeys().isEmpty());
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
