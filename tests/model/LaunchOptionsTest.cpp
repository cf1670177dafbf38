#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/model/LaunchOptions.h"

namespace ostrelle {
namespace {

LaunchOptions parsed(QStringList words) {
    words.prepend("/usr/bin/ostrelle");
    return LaunchOptions(words);
}

// Options with the fields a case names set, built up from none.
struct Expect {
    LaunchOptions value;
    Expect& demo() { return value.demo = true, *this; }
    Expect& shot() { return value.shot = true, *this; }
    Expect& film() { return value.film = true, *this; }
    Expect& welcome() { return value.welcome = true, *this; }
    Expect& printRead() { return value.printRead = true, *this; }
    Expect& printList() { return value.printList = true, *this; }
    Expect& report() { return value.report = true, *this; }
    Expect& studio() { return value.studio = true, *this; }
    Expect& appearance(AppearanceName a) { return value.appearance = a, *this; }
    Expect& select(Pane p) { return value.select = p, *this; }
    Expect& item(const QString& name) { return value.item = name, *this; }
    Expect& help() { return value.help = true, *this; }
    Expect& unknown(const QString& argument) { return value.unknown = argument, *this; }
};

TEST(LaunchOptions, Table) {
    struct Case {
        QStringList arguments;
        LaunchOptions expected;
    };
    const Case cases[] = {
        {{}, Expect().value},
        {{"--demo"}, Expect().demo().value},
        {{"--shot"}, Expect().shot().demo().value},
        {{"--snapshot"}, Expect().shot().demo().value},
        {{"--snapshot=frame-3"}, Expect().shot().demo().value},
        {{"--film"}, Expect().film().shot().demo().value},
        {{"--film=take2"}, Expect().film().shot().demo().value},
        {{"--welcome"}, Expect().welcome().value},
        {{"--print-read"}, Expect().printRead().value},
        {{"--print-list", "--demo", "--report"}, Expect().printList().demo().report().value},
        {{"--studio"}, Expect().studio().value},
        {{"--demo=yes"}, Expect().demo().value},
        // Appearance: the last one wins.
        {{"--night"}, Expect().appearance(AppearanceName::night).value},
        {{"--night", "--day"}, Expect().appearance(AppearanceName::day).value},
        {{"--day", "--night"}, Expect().appearance(AppearanceName::night).value},
        // Sections by their exact raw value.
        {{"--select=parts"}, Expect().select(Pane::parts).value},
        {{"--select=allApps"}, Expect().select(Pane::allApps).value},
        {{"--select=AllApps"}, Expect().value},
        {{"--select=trash"}, Expect().value},
        {{"--select"}, Expect().value},
        {{"--select", "parts"}, Expect().unknown("parts").value},
        {{"--select="}, Expect().value},
        {{"--select=parts", "--select"}, Expect().value},
        {{"--select=parts", "--select=nothing"}, Expect().value},
        {{"--select=parts", "--select=copies"}, Expect().select(Pane::copies).value},
        {{"==--select=parts"}, Expect().select(Pane::parts).value},
        {{"--select==parts"}, Expect().value},
        // Items keep their value as written, "=" signs after the first included.
        {{"--item=Quillstone"}, Expect().item("Quillstone").value},
        {{"--item=a=b"}, Expect().item("a=b").value},
        {{"--item==x"}, Expect().item("=x").value},
        {{"--item=Quillstone", "--item"}, Expect().value},
        {{"--item=One", "--item=Two"}, Expect().item("Two").value},
        // Flags stay on.
        {{"--demo", "--demo=", "--shot"}, Expect().demo().shot().value},
        // Arguments that are no word at all.
        {{""}, Expect().value},
        {{"="}, Expect().value},
        {{"==="}, Expect().value},
        {{"=--demo"}, Expect().demo().value},
        // Help, wherever it stands.
        {{"--help"}, Expect().help().value},
        {{"-h"}, Expect().help().value},
        {{"--demo", "--help"}, Expect().demo().help().value},
        // Anything else is unknown: the first such argument is kept, the words around it still count.
        {{"--Demo"}, Expect().unknown("--Demo").value},
        {{"-demo"}, Expect().unknown("-demo").value},
        {{"demo"}, Expect().unknown("demo").value},
        {{"--demo-mode"}, Expect().unknown("--demo-mode").value},
        {{" --demo"}, Expect().unknown(" --demo").value},
        {{"--DAY"}, Expect().unknown("--DAY").value},
        {{"--print-reed=1"}, Expect().unknown("--print-reed=1").value},
        {{"--demo", "--print-reed", "--bogus", "--report"},
         Expect().demo().report().unknown("--print-reed").value},
        {{"/Applications/Cedar.app"}, Expect().unknown("/Applications/Cedar.app").value},
        // Qt's own options, with one dash or two, and the value each takes.
        {{"-platform", "offscreen", "--demo"}, Expect().demo().value},
        {{"--platform", "offscreen"}, Expect().value},
        {{"-session", "1a2b", "-reverse"}, Expect().value},
        {{"-style=fusion", "--night"}, Expect().appearance(AppearanceName::night).value},
        {{"-platform"}, Expect().value},
        {{"-platformx"}, Expect().unknown("-platformx").value},
        {{"-style", "--studio"}, Expect().value},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.arguments), c.expected) << c.arguments.join(" ").toStdString();
}

// The usage names only words the parser takes, all of them, and every section "--select" takes.
TEST(LaunchOptions, TheUsageListsEveryWordAndSection) {
    const QString usage = LaunchOptions::usage();
    ASSERT_TRUE(usage.startsWith("usage: ostrelle "));
    QStringList words;
    for (const auto& match : QRegularExpression("--[a-z-]+").globalMatch(usage)) words << match.captured();
    for (const QString& word : words) EXPECT_FALSE(parsed({word}).unknown) << word.toStdString();
    for (const char* word :
         {"--demo", "--shot", "--snapshot", "--film", "--welcome", "--day", "--night", "--select", "--item",
          "--report", "--studio", "--print-read", "--print-list", "--help"})
        EXPECT_TRUE(words.contains(word)) << word;
    for (std::string_view section : kPaneNames)
        EXPECT_TRUE(usage.contains(QString::fromLatin1(section.data(), section.size()))) << section;
}

}  // namespace
}  // namespace ostrelle
