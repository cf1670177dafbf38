// The report's pages (content, breaking by measured height, drawing in the day look) and the report sheet
// (previews, copying, the PDF file).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/look/Appearance.h"
#include "app/ui/look/Theme.h"
#include "app/ui/report/ReportPage.h"
#include "app/ui/report/ReportSheet.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/model/Printing.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {

// How failures print ranges.
inline void PrintTo(const ReportRange& r, std::ostream* os) {
    *os << '[' << r.lower << ", " << r.upper << ')';
}

namespace {

using namespace test;

// The page's content is compared with the whole text. The PDF tests look only for its last part,
// which has no space where a line could break.
const QString kFootnote = QStringLiteral(
    "Apple: Rosetta is available through macOS 27; from macOS 28, only for certain older, unmaintained "
    "games. "
    "support.apple.com/102527");

// The smallest bundle these tests need: an Info.plist and the program it names. The executable
// entry and the file's name must agree. The identifier takes in the path, so two apps at different
// places don't share one.
void app(const TempTree& tree, const std::string& path, const std::string& program) {
    writePlist(tree, path + "/Contents/Info.plist",
               {{"CFBundleExecutable", "Main"},
                {"CFBundleIdentifier", "com.example" + path},
                {"CFBundleShortVersionString", "1.0"}});
    // The mode makes the file executable, as a real app's program is.
    tree.file(path + "/Contents/MacOS/Main", program, 0755);
}

// `count` apps made only for Intel, named "Intel 01" and on.
void intelApps(const TempTree& tree, int count) {
    for (int i = 1; i <= count; ++i) {
        // The zero in front keeps the order of names the same as the order of numbers: "Intel 09"
        // comes before "Intel 10". The tests rely on entry 45 being "Intel 45". From 100 on the
        // names would have three digits and lose that order.
        const QString name = QStringLiteral("/Applications/Intel %1.app").arg(i, 2, 10, QChar('0'));
        app(tree, name.toStdString(), intelProgram());
    }
}

// A Mac read from a temporary tree (not the demo).
struct Mac : TestModel {
    // The empty list is passed on purpose: without an argument TestModel gives the demo.
    Mac() : TestModel(QStringList{}) {}
};

// Gives the ranges that break the rule that pages follow one another without gap, overlap or empty
// page; an empty result means each entry is on exactly one page. For 5 entries on {0, 2} and {3,
// 5} it gives {3, 5}, since 2 was due next. For {0, 2} alone it gives the rest, {2, 5}. The single
// page {0, 0} of an empty list would be reported, so this is for lists with entries.
std::vector<ReportRange> covering(int count, const std::vector<ReportRange>& pages) {
    std::vector<ReportRange> gaps;
    int next = 0;
    for (const auto& page : pages) {
        if (page.lower != next || page.upper <= page.lower) gaps.push_back(page);
        next = page.upper;
    }
    if (next != count) gaps.push_back({next, count});
    return gaps;
}

// The program's own faces, as at launch (a second registration does nothing).
void registerFonts() {
    // A static local is initialised once, so the registration runs for the first test that asks
    // and later calls cost nothing.
    static const bool registered = (Theme::registerFonts(), true);
    (void)registered;
}

// Pages are laid out with the program's faces, as they are once it has launched.
class WithFonts : public ::testing::Test {
  protected:
    // Runs before each test. Heights are measured from the text, so other faces would move the
    // page breaks.
    void SetUp() override { registerFonts(); }
};
using ReportPageContent = WithFonts;
using ReportPageBreaking = WithFonts;
using ReportPageDrawing = WithFonts;

QImage render(const ReportPage& page) {
    // A page made without a height gives its natural one here, rounded to whole pixels. The format
    // has no alpha, so pixels can be compared with plain qRgb values.
    QImage image(page.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::red);  // anything the page leaves unpainted shows
    QPainter painter(&image);
    page.paint(painter);
    return image;
}

// The lowest row of the image with a pixel that is not white; -1 when it is all white.
int lowestInk(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return y;
    return -1;
}

struct PdfInfo {
    // Zero pages stands for a file that could not be read, as no valid result has it.
    int pages = 0;
    QString size;
    QString title, creator;  // the document's metadata
    QString text;
};

// Reads the file back with the programs pdfinfo and pdftotext, which must be on the path. When one
// fails or takes more than 20 seconds its fields stay empty, so the caller's comparisons fail
// instead of the test hanging.
PdfInfo readPdf(const QString& path) {
    PdfInfo info;
    QProcess pdfinfo;
    pdfinfo.start("pdfinfo", {path});
    // waitForFinished is false as well when the program could not be started. A file that is
    // missing or broken shows in the exit code.
    if (!pdfinfo.waitForFinished(20000) || pdfinfo.exitCode() != 0) return info;
    const QString out = QString::fromUtf8(pdfinfo.readAllStandardOutput());
    const auto pages = QRegularExpression(R"(Pages:\s+(\d+))").match(out);
    const auto size = QRegularExpression(R"(Page size:\s+([\d.]+ x [\d.]+ pts))").match(out);
    info.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    info.size = size.captured(1);
    // The multiline option lets ^ and $ match at each line, so only a line that begins with the
    // field's name counts and the value ends with that line.
    info.title =
        QRegularExpression(R"(^Title:\s+(.*)$)", QRegularExpression::MultilineOption).match(out).captured(1);
    info.creator = QRegularExpression(R"(^Creator:\s+(.*)$)", QRegularExpression::MultilineOption)
                       .match(out)
                       .captured(1);
    QProcess pdftotext;
    // The dash sends the text to standard output, so no second file has to be cleaned up.
    pdftotext.start("pdftotext", {path, "-"});
    if (pdftotext.waitForFinished(20000)) info.text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    return info;
}

// MARK: the page

TEST(ReportPageVersion, WritesTheReadMacsVersionWithThePatchOnlyWhenThereIsOne) {
    // On the left is what the Mac's file says, on the right what is printed. A patch of zero is
    // dropped ("26.1.0" gives "26.1") and a missing minor number is filled in ("27" gives "27.0").
    // Anything else that isn't two or three plain numbers is refused whole: an empty part, a
    // fourth part, a sign, a major number of 0. Text after the number isn't trimmed off either, so
    // control characters can't reach the page.
    const std::pair<std::optional<std::string>, std::optional<QString>> cases[] = {
        {"26.1", "26.1"},
        {"26.0.1", "26.0.1"},
        {"26.1.2", "26.1.2"},
        {"26.1.0", "26.1"},
        {"27", "27.0"},
        {"10.15.7", "10.15.7"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"26.x", std::nullopt},
        {"26..1", std::nullopt},
        {"26.1.2.3", std::nullopt},
        {"0.1", std::nullopt},
        {"-26.1", std::nullopt},
        {"26.1 \x1b[31m", std::nullopt},
    };
    for (const auto& [product, version] : cases)
        EXPECT_EQ(AppModel::macOSVersionFrom(product), version) << product.value_or("(none)");

    EXPECT_EQ(ReportPage::stampText(QStringLiteral("26.1"), "1 November 2026"),
              "macOS 26.1 · 1 November 2026");
    EXPECT_EQ(ReportPage::stampText(std::nullopt, "1 November 2026"), "1 November 2026")
        << "no version is left out, never written as unknown";
}

TEST(ReportPageVersion, ComesFromTheMacTreesSystemVersionAndIsLeftOutWithoutIt) {
    Mac mac;
    app(mac.tree, "/Applications/Native.app", armProgram());
    AppModel& m = mac.started();
    // Taken from the model's own moment, so the expected stamp doesn't depend on the day the test
    // runs.
    const QString date = AppModel::reportDate(m.reportMoment());
    EXPECT_EQ(m.macOSVersion(), std::nullopt);
    EXPECT_EQ(ReportPage(m, {0, 0}).content().stamp, date);

    // The file appears after the model has started and no new read is asked for, yet the version
    // must follow. A value kept from the start would fail here.
    writePlist(mac.tree, "/System/Library/CoreServices/SystemVersion.plist",
               {{"ProductName", "macOS"}, {"ProductVersion", "26.2.1"}, {"ProductBuildVersion", "25C101"}});
    EXPECT_EQ(m.macOSVersion(), "26.2.1");
    EXPECT_EQ(ReportPage(m, {0, 0}).content().stamp, "macOS 26.2.1 · " + date);

    // A number in place of a text counts as no version, and the one given before must not linger.
    writePlist(mac.tree, "/System/Library/CoreServices/SystemVersion.plist", {{"ProductVersion", 26}});
    EXPECT_EQ(m.macOSVersion(), std::nullopt) << "a version that is not a text";
}

// The measuring is faked with a base height and one height for each entry, so the breaks can be
// worked out by hand without fonts or layout.
TEST(ReportPageSplit, FillsEachPageGreedilyWithNMinusOneMeasurements) {
    struct Case {
        const char* name;
        double base;
        std::vector<double> heights;  // what each entry adds to a page
        std::vector<ReportRange> pages;
    };
    // Take "two a page": {0, 2} measures 100 + 600 = 700 and fits, {0, 3} measures 1000 and
    // doesn't, so the page is {0, 2} and entry 2 opens the next one. {2, 4} and {2, 5} go the same
    // way, and entry 4 is left for the last page. That took four measurements for five entries.
    const Case cases[] = {
        {"nothing to report", 200, {}, {{0, 0}}},
        {"one entry taller than a page", 100, {2000}, {{0, 1}}},
        {"all on one page", 200, {100, 100, 100}, {{0, 3}}},
        {"two a page", 100, {300, 300, 300, 300, 300}, {{0, 2}, {2, 4}, {4, 5}}},
        {"exactly 842 still fits", 42, {400, 400}, {{0, 2}}},
        {"an oversize entry gets a page of its own", 100, {100, 900, 100, 100}, {{0, 1}, {1, 2}, {2, 4}}},
    };
    for (const auto& c : cases) {
        int measured = 0;
        const auto pages = ReportPage::split(static_cast<int>(c.heights.size()), [&](ReportRange r) {
            ++measured;
            // A page has to take its first entry whatever its height, so measuring that alone
            // could change nothing. This is also what keeps an oversize entry from holding up the
            // split forever.
            EXPECT_GE(r.count(), 2) << c.name << ": the first entry of a page is never measured alone";
            double height = c.base;
            for (int i = r.lower; i < r.upper; ++i) height += c.heights[static_cast<std::size_t>(i)];
            return height;
        });
        EXPECT_EQ(pages, c.pages) << c.name;
        // Each entry after the first is measured once, either joining the page or opening the
        // next. The lower bound of 0 is for the empty list, where one less would be -1.
        EXPECT_EQ(measured, std::max(0, static_cast<int>(c.heights.size()) - 1)) << c.name;
    }
}

TEST_F(ReportPageContent, TheDemoPageHasItsHeaderAnswerLanesAndNumberedSteps) {
    TestModel demo;
    AppModel& m = demo.started();
    const auto pages = ReportPage::pages(m);
    ASSERT_EQ(pages, (std::vector<ReportRange>{{0, 6}}));
    // Given the printed height, the page keeps that size although its content needs less.
    const ReportPage page(m, pages[0], ReportPage::kPrintedHeight);
    const auto& c = page.content();
    EXPECT_EQ(c.title, "Ostrelle report");
    EXPECT_EQ(c.stamp, "1 November 2026") << "the demo Mac has no version of its own";
    EXPECT_EQ(c.answer, QString::fromStdString(m.result()->answer));
    // Fatal, since the rows are read by index below.
    ASSERT_EQ(c.rows.size(), 6u);
    EXPECT_EQ(c.rows[0].name, "Fieldnote");
    // The order is checked at both ends: the entry whose parts stop working comes first, the one
    // that is already dead last.
    EXPECT_EQ(c.rows[0].verdict, VerdictID::partsStop);
    EXPECT_EQ(c.rows[5].name, "Quillstone");
    EXPECT_EQ(c.rows[5].verdict, VerdictID::alreadyDead);
    // Only the first step of each entry.
    EXPECT_EQ(c.todo.size(), 6);
    EXPECT_EQ(c.todo[0], "1. Fieldnote: Open the App Store, choose Updates and install any update for it.");
    EXPECT_EQ(
        c.todo[1],
        "2. Lantern Keeper: Look for a newer version of Lantern Keeper: try Check for Updates in its menus, "
        "or visit its maker’s website.");
    EXPECT_EQ(
        c.todo[5],
        "6. Quillstone: Nothing can make it work on this Mac. Keep it if you have a reason to, or remove "
        "it to tidy up.");
    EXPECT_EQ(c.footnote, kFootnote);
    EXPECT_EQ(page.size(), QSizeF(595, 842));
    EXPECT_LT(page.naturalHeight(), 842);

    // The picture is written only when the variable names a folder, so an ordinary run leaves no
    // files behind.
    if (const QString folder = qEnvironmentVariable("OSTRELLE_SHOTS"); !folder.isEmpty())
        render(page).save(folder + "/report-page-demo.png");
}

TEST_F(ReportPageContent, AnEntryWithoutStepsPrintsItsSentenceAndNothingToReportHasOneEmptyPage) {
    Mac mac;
    app(mac.tree, "/Applications/Native.app", armProgram());
    AppModel& m = mac.started();
    // With nothing to list there is still one page, an empty range, because the report has its
    // title and answer to show.
    ASSERT_EQ(ReportPage::pages(m), (std::vector<ReportRange>{{0, 0}}));
    const ReportPage empty(m, {0, 0});
    EXPECT_TRUE(empty.content().rows.empty());
    EXPECT_TRUE(empty.content().todo.isEmpty());
    EXPECT_EQ(empty.content().answer, QString::fromStdString(m.result()->answer));

    // A PowerPC plug-in goes to the list of things already dead and not to those needing action.
    // It has no steps of its own, which is the case wanted here.
    mac.tree.file("/Library/Audio/Plug-Ins/Components/Old Reverb.component/Contents/MacOS/Old Reverb",
                  thinBE(kCpuPpc, 0, kBundle), 0755);
    m.read(false);
    // Both conditions are needed: the end of the read alone could be seen before its result is
    // what the page should show.
    ASSERT_TRUE(waitUntil([&] { return !m.reading() && m.quietDead().size() == 1; }, 20000));
    const ReportPage page(m, ReportPage::pages(m).front());
    // The sentence takes the place of the missing step and is numbered like one.
    EXPECT_EQ(
        page.content().todo,
        QStringList{"1. Old Reverb: Old Reverb is made only for 32-bit Intel or PowerPC processors, which "
                    "no current macOS supports, so it already doesn’t work on this Mac."});
}

TEST_F(ReportPageContent, ARangeOutsideTheListIsKeptWithinIt) {
    TestModel demo;
    AppModel& m = demo.started();
    // The upper end of 40 is brought back to the six entries there are, which leaves entries 4 and
    // 5.
    const ReportPage page(m, {4, 40});
    EXPECT_EQ(page.range(), (ReportRange{4, 6}));
    EXPECT_EQ(page.content().todo.size(), 2);
    // The answer belongs to the page that starts at entry 0, and this one starts at 4.
    EXPECT_FALSE(page.content().answer.has_value());
}

// Many apps that won't open fill three pages or more: every page but the last is as full as 842 points
// allow, later pages carry no answer, and the numbering runs on from page to page.
TEST_F(ReportPageBreaking, ALongListBreaksWhereTheNextEntryNoLongerFits) {
    Mac mac;
    intelApps(mac.tree, 45);
    AppModel& m = mac.started();
    const int count = static_cast<int>(m.needing().size());
    // Exactly the apps made above, so the numbers in the list can be compared with the numbers in
    // the names.
    ASSERT_EQ(count, 45);
    const auto pages = ReportPage::pages(m);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(covering(count, pages).empty());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const ReportRange r = pages[p];
        // Together with the next check this pins each break from both sides: the page fits as it
        // is, and one entry more would not.
        EXPECT_LE(ReportPage::neededHeight(m, r), 842) << p;
        if (r.upper < count) {
            EXPECT_GT(ReportPage::neededHeight(m, {r.lower, r.upper + 1}), 842) << p;
        }
        const ReportPage page(m, r, ReportPage::kPrintedHeight);
        EXPECT_EQ(page.content().answer.has_value(), p == 0) << p;
        // Fatal, because the first line is read next and an empty list has none.
        ASSERT_EQ(page.content().todo.size(), r.count());
        // The number comes from the place in the whole list, not on the page: a page whose range
        // starts at 17 opens with "18. Intel ".
        EXPECT_TRUE(page.content().todo.front().startsWith(QString::number(r.lower + 1) + ". Intel ")) << p;
    }
    // The answer takes room on the first page only.
    EXPECT_GT(ReportPage::neededHeight(m, {0, 3}), ReportPage::neededHeight(m, {1, 4}));
}

