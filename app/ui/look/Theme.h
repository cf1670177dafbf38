// The shared look: the named colours (each with a day and a night value, some with a high-contrast pair,
// chosen again every time they are drawn), the display and monospaced fonts, and font registration.
// Sizes are device-independent pixels: a size of 13 is 13 pixels on screen and 13 points on a 72-dpi page.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringView>
#include <optional>

#include "app/ui/look/Appearance.h"

class QPaintDevice;

namespace ostrelle {

// A colour from a hex text "#RRGGBB": the first character is dropped whatever it is, the rest read as an
// unsigned 32-bit hex number (0 when empty, not hex or too large), and bits 0-23 give red, green and blue.
QColor colorFromHex(QStringView hex);

struct HighContrastPair {
    const char* day;
    const char* night;
};

class DynamicColor {
  public:
    constexpr DynamicColor(const char* day, const char* night, std::optional<HighContrastPair> highContrast)
        : day_(day), night_(night), highContrast_(highContrast) {}

    // The value for a look: high-contrast night, high-contrast day, night, then day.
    QColor resolve(Look look) const;
    // The value in the process's current appearance.
    QColor operator()() const { return resolve(Appearance::current().look()); }

  private:
    const char* day_;
    const char* night_;
    std::optional<HighContrastPair> highContrast_;
};

namespace Theme {

constexpr DynamicColor dynamic(const char* day, const char* night,
                               std::optional<HighContrastPair> highContrast = std::nullopt) {
    return DynamicColor(day, night, highContrast);
}

inline constexpr DynamicColor forest = dynamic("#234A30", "#8CC79E");
inline constexpr DynamicColor saffron = dynamic("#9A6300", "#E9B44C");
inline constexpr DynamicColor onForest = dynamic("#FFFFFF", "#0F1A12");
inline constexpr DynamicColor ground = dynamic("#FBFBFA", "#1E1E20");
inline constexpr DynamicColor sidebar = dynamic("#EDEDF0", "#262628");
inline constexpr DynamicColor card = dynamic("#FFFFFF", "#262629");
inline constexpr DynamicColor text = dynamic("#1D1D1F", "#F2F2F4");
inline constexpr DynamicColor text2 = dynamic("#6E6E73", "#A1A1A6", HighContrastPair{"#48484D", "#C7C7CC"});
inline constexpr DynamicColor sideLabel =
    dynamic("#636366", "#A1A1A6", HighContrastPair{"#48484D", "#C7C7CC"});
inline constexpr DynamicColor text3 = dynamic("#48484D", "#C7C7CC");
inline constexpr DynamicColor hairline =
    dynamic("#E3E3E8", "#38383B", HighContrastPair{"#C7C7CC", "#48484C"});
inline constexpr DynamicColor quietMark =
    dynamic("#D8D8DC", "#4A4A4E", HighContrastPair{"#AEAEB2", "#636366"});
inline constexpr DynamicColor line28 = dynamic("#86868B", "#76767B", HighContrastPair{"#636366", "#AEAEB2"});
// The edge of a window the program draws itself (a question, the menu-bar panel): at least 3:1 against the
// card inside it and the ground around it, in every look, where a hairline would vanish.
inline constexpr DynamicColor edge = dynamic("#86868B", "#76767B", HighContrastPair{"#636366", "#AEAEB2"});

// A font at `size` pixels for `device` (the screen when none): a 72-dpi page gets `size` points.
QFont sized(QFont font, double size, const QPaintDevice* device = nullptr);
// How much larger than the sizes the views give the desktop's fonts are drawn: 1 unless set. Every layout
// measures its text, so a larger setting (the font test draws at 1.25) must still fit.
void setTextScale(double scale);
double textScale();
// The system font at a size and weight (times the text scale).
QFont system(double size, QFont::Weight weight = QFont::Normal, const QPaintDevice* device = nullptr);
// The system font in its monospaced design (times the text scale).
QFont monospaced(double size, QFont::Weight weight = QFont::Normal, const QPaintDevice* device = nullptr);

// A registered display face (by the name of its face, such as "Bricolage Grotesque") at a size and weight;
// the system font, semibold, when the face is not registered.
QFont face(const QString& name, double size, int weight, const QPaintDevice* device = nullptr);
QFont geologica(double size, int weight, const QPaintDevice* device = nullptr);
QFont answer();
QFont screenTitle();
QFont sheetTitle();
QFont mono();

// A palette of the named colours for the stock widgets (forms, fields, menus) in a look.
QPalette palette(Look look);

// Registers the font files among the program's resources (":/Fonts", else the top of the resources).
void registerFonts(const QString& resources = QStringLiteral(":/"));
// The family under which a registered file of the named face was installed, none when no such file was.
std::optional<QString> registeredFamily(const QString& face);

}  // namespace Theme

}  // namespace ostrelle
