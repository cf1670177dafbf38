// Contrast in every look: small text at 4.5:1 or more against what it is drawn on, large text and the edges
// of the program's own windows at 3:1 or more. The ratios are worked out from the colours the views really
// paint and the theme really gives, not from a list of expected values.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/look/Question.h"
#include "app/ui/look/Theme.h"
#include "app/ui/shell/MenuBar.h"
#include "app/ui/shell/Sidebar.h"
#include "support/Contrast.h"
#include "support/Looks.h"
#include "support/TestModel.h"

namespace ostrelle {
namespace {

using namespace test;

struct NamedLook {
    const char* name;
    Look look;
};
const NamedLook kLooks[] = {
    {"day", {false, false}},
    {"night", {true, false}},
    {"high-contrast day", {false, true}},
    {"high-contrast night", {true, true}},
};

// Large text (24 pixels, or 18.66 in bold) needs 3:1; any other text 4.5:1.
double least(const Painted& text) {
    return text.pixelSize >= 24 || (text.bold && text.pixelSize >= 18.66) ? 3.0 : 4.5;
}

// Every text a widget paints, against the fills under it on `ground`.
void expectTextsRead(QWidget& widget, const QColor& ground, const char* look) {
    const std::vector<Painted> painted = paintedOf(widget);
    int texts = 0;
    for (std::size_t i = 0; i < painted.size(); ++i) {
        const Painted& text = painted[i];
        if (text.kind != Painted::Kind::text) continue;
        ++texts;
        const QColor under = colourUnder(painted, i, text.bounds, ground);
        const double ratio = contrast(over(text.color, under, text.opacity), under);
        EXPECT_GE(ratio, least(text))
            << look << ": \"" << text.text.toStdString() << "\" in " << text.color.name().toStdString()
            << " on " << under.name().toStdString();
    }
    EXPECT_GT(texts, 0) << "the widget paints text";
}

// The outline a window draws around itself: the stroke as large as the window.
std::optional<QColor> outline(QWidget& window) {
    for (const Painted& shape : paintedOf(window))
        if (shape.kind == Painted::Kind::stroke && shape.bounds.width() >= window.width() - 2 &&
            shape.bounds.height() >= window.height() - 2)
            return over(shape.color, Theme::card.resolve(Appearance::current().look()), shape.opacity);
    return std::nullopt;
}

TEST(Contrast, TheSidebarsTitlesCountsAndHeadingsReadOnItAndOnTheSelection) {
    TestModel demo;
    AppModel& model = demo.started();
    model.setSection(Pane::allApps);  // a selected row with a count
    for (const NamedLook& look : kLooks) {
        const LookScope scope(look.look, true);
        Sidebar sidebar(model);
        sidebar.resize(220, 600);
        sidebar.show();
        QApplication::processEvents();
        expectTextsRead(sidebar, Theme::sidebar.resolve(look.look), look.name);
    }
}

TEST(Contrast, TheEdgesOfTheProgramsOwnWindowsShowAgainstTheirCardAndTheGround) {
    TestModel demo;
    AppModel& model = demo.started();
    for (const NamedLook& look : kLooks) {
        SCOPED_TRACE(look.name);
        const LookScope scope(look.look, true);
        const QColor card = Theme::card.resolve(look.look), ground = Theme::ground.resolve(look.look);

        Question question(QStringLiteral("Move Quill to the Trash?"),
                          QStringLiteral("It stops at macOS 28."));
        question.addChoice(QStringLiteral("Cancel"), Question::Kind::cancel);
        question.addChoice(QStringLiteral("Move to Trash"), Question::Kind::destructive);
        question.show();

        MenuBarPanel panel(model);
        panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        panel.resize(panel.sizeHint());
        panel.show();
        QApplication::processEvents();

        for (QWidget* window : {static_cast<QWidget*>(&question), static_cast<QWidget*>(&panel)}) {
            SCOPED_TRACE(window->metaObject()->className());
            const auto edge = outline(*window);
            ASSERT_TRUE(edge) << "the window draws its edge";
            EXPECT_GE(contrast(*edge, card), 3.0) << edge->name().toStdString() << " on the card";
            EXPECT_GE(contrast(*edge, ground), 3.0) << edge->name().toStdString() << " on the ground";
        }
        expectTextsRead(question, card, look.name);
    }
}

// The theme's colours for small text on the surfaces the views put them on.
TEST(Contrast, TheThemesTextColoursReadOnTheirSurfaces) {
    struct Pair {
        const char* what;
        const DynamicColor& text;
        const DynamicColor& surface;
    };
    const Pair pairs[] = {
        {"text on the ground", Theme::text, Theme::ground},
        {"text on a card", Theme::text, Theme::card},
        {"text on the sidebar", Theme::text, Theme::sidebar},
        {"text on a selection", Theme::text, Theme::quietMark},
        {"secondary text on the ground", Theme::text2, Theme::ground},
        {"secondary text on a card", Theme::text2, Theme::card},
        {"subdued text on the ground", Theme::text3, Theme::ground},
        {"subdued text on a card", Theme::text3, Theme::card},
        {"the sidebar's labels on it", Theme::sideLabel, Theme::sidebar},
        {"the accent on the ground", Theme::forest, Theme::ground},
        {"the accent on a card", Theme::forest, Theme::card},
        {"what needs you on the ground", Theme::saffron, Theme::ground},
        {"what needs you on a card", Theme::saffron, Theme::card},
        {"text on the accent", Theme::onForest, Theme::forest},
    };
    for (const NamedLook& look : kLooks)
        for (const Pair& pair : pairs)
            EXPECT_GE(contrast(pair.text.resolve(look.look), pair.surface.resolve(look.look)), 4.5)
                << look.name << ": " << pair.what;
}

}  // namespace
}  // namespace ostrelle