// An entry whose own page is taller than 842 points (a launch item's label may be any length) gets a page
// of its own, cut at the page's edge, and the next page starts with the next entry.
TEST_F(ReportPageBreaking, AnOversizeEntryTakesAPageOfItsOwn) {
    Mac mac;
    app(mac.tree, "/Applications/Atlas.app", intelProgram());
    QString label;
    // 500 times 16 characters make a label of about 8000, far more than one page holds.
    for (int i = 0; i < 500; ++i) label += QStringLiteral("very long label ");
    mac.tree.file("/Library/Helpers/agent", intelProgram(), 0755);
    // The label is what the report calls this item, and the program it points to is made for
    // Intel, so the item needs action as the app does.
    writePlist(mac.tree, "/Library/LaunchAgents/agent.plist",
               {{"Label", label.trimmed().toStdString()}, {"Program", "/Library/Helpers/agent"}});
    mac.tree.file("/Library/Audio/Plug-Ins/Components/Old Reverb.component/Contents/MacOS/Old Reverb",
                  thinBE(kCpuPpc, 0, kBundle), 0755);
    AppModel& m = mac.started();
    // The pages list what needs action first and what is already dead after it. That makes the
    // long entry number 1, with a normal one on either side.
    ASSERT_EQ(m.needing().size(), 2u);
    ASSERT_EQ(m.quietDead().size(), 1u);
    ASSERT_GT(ReportPage::neededHeight(m, {1, 2}), 842);

    EXPECT_EQ(ReportPage::pages(m), (std::vector<ReportRange>{{0, 1}, {1, 2}, {2, 3}}));
    const ReportPage tall(m, {1, 2}, ReportPage::kPrintedHeight);
    EXPECT_EQ(tall.size(), QSizeF(595, 842));
    // The image is taller than the page, so drawing past the page's edge would show in the rows
    // below 842.
    QImage image(595, 1000, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        // The block ends the painting before the pixels are looked at.
        QPainter painter(&image);
        tall.paint(painter);
    }
    EXPECT_EQ(image.pixel(300, 841), qRgb(255, 255, 255));  // the page to its edge ...
    for (int y = 842; y < 1000; y += 10)
        ASSERT_EQ(image.pixel(45, y), qRgb(255, 0, 0)) << y;  // ... and no further
}

