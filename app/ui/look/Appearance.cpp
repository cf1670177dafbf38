/*
 * Works out whether the program looks dark, uses high contrast and reduces motion, and keeps the
 * result in one object for the whole process. refresh asks the sources for each setting in order,
 * environment variable first and desktop portal later, and takes the first that answers. setLook
 * then signals only a real change.
 */
#include "app/ui/look/Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace ostrelle {

namespace {

// Unset or empty means no answer, and the next source is asked. Any other text is an answer:
// "night" gives true, "day" gives false, and both end the search.
std::optional<bool> environmentFlag(const char* name) {
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) return std::nullopt;
    return value == "1" || value == "true" || value == "night";
}

// A value of the desktop's settings portal, none when there is no portal (or no session bus).
std::optional<QVariant> portalSetting(const QString& group, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", "Read");
    call << group << key;
    // Blocks for at most 500 milliseconds; an error or a timeout is not a ReplyMessage and counts
    // as no value.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().first();
    // The portal wraps the value in a variant, sometimes twice.
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

bool paletteIsDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5;
}

}  // namespace

Appearance& Appearance::current() {
    static Appearance* appearance = new Appearance();  // lives as long as the process
    return *appearance;
}

Appearance::Appearance() {
    refresh();
    // The filter needs the application object, so it is installed only if that exists when current
    // is first called.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
}

void Appearance::setForced(std::optional<bool> dark) {
    forced_ = dark;
    refresh();
}

void Appearance::setLook(Look look) {
    if (look == look_) return;
    look_ = look;
    emit changed();
}

void Appearance::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit changed();
}

void Appearance::refresh() {
    Look look;
    if (auto dark = environmentFlag("OSTRELLE_APPEARANCE")) {
        look.dark = *dark;
    } else if (forced_) {
        look.dark = *forced_;
    } else if (auto scheme = portalSetting("org.freedesktop.appearance", "color-scheme")) {
        // Any answer settles it: 0 and 2 both give the light look, and the palette is not asked.
        look.dark = scheme->toUInt() == 1;  // 1 prefers dark, 2 prefers light, 0 no preference
    } else {
        look.dark = paletteIsDark();
    }
    if (auto contrast = environmentFlag("OSTRELLE_HIGH_CONTRAST")) {
        look.highContrast = *contrast;
    } else if (auto contrast = portalSetting("org.gnome.desktop.a11y.interface", "high-contrast")) {
        look.highContrast = contrast->toBool();
    }
    bool reduce = false;
    if (auto flag = environmentFlag("OSTRELLE_REDUCE_MOTION")) {
        reduce = *flag;
    } else if (auto animations = portalSetting("org.gnome.desktop.interface", "enable-animations")) {
        // Inverted, as the desktop stores whether animations are on.
        reduce = !animations->toBool();
    }
    // Stored before setLook, so a slot run by its signal already reads the new value.
    reduceMotion_ = reduce;
    setLook(look);
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of other objects too, hence the test of
    // `watched`. A forced look does not follow the palette.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange &&
        !forced_)
        refresh();
    return QObject::eventFilter(watched, event);
}

}  // namespace ostrelle
