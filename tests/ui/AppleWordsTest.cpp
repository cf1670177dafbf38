// Apple's own words: the line with its link, the sheet's texts, which sources it quotes in which order, the
// "Read on" date, opening a source's page (valid https addresses only), and every way the sheet closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/screens/AppleWords.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::buttonNamed;

// The model and the sources keep std::string while the widgets answer in QString, so expected
// texts pass through here before they are compared.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Records the addresses handed to the browser instead of opening them.
struct OpenedPages {
    // The handlers are swapped as soon as the object exists, and setHandlers gives back the ones
    // it replaced. The first handler captures this object's address, so the object must stay where
    // it was made while its handlers are installed.
    OpenedPages() {
        previous =
            workspace::setHandlers({[this](const QUrl& url) { opened << url; }, [](const QString&) {}, {}});
    }
    // Puts the earlier handlers back. Without this the installed handler would still write into a
    // list that is gone when the next page is opened.
    ~OpenedPages() { workspace::setHandlers(previous); }
    QList<QUrl> opened;
    workspace::Handlers previous;
};

// Title, publisher and quote are built from the identifier, so a case differs only in what it
// names: source("blog") has the title "Title of blog". Mind the order: the parameters take the
// date before the address, while the braces below fill the address before the date.
Known::Source source(const std::string& id, const std::string& fetched = "May 2026",
                     const std::string& url = "https://example.com/page") {
    return {id, "Title of " + id, "Publisher of " + id, url, fetched, "Words of " + id};
}

// MARK: the line

TEST(AppleLine, ShowsTheListsLineAndItsLinkOpensTheSheet) {
    test::TestModel demo;
    AppModel& model = demo.started();
    AppleLine line(model);
    EXPECT_EQ(line.text(), q(model.known().appleLine));
    QAbstractButton* link = buttonNamed(&line, "Apple’s own words");
    ASSERT_NE(link, nullptr);
    // Checked before the click, so the true below can only come from the click.
    EXPECT_FALSE(model.showAppleWords());
    link->click();
    EXPECT_TRUE(model.showAppleWords());
}

TEST(AppleLine, TheLinkFollowsTheTextOnItsFirstLineAndALongLineWraps) {
    test::TestModel demo;
    AppModel& model = demo.started();
    AppleLine line(model);
    auto* text = line.findChild<TextBlock*>();
    QAbstractButton* link = buttonNamed(&line, "Apple’s own words");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(link, nullptr);
    // A font's height may be a fraction, while a widget's height is a whole number of pixels, so
    // it is rounded up.
    const int oneLine = static_cast<int>(std::ceil(QFontMetricsF(Theme::system(12.5)).height()));

    // The narrow width has to come last: the wrapping check after the loop reads the text's height
    // as the 420 pass left it.
    for (const int width : {2000, 420}) {
        SCOPED_TRACE(width);
        line.resize(width, line.heightForWidth(width));
        line.show();
        // QRect's right() is the last pixel inside, x + width - 1, so 1 is added to reach the
        // first pixel after the text. For a text at x 0 and 300 wide, right() is 299 and the link
        // stands at 308.
        EXPECT_EQ(link->x(), text->geometry().right() + 1 + 8) << "8 points after the text";
        EXPECT_EQ(link->y(), text->y()) << "one font, so tops aligned are baselines aligned";
        EXPECT_LE(link->geometry().right(), width - 1);
        EXPECT_GE(line.height(), text->height());
    }
    EXPECT_GE(text->height(), 2 * oneLine) << "wrapped at 420, never cut";
    EXPECT_EQ(line.heightForWidth(2000), oneLine) << "one line when there is room";
    test::shot(line, "apple-line");
}

// MARK: what the sheet quotes

