#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/model/LoginItem.h"
#include "support/ScopedEnv.h"

namespace ostrelle {
namespace {

using test::ScopedEnv;

class LoginItem : public ::testing::Test {
  protected:
    QTemporaryDir config;
    ScopedEnv env{"XDG_CONFIG_HOME", config.path().toUtf8().constData()};
    QString entry() const { return config.path() + "/autostart/ostrelle.desktop"; }

    static QStringList linesOf(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(LoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    EXPECT_EQ(loginItem::entryPath(), entry());
    ASSERT_TRUE(loginItem::set(true));
    const QStringList lines = linesOf(entry());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    const QString program = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(QDir::isAbsolutePath(program));
    EXPECT_TRUE(lines.contains("Exec=" + program)) << lines.join(" | ").toStdString();

    EXPECT_TRUE(loginItem::set(true));  // registering again rewrites it
    EXPECT_TRUE(loginItem::set(false));
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_TRUE(loginItem::set(false));  // nothing to remove
}

TEST_F(LoginItem, ExecLineQuotesAndEscapesThePath) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/ostrelle/bin/ostrelle", "Exec=/opt/ostrelle/bin/ostrelle"},
        {"/opt/100%/ostrelle", "Exec=/opt/100%%/ostrelle"},
        {"/home/me/My Apps/ostrelle", "Exec=\"/home/me/My Apps/ostrelle\""},
        {"/opt/a$b\\c\"d`e", "Exec=\"/opt/a\\\\$b\\\\\\\\c\\\\\"d\\\\`e\""},
    };
    for (const auto& c : cases) {
        const QStringList lines = QString::fromUtf8(loginItem::entryText(c.program)).split(u'\n');
        EXPECT_TRUE(lines.contains(c.exec)) << c.program << " gave " << lines.join(" | ").toStdString();
    }
}

TEST_F(LoginItem, FailuresAreReported) {
    EXPECT_FALSE(loginItem::registerProgram("ostrelle"));  // not an absolute path

    // An autostart "folder" that is a file.
    QFile blocker(config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(loginItem::set(true));
    ASSERT_TRUE(blocker.remove());

    // An entry that cannot be removed: a folder in its place.
    ASSERT_TRUE(QDir().mkpath(entry() + "/inside"));
    EXPECT_FALSE(loginItem::set(false));
    EXPECT_FALSE(loginItem::set(true));
}

TEST(LoginItemPlace, DefaultsToTheHomeConfigFolder) {
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path().toUtf8().constData());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(loginItem::entryPath(), home.path() + "/.config/autostart/ostrelle.desktop");
}

}  // namespace
}  // namespace ostrelle
