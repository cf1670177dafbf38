// The login item as an XDG autostart desktop entry.
#include "app/model/LoginItem.h"

#include <algorithm>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ostrelle::loginItem {

namespace {

// The characters that oblige an Exec argument to be quoted.
constexpr QStringView kReserved = u" \t\n\"'\\><~|&;$*?#()`";

// One Exec argument: quoted when it holds a reserved character (with ", `, $ and \ escaped inside the
// quotes),
// "%" doubled since it starts a field code, and then escaped as the entry's string values are.
QString execArgument(const QString& arg) {
    QString quoted;
    const bool quote = std::any_of(arg.begin(), arg.end(), [](QChar c) { return kReserved.contains(c); });
    for (QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) quoted += u'\\';
        quoted += c;
        if (c == u'%') quoted += u'%';
    }
    if (quote) quoted = u'"' + quoted + u'"';
    QString value;
    for (QChar c : quoted) {
        if (c == u'\\')
            value += u"\\\\";
        else if (c == u'\n')
            value += u"\\n";
        else if (c == u'\t')
            value += u"\\t";
        else if (c == u'\r')
            value += u"\\r";
        else
            value += c;
    }
    return value;
}

}  // namespace

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/autostart/ostrelle.desktop";
}

QByteArray entryText(const QString& program) {
    QString text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Ostrelle\n"
        "Exec=" +
        execArgument(program) +
        "\n"
        "X-GNOME-Autostart-enabled=true\n";
    return text.toUtf8();
}

bool registerProgram(const QString& program) {
    if (!QDir::isAbsolutePath(program)) return false;
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = entryText(program);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool set(bool on) {
    if (on) return registerProgram(QCoreApplication::applicationFilePath());
    const QString path = entryPath();
    QFileInfo entry(path);
    if (!entry.exists() && !entry.isSymLink()) return true;
    return QFile::remove(path);
}

}  // namespace ostrelle::loginItem