// On a page of fixed height the footnote sits at the bottom, 40 points above the edge; a measured page ends
// 40 points below its footnote.
TEST_F(ReportPageDrawing, TheFootnoteSitsAtTheFootOfAFixedPage) {
    // The same entries are laid out twice, once at their natural height and once at the fixed one,
    // so only the place of the footnote may differ.
    TestModel demo;
    AppModel& m = demo.started();
    const ReportPage natural(m, {0, 6});
    const ReportPage fixed(m, {0, 6}, ReportPage::kPrintedHeight);
    const int naturalInk = lowestInk(render(natural));
    const int fixedInk = lowestInk(render(fixed));
    // The lowest ink is the footnote's. Its letters don't fill their line to the bottom, hence the
    // tolerance of 6.
    EXPECT_NEAR(naturalInk, natural.naturalHeight() - 40, 6);
    EXPECT_NEAR(fixedInk, 842 - 40, 6);
    EXPECT_EQ(render(fixed).pixel(300, 5), qRgb(255, 255, 255));
}

TEST_F(ReportPageDrawing, LooksTheSameInTheDarkAppearance) {
    TestModel demo;
    AppModel& m = demo.started();
    const ReportPage page(m, {0, 6}, ReportPage::kPrintedHeight);
    // The look is shared by the whole program, so it is put back before anything is checked.
    // Nothing in between can leave the test early.
    const Look before = Appearance::current().look();
    Appearance::current().setLook({false, false});
    const QImage day = render(page);
    Appearance::current().setLook({true, true});
    const QImage night = render(page);
    Appearance::current().setLook(before);
    EXPECT_TRUE(day == night);
    // Two pictures that were equally dark would also be the same, so the paper has to be white as
    // well.
    EXPECT_EQ(night.pixel(2, 2), qRgb(255, 255, 255));
}

