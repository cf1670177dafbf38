// The program's settings and remembered choices: one JSON file, $XDG_CONFIG_HOME/Ostrelle/Ostrelle.json
// (~/.config when the variable is unset), kept by a store of our own that keeps each value's type.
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
// Reading is tolerant and never blocks: only a regular file is opened (a FIFO, a device or a folder at the
// path gives the defaults at once and one line on standard error), and the file is read value by value. A
// value that cannot be read (an unknown "$" tag, a number out of range, a lone surrogate or bytes that are
// not UTF-8, nesting deeper than 64 levels, a file cut short) is dropped alone, with every member of a map
// or item of a list that could be read kept.
//
// Every change is written at once: under a lock on the folder the file is read again (so changes that
// another process made are kept, in maps member by member), this store's changes are applied, and the whole
// is written compactly and atomically (a temporary file in the same folder, flushed to disk, renamed over the
// path), never larger than the reader takes. A link at the path is replaced, never written through. A file
// that could not be read in full is first moved aside to "<name>.unreadable" (or "-2", "-3", ... when that is
// taken), so what it held is never overwritten; one that cannot be read for a passing cause (no descriptors
// left) is left alone. A change that cannot be written stays in memory, `problem()` says why, and it is
// written with the next change or `sync()`. A caller on the main thread may keep a change for a `sync()` on
// another thread, so that the disk's wait does not freeze it; the store is safe to use from several threads,
// holds no Qt value itself, and a change never waits for a write running on another thread. Temporary files
// left by a writer that was killed are removed when the store is opened.
//
// Settings objects on one path in one process share one store.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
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
inline constexpr char macDisk[] = "macDisk";  // map: "root" and "home" of the Mac disk picked among several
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

    // Each getter gives none when the key is absent or holds a value of another type.
    std::optional<bool> flag(QAnyStringView key) const;
    // None also when one of the map's values is not a text.
    std::optional<QMap<QString, QString>> textMap(QAnyStringView key) const;
    std::optional<QByteArray> data(QAnyStringView key) const;
    // None also when one of the list's items is not data.
    std::optional<QList<QByteArray>> dataList(QAnyStringView key) const;
    // The value as read back from the file; an invalid QVariant when absent.
    QVariant value(QAnyStringView key) const;
    QStringList keys() const;

    // Whether a change is written to the file at once, or kept for the next `sync()` (or change written at
    // once), which may run on another thread. Either way every reader in the process sees it at once.
    enum class Write { now, atSync };

    void setFlag(QAnyStringView key, bool value, Write write = Write::now);
    void setTextMap(QAnyStringView key, const QMap<QString, QString>& value, Write write = Write::now);
    void setData(QAnyStringView key, const QByteArray& value, Write write = Write::now);

    // A value already in the file's form, made on any thread: a large value is converted where it is made
    // (a read's memory, on the worker), and the change that keeps it only moves it in.
    class Prepared {
      public:
        ~Prepared();
        Prepared(Prepared&&) noexcept;
        Prepared& operator=(Prepared&&) noexcept;
        // Data, as `setData` keeps it.
        static Prepared data(const QByteArray& value);

      private:
        friend class Settings;
        Prepared();
        struct Form;
        std::unique_ptr<Form> form_;
    };
    // Keeps a prepared value as the setter it was prepared for would; one moved from changes nothing.
    void setPrepared(QAnyStringView key, Prepared value, Write write = Write::now);
    void setDataList(QAnyStringView key, const QList<QByteArray>& value, Write write = Write::now);
    // Any value of the table above; it reads back in the file's form.
    void setValue(QAnyStringView key, const QVariant& value);
    void remove(QAnyStringView key);

    // Writes changes that could not be written yet, or else reads the file again for changes made by
    // another process. True when nothing is left unwritten.
    bool sync();
    // Why changes could not be written the last time, in a few words; empty when the last write worked. The
    // changes are kept and written by the next change or `sync()`.
    QString problem() const;
    QString path() const;

    class Store;

  private:
    std::shared_ptr<Store> store_;
};

}  // namespace ostrelle
