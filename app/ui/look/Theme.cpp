#include "app/ui/look/Theme.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QPaintDevice>
#include <QScreen>
#include <map>

namespace ostrelle {

QColor colorFromHex(QStringView hex) {
    const QStringView digits = hex.isEmpty() ? hex : hex.mid(1);
    quint64 value = 0;
    bool ok = !digits.isEmpty();
    for (const QChar c : digits) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0) {
            ok = false;
            break;
        }
        value = value * 16 + static_cast<quint64>(digit);
        if (value > 0xFFFFFFFFull) {
            ok = false;
            break;
        }
    }
    if (!ok) value = 0;
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

QColor DynamicColor::resolve(Look look) const {
    const char* hex = day_;
    if (look.highContrast && look.dark)
        hex = highContrast_ ? highContrast_->night : night_;
    else if (look.highContrast)
        hex = highContrast_ ? highContrast_->day : day_;
    else if (look.dark)
        hex = night_;
    return colorFromHex(QString::fromLatin1(hex));
}

namespace Theme {

namespace {

QMutex registryLock;
std::map<QString, QString>& registry() {  // face ("Geologica") -> installed family
    static std::map<QString, QString> families;
    return families;
}

double dpiOf(const QPaintDevice* device) {
    if (device != nullptr) return device->logicalDpiY();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96.0;
}

// The face a family belongs to: static instances are installed under names such as "Geologica Thin Roman".
QString faceOf(const QString& family) {
    for (const char* face : {"Geologica", "Bricolage Grotesque", "Caveat"})
        if (family == QLatin1String(face) || family.startsWith(QLatin1String(face) + ' ')) return face;
    return family;
}

}  // namespace

QFont sized(QFont font, double size, const QPaintDevice* device) {
    font.setPointSizeF(size * 72.0 / dpiOf(device));
    return font;
}

namespace {
double scaleOfText = 1.0;
}

void setTextScale(double scale) {
    scaleOfText = scale > 0 ? scale : 1.0;
}

double textScale() {
    return scaleOfText;
}

QFont system(double size, QFont::Weight weight, const QPaintDevice* device) {
    QFont font = QGuiApplication::font();
    font.setWeight(weight);
    font.setItalic(false);
    return sized(font, size * scaleOfText, device);
}

QFont monospaced(double size, QFont::Weight weight, const QPaintDevice* device) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(weight);
    return sized(font, size * scaleOfText, device);
}

QFont geologica(double size, int weight, const QPaintDevice* device) {
    return face(QStringLiteral("Geologica"), size, weight, device);
}

QFont face(const QString& name, double size, int weight, const QPaintDevice* device) {
    if (auto family = registeredFamily(name)) {
        QFont font(*family);
        font.setWeight(static_cast<QFont::Weight>(weight));
        if (QFontInfo(font).family() == *family) return sized(font, size, device);
    }
    return system(size, QFont::DemiBold, device);
}

QFont answer() {
    return geologica(28, 600);
}
QFont screenTitle() {
    return geologica(24, 600);
}
QFont sheetTitle() {
    return geologica(22, 600);
}
QFont mono() {
    return monospaced(11);
}

QPalette palette(Look look) {
    const QColor ground = Theme::ground.resolve(look), card = Theme::card.resolve(look),
                 text = Theme::text.resolve(look);
    const QColor text2 = Theme::text2.resolve(look), accent = Theme::forest.resolve(look);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, ground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, card);
        p.setColor(group, QPalette::AlternateBase, Theme::sidebar.resolve(look));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, text2);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, Theme::onForest.resolve(look));
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::Mid, Theme::hairline.resolve(look));
        p.setColor(group, QPalette::Light, card);
        p.setColor(group, QPalette::Dark, Theme::line28.resolve(look));
        p.setColor(group, QPalette::BrightText, text);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, text2);
    p.setColor(QPalette::Disabled, QPalette::Text, text2);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, text2);
    p.setColor(QPalette::Disabled, QPalette::Window, ground);
    p.setColor(QPalette::Disabled, QPalette::Base, card);
    p.setColor(QPalette::Disabled, QPalette::Button, card);
    return p;
}

void registerFonts(const QString& resources) {
    const QStringList filters{"*.ttf", "*.otf", "*.woff2"};
    QDir folder(resources + "/Fonts");
    QStringList files = folder.exists() ? folder.entryList(filters, QDir::Files, QDir::Name) : QStringList();
    if (files.isEmpty()) {
        folder = QDir(resources);
        files = folder.entryList(filters, QDir::Files, QDir::Name);
    }
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) continue;  // a file that does not load is left out
        QMutexLocker lock(&registryLock);
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            registry().emplace(faceOf(family), family);
    }
}

std::optional<QString> registeredFamily(const QString& face) {
    QMutexLocker lock(&registryLock);
    const auto found = registry().find(face);
    if (found == registry().end()) return std::nullopt;
    return found->second;
}

}  // namespace Theme

}  // namespace ostrelle