// MARK: the sheet

class ReportSheetTest : public WithFonts {
  protected:
    // Shows the sheet as the main window does and lets it settle.
    void present(ReportSheet& sheet) {
        // A fatal failure in this helper leaves only the helper; the calling test goes on.
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }, 5000));
        pump(50);  // lets the previews' layout settle
    }
    // The folder is temporary and goes with the fixture, and the files written into it go too.
    QString pdf(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(ReportSheetTest, ANativeMacShowsOnePageAndWritesAOnePagePdf) {
    Mac mac;
    app(mac.tree, "/Applications/Native.app", armProgram());
    writePlist(mac.tree, "/System/Library/CoreServices/SystemVersion.plist", {{"ProductVersion", "26.1"}});
    AppModel& m = mac.started();
    ReportSheet sheet(m);
    // The pages are worked out when the sheet is shown, not when it is made.
    EXPECT_TRUE(sheet.pages().empty());  // until it comes on screen
    present(sheet);
    EXPECT_EQ(sheet.pages(), (std::vector<ReportRange>{{0, 0}}));
    EXPECT_EQ(sheet.width(), 560);

    // Replaces the save panel, which would otherwise wait for a person. The path it returns is
    // where savePDF writes.
    sheet.askForFile = [&](QWidget*) { return pdf("Ostrelle report.pdf"); };
    sheet.savePDF();
    const PdfInfo info = readPdf(pdf("Ostrelle report.pdf"));
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.size, "595 x 842 pts");
    EXPECT_EQ(info.title, "Ostrelle report");
    EXPECT_EQ(info.creator, QStringLiteral("Ostrelle ") + QStringLiteral(OSTRELLE_VERSION));
    EXPECT_TRUE(info.text.contains("Ostrelle report")) << info.text.toStdString();
    EXPECT_TRUE(info.text.contains("macOS 26.1 · " + AppModel::reportDate(m.reportMoment())))
        << "the read Mac's version in the header";
    // Only the beginning is compared, as a longer answer may be broken over several lines in the
    // extracted text.
    EXPECT_TRUE(info.text.contains(QString::fromStdString(m.result()->answer).left(20)));
    EXPECT_TRUE(info.text.contains("support.apple.com/102527"));
}

