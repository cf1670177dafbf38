#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "tests/ui/support/Looks.h"

namespace ostrelle {
namespace {

TEST(Theme, HexTexts) {
    const struct {
        const char* hex;
        QRgb rgb;
    } cases[] = {
        {"#234A30", qRgb(0x23, 0x4A, 0x30)},
        {"#fbfbfa", qRgb(0xFB, 0xFB, 0xFA)},
        {"x8CC79E", qRgb(0x8C, 0xC7, 0x9E)},  // the first character is dropped, whatever it is
        {"#", qRgb(0, 0, 0)},
        {"", qRgb(0, 0, 0)},
        {"#23G430", qRgb(0, 0, 0)},
        {"#FF234A30", qRgb(0x23, 0x4A, 0x30)},  // bits above 23 ignored
        {"#1FF234A30", qRgb(0, 0, 0)},          // more than 32 bits
        {"#2", qRgb(0, 0, 2)},
    };
    for (const auto& c : cases) {
        const QColor color = colorFromHex(QString::fromLatin1(c.hex));
        EXPECT_EQ(color.rgba(), c.rgb) << c.hex;
        EXPECT_EQ(color.alpha(), 255) << c.hex;
    }
}

// Each of the four looks takes its own value: the high-contrast ones from the pair, or the plain value of
// the same darkness when the colour has none.
TEST(Theme, AColourTakesTheValueOfItsLookAndItsHighContrastPairWhereItHasOne) {
    const DynamicColor paired = Theme::dynamic("#000001", "#000002", HighContrastPair{"#000003", "#000004"});
    const DynamicColor plain = Theme::dynamic("#000001", "#000002");
    const struct {
        const DynamicColor& color;
        Look look;
        int blue;
    } cases[] = {
        {paired, {false, false}, 1}, {paired, {true, false}, 2}, {paired, {false, true}, 3},
        {paired, {true, true}, 4},   {plain, {false, false}, 1}, {plain, {true, false}, 2},
        {plain, {false, true}, 1},   {plain, {true, true}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.color.resolve(c.look).rgba(), qRgb(0, 0, c.blue))
            << "dark " << c.look.dark << ", high contrast " << c.look.highContrast << ", paired "
            << (&c.color == &paired);
}

TEST(Theme, DisplayFacesComeFromTheRegisteredFilesElseTheSystemFontSemibold) {
    const QFont missing = Theme::face("No Such Face", 28, 600);
    EXPECT_EQ(missing.family(), QGuiApplication::font().family());
    EXPECT_EQ(missing.weight(), QFont::DemiBold);

    // A folder without "Fonts" registers the files at its top.
    QTemporaryDir resources;
    ASSERT_TRUE(QFile::copy(":/Fonts/Caveat-SemiBold.woff2", resources.filePath("Caveat-SemiBold.woff2")));
    Theme::registerFonts(resources.path());
    const auto caveat = Theme::registeredFamily("Caveat");
    ASSERT_TRUE(caveat);
    EXPECT_EQ(QFontInfo(Theme::face("Caveat", 24, 600)).family(), *caveat);

    Theme::registerFonts();
    const auto geologica = Theme::registeredFamily("Geologica");
    ASSERT_TRUE(geologica);
    EXPECT_TRUE(geologica->startsWith("Geologica"));
    const QFont answer = Theme::answer();
    EXPECT_EQ(QFontInfo(answer).family(), *geologica);
    EXPECT_EQ(answer.weight(), 600);
    // 28 pixels on the screen, whatever its dots per inch.
    EXPECT_NEAR(QFontInfo(answer).pixelSize(), 28, 1);
}

QRgb colourAt(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixel(point);
}

TEST(PaddedButton, LooksAndOpacity) {
    EXPECT_EQ(PaddedButton::opacity(false, false), 0.45);
    EXPECT_EQ(PaddedButton::opacity(false, true), 0.45);
    EXPECT_EQ(PaddedButton::opacity(true, true), 0.75);
    EXPECT_EQ(PaddedButton::opacity(true, false), 1.0);

    // The day look on the day palette, whatever an earlier test left: a faded button shows the window
    // through.
    test::InLook day(false);
    PaddedButton prominent("Read Again", true);
    prominent.resize(prominent.sizeHint());
    EXPECT_GE(prominent.height(), 30);
    EXPECT_EQ(prominent.width(), prominent.sizeHint().width());
    const QPoint inside(4, prominent.height() / 2);  // in the fill, left of the text
    EXPECT_EQ(colourAt(prominent, inside), Theme::forest().rgb());

    // The same button draws with the night value once the appearance changes.
    Appearance::current().setLook({true, false});
    EXPECT_EQ(colourAt(prominent, inside), Theme::forest.resolve({true, false}).rgb());
    Appearance::current().setLook({false, false});

    PaddedButton plain("Cancel", false);
    plain.resize(plain.sizeHint());
    EXPECT_EQ(colourAt(plain, {plain.width() / 2, 0}),
              Theme::hairline().rgb());  // the border, inside the edge
    EXPECT_EQ(colourAt(plain, {4, plain.height() / 2}), Theme::card().rgb());

    // Disabled: drawn at 0.45 over the window and deaf to clicks.
    prominent.setEnabled(false);
    QSignalSpy clicked(&prominent, &QAbstractButton::clicked);
    prominent.show();
    QTest::mouseClick(&prominent, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    const QColor faded = QColor::fromRgb(colourAt(prominent, inside));
    EXPECT_GT(faded.lightness(), Theme::forest().lightness());
}

TEST(Card, FillsAndEdgesItsRoundedRectangle) {
    Appearance::current().setLook({false, false});
    Card card(16);
    EXPECT_EQ(card.content()->contentsMargins(), QMargins(16, 16, 16, 16));
    card.resize(200, 100);
    EXPECT_EQ(colourAt(card, {100, 50}), Theme::card().rgb());
    const QColor edge = QColor::fromRgb(colourAt(card, {100, 0}));
    EXPECT_NE(edge.rgb(), Theme::card().rgb());              // a half-pixel hairline, blended
    EXPECT_NE(colourAt(card, {1, 1}), Theme::card().rgb());  // outside the rounded corner
}

}  // namespace
}  // namespace ostrelle
