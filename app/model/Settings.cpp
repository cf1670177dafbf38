// The settings store: one shared store per file, read once, written at every change under a folder lock.
#include "app/model/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <map>
#include <mutex>

#include "app/model/SettingsFile.h"

namespace ostrelle {

namespace {

void warn(const QString& line) {
    const QByteArray bytes = ("Ostrelle: " + line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// An exclusive lock on the file's folder for the life of the object, so that two processes never write the
// file at the same time. Nothing is left behind in the folder.
class FolderLock {
  public:
    explicit FolderLock(const QString& folder) {
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// A value in the form the file gives it back, so that it reads the same before and after a write.
QVariant asStored(const QVariant& value) {
    bool whole = false;
    auto document = settingsFile::json(QVariantMap{{"v", value}});
    if (!document) return QVariant();
    auto back = settingsFile::parse(*document, whole);
    return back ? back->value("v") : QVariant();
}

}  // namespace

class Settings::Store {
  public:
    explicit Store(QString path) : path_(std::move(path)) { load(); }
    ~Store() {
        if (!pending_.empty()) write();  // a last try for changes that could not be written
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    QVariant value(const QString& key) {
        std::lock_guard lock(mutex_);
        return values_.value(key);
    }

    QStringList keys() {
        std::lock_guard lock(mutex_);
        return values_.keys();
    }

    void change(const QString& key, std::optional<QVariant> value, bool writeNow = true) {
        std::lock_guard lock(mutex_);
        if (value) {
            *value = asStored(*value);
            values_.insert(key, *value);
        } else {
            values_.remove(key);
        }
        pending_[key] = std::move(value);
        if (writeNow) write();
    }

    bool sync() {
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) return write();
        const settingsFile::Read read = settingsFile::read(path_);
        if (read.state == settingsFile::State::whole || read.state == settingsFile::State::partial)
            values_ = read.values;
        return true;
    }

    const QString& path() const { return path_; }

  private:
    void load() {
        const settingsFile::Read read = settingsFile::read(path_);
        values_ = read.values;
        if (read.state == settingsFile::State::notRegular)
            warn(path_ + " is not a regular file; the default settings are used.");
    }

    // Reads the file again, applies every change not yet written and replaces the file. Called with the
    // mutex held.
    bool write() {
        const QFileInfo info(path_);
        if (!QDir().mkpath(info.absolutePath())) return failed("its folder cannot be made");
        FolderLock lock(info.absolutePath());
        settingsFile::Read read = settingsFile::read(path_);
        if (read.state != settingsFile::State::absent && read.state != settingsFile::State::whole) {
            // What could not be read is kept where nothing will overwrite it.
            auto aside = settingsFile::moveAside(path_);
            if (!aside) return failed("it could not be read in full and cannot be moved aside");
            warn(path_ + " could not be read in full; it is kept as " + *aside + ".");
        }
        QVariantMap merged = read.values;
        for (const auto& [key, value] : pending_) {
            if (value) {
                merged.insert(key, *value);
            } else {
                merged.remove(key);
            }
        }
        auto document = settingsFile::json(merged);
        if (!document) return failed("a value cannot be written as JSON");
        std::string error;
        if (!settingsFile::write(path_, *document, error)) return failed(QString::fromStdString(error));
        values_ = std::move(merged);
        pending_.clear();
        failedBefore_ = false;
        return true;
    }

    bool failed(const QString& why) {
        if (!failedBefore_) warn("the settings cannot be written to " + path_ + ": " + why + ".");
        failedBefore_ = true;
        return false;
    }

    std::mutex mutex_;
    const QString path_;
    QVariantMap values_;
    std::map<QString, std::optional<QVariant>> pending_;  // changes not written yet; none removes the key
    bool failedBefore_ = false;
};

namespace {

std::mutex storesMutex;
std::map<QString, std::weak_ptr<Settings::Store>>& stores() {
    static std::map<QString, std::weak_ptr<Settings::Store>> all;
    return all;
}

std::shared_ptr<Settings::Store> storeFor(const QString& path) {
    const QString key = QFileInfo(path).absoluteFilePath();
    std::lock_guard lock(storesMutex);
    auto& slot = stores()[key];
    if (auto store = slot.lock()) return store;
    auto store = std::make_shared<Settings::Store>(key);
    slot = store;
    return store;
}

}  // namespace

QString Settings::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Ostrelle/Ostrelle.json";
}

Settings::Settings() : Settings(standardPath()) {}

Settings::Settings(const QString& path) : store_(storeFor(path)) {}

Settings::~Settings() = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

QVariant Settings::value(QAnyStringView key) const {
    return store_->value(key.toString());
}

QStringList Settings::keys() const {
    return store_->keys();
}

std::optional<bool> Settings::flag(QAnyStringView key) const {
    QVariant value = this->value(key);
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<QMap<QString, QString>> Settings::textMap(QAnyStringView key) const {
    QVariant value = this->value(key);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    QMap<QString, QString> texts;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString) return std::nullopt;
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

std::optional<QByteArray> Settings::data(QAnyStringView key) const {
    QVariant value = this->value(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

std::optional<QList<QByteArray>> Settings::dataList(QAnyStringView key) const {
    QVariant value = this->value(key);
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QList<QByteArray> list;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QByteArray) return std::nullopt;
        list.append(item.toByteArray());
    }
    return list;
}

void Settings::setFlag(QAnyStringView key, bool value) {
    store_->change(key.toString(), QVariant(value));
}

void Settings::setTextMap(QAnyStringView key, const QMap<QString, QString>& value, Write write) {
    QVariantMap map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(it.key(), it.value());
    store_->change(key.toString(), QVariant(map), write == Write::now);
}

void Settings::setData(QAnyStringView key, const QByteArray& value, Write write) {
    store_->change(key.toString(), QVariant(value), write == Write::now);
}

void Settings::setDataList(QAnyStringView key, const QList<QByteArray>& value) {
    QVariantList list;
    for (const QByteArray& item : value) list.append(item);
    store_->change(key.toString(), QVariant(list));
}

void Settings::setValue(QAnyStringView key, const QVariant& value) {
    store_->change(key.toString(), value);
}

void Settings::remove(QAnyStringView key) {
    store_->change(key.toString(), std::nullopt);
}

bool Settings::sync() {
    return store_->sync();
}

QString Settings::path() const {
    return store_->path();
}

}  // namespace ostrelle