TEST_F(ReportSheetTest, ALongReportShowsScaledPreviewsAndWritesTheSamePages) {
    Mac mac;
    intelApps(mac.tree, 45);
    AppModel& m = mac.started();
    ReportSheet sheet(m);
    present(sheet);
    const auto pages = ReportPage::pages(m);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(sheet.pages(), pages);

    std::vector<QWidget*> previews;
    // The previews are recognised by their size, four fifths of a page: 595 × 0.8 = 476, and 842 ×
    // 0.8 = 673.6, rounded to 674. A change of scale has to be made here too.
    for (auto* widget : sheet.findChildren<QWidget*>())
        if (widget->size() == QSize(476, 674)) previews.push_back(widget);
    ASSERT_EQ(previews.size(), pages.size());
    // findChildren promises no order from top to bottom, and the distances below need one.
    std::sort(previews.begin(), previews.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    // Each preview starts 686 below the one before, its height and a gap of 12.
    for (std::size_t i = 1; i < previews.size(); ++i)
        EXPECT_EQ(previews[i]->y() - previews[i - 1]->y(), 674 + 12);
    shot(sheet, "report-sheet");

    sheet.askForFile = [&](QWidget*) { return pdf("long"); };  // a name without the suffix gets it
    sheet.savePDF();
    const PdfInfo info = readPdf(pdf("long.pdf"));
    EXPECT_EQ(info.pages, static_cast<int>(pages.size()));
    EXPECT_EQ(info.size, "595 x 842 pts");
    // The last entry stands on the last page, so finding it shows that the file runs to the end of
    // the list.
    EXPECT_TRUE(info.text.contains("45. Intel 45: Look for a newer version of Intel 45"));
}

TEST_F(ReportSheetTest, CopyingPutsTheTextOnTheClipboardOnceAndAReopenedSheetStartsAfresh) {
    TestModel demo;
    AppModel& m = demo.started();
    ReportSheet sheet(m);
    present(sheet);
    // Something else is put on the clipboard first, so the later match can only come from the
    // button.
    QApplication::clipboard()->setText("something else");
    auto* copy = buttonNamed(&sheet, "Copy as Text");
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The second click must neither add the text again nor turn the button back.
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), m.reportText());
    EXPECT_TRUE(sheet.copied());
    EXPECT_EQ(copy->text(), "Copied");

    // The same sheet is hidden and shown again, so the button found above is still the one to look
    // at. Its title and the copied state have to go back together.
    sheet.hide();
    present(sheet);
    EXPECT_FALSE(sheet.copied());
    EXPECT_EQ(copy->text(), "Copy as Text");
}

