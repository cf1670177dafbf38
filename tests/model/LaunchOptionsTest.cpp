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
        {{"--select", "parts"}, Expect().value},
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
        // Not option words.
        {{""}, Expect().value},
        {{"="}, Expect().value},
        {{"==="}, Expect().value},
        {{"=--demo"}, Expect().demo().value},
        {{"--Demo", "-demo", "demo", "--demo-mode", " --demo", "--DAY"}, Expect().value},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.arguments), c.expected) << c.arguments.join(" ").toStdString();
}

}  // namespace
}  // namespace ostrelle
