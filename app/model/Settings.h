// The program's settings and remembered choices: one JSON file, $XDG_CONFIG_HOME/Ostrelle/Ostrelle.json
// (~/.config when the variable is unset), read and written through QSettings with a format of our own that
// keeps each value's type.
//
// The file is one JSON object from key to value:
//   bool                        true / false
//   integers                    JSON integers (read back as qlonglong, or qulonglong above its range)
//   double, float               JSON numbers with a fraction or exponent ("3.0"), read back as double;
//                               a value that is not finite is written as null
//   QString                     JSON string
//   QStringList, QVariantList,  JSON array (read back as a QVariantList)
//   QByteArrayList
//   QVariantMap, QVariantHash   JSON object (read back as a QVariantMap)
//   QByteArray                  {"$data": "<base64>"}
//   invalid QVariant            null (read back as an invalid QVariant)
//   anything else               its text when QVariant converts it to one, else null
// Object keys that begin with "$" are reserved for such tags: a key of a stored map that begins with "$" is
// written with one more "$" in front and loses it again when read, so {"$data": ...} is never a map.
//
// A file that is not a JSON object of this form, or nests values deeper than 64 levels, reads as empty (and
// is replaced at the next write). QSettings writes the file atomically (a temporary file, synced, then
// renamed). QSettings objects on one file in one process share their values.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace ostrelle {

// The keys of the stored settings and choices.
namespace SettingsKey {
inline constexpr char watching[] = "watching";
inline constexpr char menuBar[] = "menuBar";
inline constexpr char openAtLogin[] = "openAtLogin";
inline constexpr char updateList[] = "updateList";
inline constexpr char includeApple[] = "includeApple";
inline constexpr char welcomed[] = "welcomed";
inline constexpr char settled[] = "settled";    // map of entry id to settle value
inline constexpr char lastRead[] = "lastRead";  // data: the JSON of the memory of the last read
inline constexpr char grants[] = "grants";      // list of data
inline constexpr char applicationsGrant[] = "applicationsGrant";  // data
inline constexpr char ratingMoment[] = "ratingMoment";            // data: the JSON of the rating moment
}  // namespace SettingsKey

class Settings {
  public:
    // The program's own file.
    Settings();
    // Another file in the same format.
    explicit Settings(const QString& path);
    ~Settings();
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    static QString standardPath();
    // The JSON format, registered with QSettings on first use.
    static QSettings::Format format();

    // Each getter gives none when the key is absent or holds a value of another type.
    std::optional<bool> flag(QAnyStringView key) const;
    // None also when one of the map's values is not a text.
    std::optional<QMap<QString, QString>> textMap(QAnyStringView key) const;
    std::optional<QByteArray> data(QAnyStringView key) const;
    // None also when one of the list's items is not data.
    std::optional<QList<QByteArray>> dataList(QAnyStringView key) const;

    void setFlag(QAnyStringView key, bool value);
    void setTextMap(QAnyStringView key, const QMap<QString, QString>& value);
    void setData(QAnyStringView key, const QByteArray& value);
    void setDataList(QAnyStringView key, const QList<QByteArray>& value);
    void remove(QAnyStringView key);

    // Writes pending changes now; they are also written later by the event loop and on destruction.
    void sync();
    QString path() const;

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace ostrelle