TEST_F(ReportSheetTest, ReturnPressesDone) {
    TestModel demo;
    ReportSheet sheet(demo.started());
    present(sheet);
    // The spy has to listen before the key is sent, since the signal may come during the key press
    // itself.
    QSignalSpy finished(&sheet, &QDialog::finished);
    // The key goes to the sheet and not to a button, so it has to reach the default one by itself.
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(ReportSheetTest, ACancelledPanelOrAnUnwritablePlaceWritesNothing) {
    TestModel demo;
    ReportSheet sheet(demo.started());
    present(sheet);
    // An empty name is how a cancelled panel answers.
    sheet.askForFile = [](QWidget*) { return QString(); };
    sheet.savePDF();
    // The parent folder doesn't exist, so the file can't be opened for writing.
    const QString missing = folder.filePath("no such folder/Ostrelle report.pdf");
    sheet.askForFile = [&](QWidget*) { return missing; };
    sheet.savePDF();
    // The folder must be empty: no file from either attempt, and the missing folder not created on
    // the way.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    // Asked directly, the writer reports the failure, which savePDF gives the caller no sign of
    // here.
    EXPECT_FALSE(ReportSheet::writePDF(*demo.model, missing));
}

TEST_F(ReportSheetTest, PdfNamesEndInPdf) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The suffix counts in capitals too and is then left as typed. Any other ending is kept and
    // the suffix added after it, so "notes.txt" isn't renamed to "notes.pdf".
    for (const auto& c :
         {Case{"/r/Ostrelle report.pdf", "/r/Ostrelle report.pdf"}, Case{"/r/A.PDF", "/r/A.PDF"},
          Case{"/r/notes", "/r/notes.pdf"}, Case{"/r/notes.txt", "/r/notes.txt.pdf"}})
        EXPECT_EQ(ReportSheet::pdfPath(c.chosen), c.written) << c.chosen;
}