TEST(AppleWordsSheet, QuotesOnlyTheQuotedSourcesInTheListsOrder) {
    struct Case {
        const char* what;
        std::vector<Known::Source> sources;
        std::vector<std::string> expected;
    };
    // "blog" stands for a source that is in the list but is not one of Apple's quoted ones. The
    // third case has only one of the two quoted identifiers, and the missing one must leave no
    // empty entry.
    const std::vector<Case> cases = {
        {"both, in list order",
         {source("apple-dev-rosetta"), source("apple-support-102527")},
         {"apple-dev-rosetta", "apple-support-102527"}},
        {"an unquoted source left out",
         {source("blog"), source("apple-support-102527")},
         {"apple-support-102527"}},
        {"an identifier with no source gives nothing", {source("apple-dev-rosetta")}, {"apple-dev-rosetta"}},
        {"no sources", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Known known;
        known.sources = c.sources;
        std::vector<std::string> ids;
        // Comparing the identifiers in sequence checks the choice and the order at once.
        for (const auto& s : AppleWordsSheet::quoted(known)) ids.push_back(s.id);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST(AppleWordsSheet, TheReadOnDateIsTheFirstSourcesWhateverItIs) {
    struct Case {
        std::vector<Known::Source> sources;
        const char* expected;
    };
    // The first case takes its date from "blog", which the sheet does not quote: the first source
    // of the whole list counts, not the first quoted one. A month and year alone read "in", as for
    // "December 2026", while "1 December 2026" and a full timestamp read "on". With no sources the
    // date is empty and the sentence keeps its full stop.
    const std::vector<Case> cases = {
        {{source("blog", "2026-03-01T00:00Z"), source("apple-dev-rosetta", "May 2026")},
         "Ostrelle quotes Apple and never adds a date. Read on 2026-03-01T00:00Z."},
        {{source("apple-dev-rosetta", "December 2026")},
         "Ostrelle quotes Apple and never adds a date. Read in December 2026."},
        {{source("apple-dev-rosetta", "1 December 2026")},
         "Ostrelle quotes Apple and never adds a date. Read on 1 December 2026."},
        {{}, "Ostrelle quotes Apple and never adds a date. Read on ."},
    };
    for (const Case& c : cases) {
        Known known;
        known.sources = c.sources;
        EXPECT_EQ(AppleWordsSheet::note(known), QString::fromUtf8(c.expected));
    }
}

TEST(AppleWordsSheet, OpensOnlyValidHttpsAddresses) {
    // The refused ones cover other schemes, https with no host, plain words and an empty address.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://support.example.com/en-us/102527", true},
        {"http://support.example.com/102527", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ostrelle-helper://run", false},
        {"https://", false},
        {"not an address at all", false},
        {"", false},
    };
    for (const auto& [address, opens] : cases) {
        SCOPED_TRACE(address);
        // A new recorder for each address, so the count below belongs to this address alone.
        OpenedPages pages;
        // The answer and the page handed over are checked separately: a refused address must give
        // false and also reach no browser.
        EXPECT_EQ(AppleWordsSheet::openSource(source("apple-dev-rosetta", "", address)), opens);
        EXPECT_EQ(pages.opened.size(), opens ? 1 : 0);
        if (opens) {
            EXPECT_EQ(pages.opened.front(), QUrl(q(address)));
        }
    }
}

// MARK: the sheet itself

TEST(AppleWordsSheet, ShowsTheTitleOneCardPerQuotedSourceTheNoteAndDone) {
    test::TestModel demo;
    AppModel& model = demo.started();
    const Known& known = model.known();
    const auto quoted = AppleWordsSheet::quoted(known);
    // Stops the test here on another count, because the loop and the click below index two
    // sources.
    ASSERT_EQ(quoted.size(), 2u) << "the shipped list quotes both sources";
    AppleWordsSheet sheet(model);
    sheet.show();

    EXPECT_EQ(sheet.width(), 560);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.findChild<TextBlock*>("title")->text(), "What Apple has said about Rosetta");
    const auto cards = sheet.findChildren<Card*>();
    ASSERT_EQ(cards.size(), 2);
    // Card and source are paired by position, so a card out of order fails on its name and its
    // texts.
    for (int i = 0; i < 2; ++i) {
        const Known::Source& s = quoted[i];
        SCOPED_TRACE(s.id);
        Card* card = cards[i];
        EXPECT_EQ(card->objectName(), q(s.id));
        EXPECT_EQ(card->findChild<TextBlock*>("quote")->text(),
                  QStringLiteral("“") + q(s.quote) + QStringLiteral("”"));
        EXPECT_EQ(card->findChild<TextBlock*>("source")->text(), q(s.publisher) + ", " + q(s.title));
        EXPECT_NE(buttonNamed(card, "Open"), nullptr);
        if (i > 0) {
            EXPECT_GT(card->y(), cards[i - 1]->geometry().bottom()) << "in the list's order";
        }
    }
    // "Read in" fits only while the first source's date is a month and year. A date that begins
    // with a day would need "Read on" here.
    EXPECT_EQ(
        sheet.findChild<TextBlock*>("note")->text(),
        "Ostrelle quotes Apple and never adds a date. Read in " + q(known.sources.front().fetched) + ".");
    EXPECT_NE(buttonNamed(&sheet, "Done"), nullptr);
    // The height follows the content: nothing reaches into the bottom padding.
    for (QWidget* child : sheet.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_LE(child->geometry().bottom(), sheet.height() - 28) << child->objectName().toStdString();

    OpenedPages pages;
    // The second card is pressed, so a button that opened the first source for every card would be
    // caught.
    buttonNamed(cards[1], "Open")->click();
    ASSERT_EQ(pages.opened.size(), 1);
    EXPECT_EQ(pages.opened.front(), QUrl(q(quoted[1].url)));

    for (const bool night : {false, true}) {
        Appearance::current().setLook({night, false});
        test::shot(sheet, night ? "apple-words-night" : "apple-words-day");
    }
    // The look is shared by the whole program, so day is set again for the tests that follow.
    Appearance::current().setLook({false, false});
}

TEST(AppleWordsSheet, EveryWayOfClosingTurnsTheFlagOffAndTheFlagOffCloses) {
    // The first four act on the sheet and must reach the model; the last acts on the model and
    // must reach the sheet.
    const std::vector<std::pair<const char*, std::function<void(AppleWordsSheet&, AppModel&)>>> ways = {
        {"Done", [](AppleWordsSheet& sheet, AppModel&) { buttonNamed(&sheet, "Done")->click(); }},
        {"Return", [](AppleWordsSheet& sheet, AppModel&) { QTest::keyClick(&sheet, Qt::Key_Return); }},
        {"Escape", [](AppleWordsSheet& sheet, AppModel&) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"the window closed", [](AppleWordsSheet& sheet, AppModel&) { sheet.close(); }},
        {"the flag turned off", [](AppleWordsSheet&, AppModel& model) { model.setShowAppleWords(false); }},
    };
    test::TestModel demo;
    AppModel& model = demo.started();
    for (const auto& [how, close] : ways) {
        SCOPED_TRACE(how);
        // Set again in each pass, because the way tried before it turned the flag off.
        model.setShowAppleWords(true);
        AppleWordsSheet sheet(model);
        int finished = 0;
        QObject::connect(&sheet, &QDialog::finished, [&] { ++finished; });
        // open() returns at once, unlike exec(), so the lines below can close the sheet
        // themselves.
        sheet.open();
        ASSERT_TRUE(sheet.isVisible());
        close(sheet, model);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(model.showAppleWords());
        // Closing turns the flag off and the flag turned off closes, so each could set off the
        // other. The count shows that the round trip does not finish the dialog a second time.
        EXPECT_EQ(finished, 1) << "finishes once";
    }
}

}  // namespace
}  // namespace ostrelle
