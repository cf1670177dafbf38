// Every screen of the demo drawn with each desktop font this program meets (DejaVu Sans on a bare desktop,
// Noto Sans, Cantarell), at the views' sizes and with the text 1.25 times larger, in the main window at its
// default and its minimum size: no label may be cut or wrapped inside a word. The text each widget paints is
// measured against the widget, not compared as pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>
#include <cmath>
#include <ostream>
#include <set>

#include "app/model/AppModel.h"
#include "app/ui/look/Theme.h"
#include "app/ui/report/ReportSheet.h"
#include "app/ui/screens/AppleWords.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/screens/WelcomeView.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/MenuBar.h"
#include "app/ui/shell/SettingsView.h"
#include "support/Looks.h"
#include "support/TestModel.h"
#include "support/TextFit.h"

namespace ostrelle {
namespace {

using namespace test;

struct FontCase {
    const char* family;
    double scale;
};

void PrintTo(const FontCase& font, std::ostream* os) {
    *os << font.family << (font.scale == 1.0 ? "" : " at 1.25");
}

std::string caseName(const ::testing::TestParamInfo<FontCase>& info) {
    std::string name;
    for (const char* c = info.param.family; *c != 0; ++c)
        if (*c != ' ') name += *c;
    return name + (info.param.scale == 1.0 ? "" : "Larger");
}

// The desktop's font and the text scale for the life of the guard.
class DesktopFont {
  public:
    DesktopFont(const QString& family, double scale)
        : font_(QApplication::font()), scale_(Theme::textScale()) {
        QFont font(family);
        font.setPointSizeF(10);
        QApplication::setFont(font);
        Theme::setTextScale(scale);
    }
    ~DesktopFont() {
        QApplication::setFont(font_);
        Theme::setTextScale(scale_);
    }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

  private:
    QFont font_;
    double scale_;
};

// The rooms of the program that draw widgets, each fault named by the nearest one among its ancestors, so
// a message says which screen or part to look at.
const std::vector<const char*>& rooms() {
    static const std::vector<const char*> list = {
        "ostrelle::EntryDetail",  "ostrelle::ChecklistView",   "ostrelle::CopiesView",
        "ostrelle::SectionView",  "ostrelle::AppleWordsSheet", "ostrelle::AppleLine",
        "ostrelle::ChangesCard",  "ostrelle::TrashButton",     "ostrelle::LaneTrack",
        "ostrelle::RollView",     "ostrelle::CrossingView",    "ostrelle::AllAppsView",
        "ostrelle::OverviewView", "ostrelle::WelcomeView",     "ostrelle::SettingsView",
        "ostrelle::MenuBarPanel", "ostrelle::ReportSheet",     "ostrelle::Sidebar",
    };
    return list;
}

// The room that draws a widget: its own class or its nearest ancestor's among `rooms()`; the main window's
// toolbar is named apart.
QString roomOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("toolbar")) return QStringLiteral("toolbar");
        for (const char* name : rooms())
            if (w->inherits(name)) return QString::fromLatin1(name).mid(10);
    }
    return QStringLiteral("window");
}

struct Findings {
    std::set<std::string> faults;  // each once, however many screens show it

    void check(QWidget& window, const QString& where) {
        QCoreApplication::processEvents();
        for (const FitFault& fault : textFaults(window))
            faults.insert((where + " [" + roomOf(fault.widget) + " " +
                           fault.widget->metaObject()->className() + "] " + fault.what)
                              .toStdString());
    }
};

// Lets queued layouts and the laziness of lists settle: a list builds what is in view at once, what is around
// it in a pass of its own, and then takes its new height in another.
void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