TEST_F(ReportSheetTest, TheSavePanelStartsAtTheReportsNameInTheHomeFolderAndOffersPdfOnly) {
    // Started from another folder, as a program started from a terminal or a launcher may be.
    QTemporaryDir elsewhere;
    // The current folder belongs to the whole process, so it is remembered and put back after the
    // panel has closed.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    QStringList files, filters;
    // This folder is the panel's, and hides the fixture's temporary folder inside this test.
    QString suffix, folder, title;
    // Arranged before the panel is opened, because the call that opens it doesn't return until the
    // panel is closed. Everything is read while the panel is still there.
    whenShown<QFileDialog>([&](QFileDialog* panel) {
        files = panel->selectedFiles();
        filters = panel->nameFilters();
        suffix = panel->defaultSuffix();
        folder = panel->directory().absolutePath();
        title = panel->windowTitle();
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        // Lets the waiting call return, with the empty name a cancelled panel gives.
        panel->reject();
    });
    EXPECT_EQ(ReportSheet::runSavePanel(nullptr), QString());
    // Put back before the checks and before the temporary folder is removed, so the process isn't
    // left in a folder that is gone.
    QDir::setCurrent(before);
    EXPECT_EQ(folder, QDir(QDir::homePath()).absolutePath());
    EXPECT_EQ(files, QStringList{QDir(QDir::homePath()).absoluteFilePath("Ostrelle report.pdf")});
    EXPECT_EQ(filters, QStringList{"PDF document (*.pdf)"});
    EXPECT_EQ(suffix, "pdf");
    EXPECT_EQ(title, "Save as PDF");
}

// A read that finishes while the sheet is open changes the list; the previews follow it.
TEST_F(ReportSheetTest, PreviewsFollowAReadThatFinishesWhileTheSheetIsOpen) {
    Mac mac;
    app(mac.tree, "/Applications/Native.app", armProgram());
    AppModel& m = mac.started();
    ReportSheet sheet(m);
    present(sheet);
    // The starting point is the single empty page, so the later range can't have been there from
    // the beginning.
    ASSERT_EQ(sheet.pages(), (std::vector<ReportRange>{{0, 0}}));
    intelApps(mac.tree, 3);
    m.read(true);
    ASSERT_TRUE(waitUntil([&] { return !m.reading() && m.needing().size() == 3; }, 20000));
    // There is no further wait: once the model shows the new list, the sheet has to show it too.
    // Three entries fit on one page, so the empty range becomes {0, 3}.
    EXPECT_EQ(sheet.pages(), (std::vector<ReportRange>{{0, 3}}));
}

}  // namespace
}  // namespace ostrelle