void checkMainWindow(AppModel& model, QSize size, Findings& findings) {
    const QString at = QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height());
    MainView view(model);
    view.resize(size);
    view.show();
    settle();
    for (Pane pane : {Pane::overview, Pane::allApps, Pane::parts, Pane::printers, Pane::audio, Pane::helpers,
                      Pane::services, Pane::copies, Pane::checklist}) {
        model.setSection(pane);
        settle();
        findings.check(view, at + title(pane));
        // Every entry's detail page, from its own section and, for apps, from All apps.
        if (pane == Pane::overview || pane == Pane::copies || pane == Pane::checklist) continue;
        for (const Entry& entry : model.entries(pane)) {
            model.setFocus(entry.id);
            settle();
            findings.check(view, at + title(pane) + " › " + entry.name);
        }
        model.setFocus(QString());
    }
}

template <typename Window>
void checkWindow(AppModel& model, const QString& name, Findings& findings) {
    Window window(model);
    window.resize(window.sizeHint().expandedTo(window.minimumSizeHint()));
    window.show();
    settle();
    findings.check(window, name);
}

class FontFit : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontFit, NoLabelIsCutOrWrappedInsideAWord) {
    const QString family = QString::fromLatin1(GetParam().family);
    if (!QFontDatabase::families().contains(family))
        GTEST_SKIP() << family.toStdString() << " is not installed (scripts/setup installs it)";
    DesktopFont font(family, GetParam().scale);
    ASSERT_EQ(QFontInfo(Theme::system(13)).family(), family) << "the views draw in the font chosen";
    InLook day(false);
    TestModel demo;
    AppModel& model = demo.started();

    Findings findings;
    for (QSize size : {QSize(1240, 760), QSize(1020, 680)}) checkMainWindow(model, size, findings);
    checkWindow<WelcomeView>(model, QStringLiteral("Welcome"), findings);
    checkWindow<AppleWordsSheet>(model, QStringLiteral("Apple’s own words"), findings);
    checkWindow<ReportSheet>(model, QStringLiteral("Report"), findings);
    checkWindow<SettingsView>(model, QStringLiteral("Settings"), findings);
    checkWindow<MenuBarPanel>(model, QStringLiteral("Menu-bar panel"), findings);

    for (const std::string& line : findings.faults) ADD_FAILURE() << line;
}

// At the default window size the checklist's cards are wide enough for the five segments in every one of
// the fonts at the views' sizes, and show them: the pop-up is for narrower cards and larger text, so this
// runs at the normal text size only.
class ChecklistFontFit : public FontFit {};

TEST_P(ChecklistFontFit, TheChecklistShowsItsSegmentsInTheDefaultWindow) {
    const QString family = QString::fromLatin1(GetParam().family);
    if (!QFontDatabase::families().contains(family))
        GTEST_SKIP() << family.toStdString() << " is not installed (scripts/setup installs it)";
    DesktopFont font(family, GetParam().scale);
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    model.setSection(Pane::checklist);
    settle();

    int shown = 0;
    for (SettlePicker* picker : view.findChildren<SettlePicker*>()) {
        if (!picker->isVisibleTo(&view)) continue;
        ++shown;
        EXPECT_TRUE(picker->segmented()) << "a card " << picker->width() << " wide shows the pop-up";
        int text = 0;
        for (QAbstractButton* segment : picker->segments()) {
            EXPECT_TRUE(segment->isVisibleTo(&view));
            text += static_cast<int>(
                std::ceil(QFontMetricsF(segment->font()).horizontalAdvance(segment->text())));
        }
        EXPECT_GE(picker->segmentsWidth(), text + 2 * 5 * 6)
            << "every segment keeps an inset around its text";
    }
    EXPECT_GT(shown, 0) << "the demo's checklist has cards";
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontFit,
                         ::testing::Values(FontCase{"DejaVu Sans", 1.0}, FontCase{"DejaVu Sans", 1.25},
                                           FontCase{"Noto Sans", 1.0}, FontCase{"Noto Sans", 1.25},
                                           FontCase{"Cantarell", 1.0}, FontCase{"Cantarell", 1.25}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Fonts, ChecklistFontFit,
                         ::testing::Values(FontCase{"DejaVu Sans", 1.0}, FontCase{"Noto Sans", 1.0},
                                           FontCase{"Cantarell", 1.0}),
                         caseName);

}  // namespace
}  // namespace ostrelle
