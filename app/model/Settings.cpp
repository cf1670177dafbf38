// The settings store: one shared store per file, read once, written at every change under a folder lock.
#include "app/model/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/model/SettingsFile.h"

namespace ostrelle {

namespace {

using settingsFile::Json;

void warn(const QString& line) {
    const QByteArray bytes = ("Ostrelle: " + line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// An exclusive lock on the file's folder for the life of the object, so that two processes never write the
// file at the same time. Nothing is left behind in the folder. A holder that keeps it (a stopped process) is
// waited for only up to the given time.
class FolderLock {
  public:
    FolderLock(const QString& folder, std::chrono::milliseconds patience) {
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + patience;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

// The other process's changes to a value, with this store's own on top: in maps, member by member, so that
// two processes that each add to the same map keep both. `base` is the value as this store last read or wrote
// it, `ours` is its value now (none: removed).
void mergeInto(Json& disk, const Json* base, const Json* ours) {
    const bool maps = ours && ours->is_object() && disk.is_object() && !ours->contains("$data") &&
                      !disk.contains("$data") && (!base || (base->is_object() && !base->contains("$data")));
    if (!maps) {
        disk = ours ? *ours : Json();
        return;
    }
    for (auto it = ours->begin(); it != ours->end(); ++it) {
        const Json* was = base && base->contains(it.key()) ? &base->at(it.key()) : nullptr;
        if (was && *was == it.value()) continue;  // not changed here: the disk's stands
        if (disk.contains(it.key())) {
            mergeInto(disk[it.key()], was, &it.value());
        } else {
            disk[it.key()] = it.value();
        }
    }
    if (base)
        for (auto it = base->begin(); it != base->end(); ++it)
            if (!ours->contains(it.key())) disk.erase(it.key());
}

}  // namespace

class Settings::Store {
  public:
    explicit Store(QString path) : path_(std::move(path)) { load(); }
    ~Store() {
        // A last try for changes that could not be written, without a long wait for another process's lock.
        std::lock_guard writing(writing_);
        if (hasPending()) writeRound(false);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Only plain JSON crosses threads; each caller makes its own Qt values from it.
    QVariant value(const QString& key) {
        Json copy;
        {
            std::lock_guard lock(mutex_);
            auto it = values_.find(key.toStdString());
            if (it == values_.end()) return QVariant();
            copy = *it;
        }
        return settingsFile::loaded(copy);
    }

    QStringList keys() {
        std::vector<std::string> names;
        {
            std::lock_guard lock(mutex_);
            for (auto it = values_.begin(); it != values_.end(); ++it) names.push_back(it.key());
        }
        QStringList list;
        for (const std::string& name : names) list.append(QString::fromStdString(name));
        return list;
    }

    // Never waits for a write on another thread: a change made meanwhile is written by that write's next
    // round.
    void change(const QString& key, std::optional<QVariant> value, bool writeNow = true) {
        std::optional<Json> json;
        if (value) json = settingsFile::stored(*value);
        changeStored(key, std::move(json), writeNow);
    }

    // The same with the value in the file's form already (none: removed).
    void changeStored(const QString& key, std::optional<Json> json, bool writeNow = true) {
        const std::string name = key.toStdString();
        Json gone;  // the value replaced, let go of outside the lock
        {
            std::lock_guard lock(mutex_);
            if (json) {
                Json& slot = values_[name];
                gone = std::exchange(slot, std::move(*json));
            } else if (auto it = values_.find(name); it != values_.end()) {
                gone = std::move(*it);
                values_.erase(it);
            }
            pending_[name] = ++changes_;
        }
        if (writeNow) write(false);
    }

    bool sync() {
        if (hasPending()) return write(true);
        std::lock_guard writing(writing_);
        const settingsFile::Read read = settingsFile::read(path_);
        if (read.state != settingsFile::State::whole && read.state != settingsFile::State::partial)
            return !hasPending();
        std::lock_guard lock(mutex_);
        Json values = read.values;
        for (const auto& [key, change] : pending_) {  // made while the file was read
            if (values_.contains(key)) {
                values[key] = values_[key];
            } else {
                values.erase(key);
            }
        }
        base_ = read.values;
        values_ = std::move(values);
        return pending_.empty();
    }

    QString problem() {
        std::lock_guard lock(mutex_);
        return QString::fromStdString(problem_);
    }

    const QString& path() const { return path_; }

  private:
    bool hasPending() {
        std::lock_guard lock(mutex_);
        return !pending_.empty();
    }

    void load() {
        const settingsFile::Read read = settingsFile::read(path_);
        values_ = read.values;
        base_ = read.values;
        if (read.state == settingsFile::State::notRegular)
            warn(path_ + " is not a regular file; the default settings are used.");
        if (read.state == settingsFile::State::failed) {
            // Nothing is known of the file: the next write reads it again and keeps what it holds.
            warn(path_ + " cannot be read now (" + QString::fromStdString(read.error) + ").");
        }
        // Temporary files of writers killed in the middle of a write; a live writer holds the lock.
        const QString folder = QFileInfo(path_).absolutePath();
        if (QFileInfo(folder).isDir()) {
            FolderLock lock(folder, std::chrono::milliseconds(0));
            if (lock.held()) settingsFile::removeTemporaries(path_);
        }
    }

    // Writes every change not written yet, in rounds until none is left or a round fails. `wait`: whether to
    // wait for a write already running on another thread, or leave the changes to it.
    bool write(bool wait) {
        std::unique_lock writing(writing_, std::defer_lock);
        if (wait) {
            writing.lock();
        } else if (!writing.try_lock()) {
            return false;  // the running write takes these changes in its next round
        }
        for (;;) {
            if (!writeRound(wait)) return false;
            if (!hasPending()) return true;
        }
    }

    // Reads the file again, applies the changes made so far and replaces the file. Called with `writing_`
    // held, never `mutex_`: readers and changes go on while the disk works.
    bool writeRound(bool patient) {
        std::map<std::string, std::uint64_t> changes;
        Json ours, base;
        {
            std::lock_guard lock(mutex_);
            changes = pending_;
            ours = values_;
            base = base_;
        }
        const QFileInfo info(path_);
        if (!QDir().mkpath(info.absolutePath())) return failed("its folder cannot be made");
        FolderLock lock(info.absolutePath(), patient ? std::chrono::seconds(10) : std::chrono::seconds(1));
        if (!lock.held()) {
            return failed(lock.error() == EWOULDBLOCK ? std::string("another program keeps its folder locked")
                                                      : std::string(std::strerror(lock.error())));
        }
        settingsFile::Read read = settingsFile::read(path_);
        if (read.state == settingsFile::State::failed)
            return failed("it cannot be read now (" + read.error + ")");  // tried again later, kept as it is
        if (read.state != settingsFile::State::absent && read.state != settingsFile::State::whole) {
            // What could not be read is kept where nothing will overwrite it.
            auto aside = settingsFile::moveAside(path_);
            if (!aside) return failed("it could not be read in full and cannot be moved aside");
            warn(path_ + " could not be read in full; it is kept as " + *aside + ".");
        }
        Json merged = std::move(read.values);
        for (const auto& [key, change] : changes) {
            const Json* was = base.contains(key) ? &base.at(key) : nullptr;
            const Json* now = ours.contains(key) ? &ours.at(key) : nullptr;
            if (!now) {
                merged.erase(key);
            } else if (merged.contains(key)) {
                mergeInto(merged[key], was, now);
            } else {
                merged[key] = *now;
            }
        }
        auto document = settingsFile::json(merged);
        if (!document) return failed("they would be larger than the 64 MB a settings file may hold");
        std::string error;
        if (!settingsFile::write(path_, *document, error)) return failed(error);

        std::lock_guard guard(mutex_);
        for (const auto& [key, change] : changes)
            if (auto it = pending_.find(key); it != pending_.end() && it->second == change)
                pending_.erase(it);
        Json values = merged;
        for (const auto& [key, change] :
             pending_) {  // changed again during the write: kept for the next round
            if (values_.contains(key)) {
                values[key] = values_[key];
            } else {
                values.erase(key);
            }
        }
        base_ = std::move(merged);
        values_ = std::move(values);
        if (!problem_.empty()) warn("the settings are written to " + path_ + " again.");
        problem_.clear();
        return true;
    }

    bool failed(const std::string& why) {
        std::lock_guard lock(mutex_);
        if (problem_.empty())
            warn("the settings cannot be written to " + path_ + ": " + QString::fromStdString(why) + ".");
        problem_ = why;
        return false;
    }

    std::mutex writing_;  // one write at a time; held through the disk's work
    std::mutex mutex_;    // the values; held only for moments
    const QString path_;
    Json values_ = Json::object();                  // what every reader sees, in the file's form
    Json base_ = Json::object();                    // the file as this store last read or wrote it
    std::map<std::string, std::uint64_t> pending_;  // keys changed and not written yet, by change number
    std::uint64_t changes_ = 0;
    std::string problem_;  // why the last write failed; empty after a write that worked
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

void Settings::setFlag(QAnyStringView key, bool value, Write write) {
    store_->change(key.toString(), QVariant(value), write == Write::now);
}

void Settings::setTextMap(QAnyStringView key, const QMap<QString, QString>& value, Write write) {
    QVariantMap map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(it.key(), it.value());
    store_->change(key.toString(), QVariant(map), write == Write::now);
}

void Settings::setData(QAnyStringView key, const QByteArray& value, Write write) {
    store_->change(key.toString(), QVariant(value), write == Write::now);
}

struct Settings::Prepared::Form {
    Json json;
};

Settings::Prepared::Prepared() = default;
Settings::Prepared::~Prepared() = default;
Settings::Prepared::Prepared(Prepared&&) noexcept = default;
Settings::Prepared& Settings::Prepared::operator=(Prepared&&) noexcept = default;

Settings::Prepared Settings::Prepared::data(const QByteArray& value) {
    Prepared prepared;
    prepared.form_ = std::make_unique<Form>(Form{settingsFile::stored(QVariant(value))});
    return prepared;
}

void Settings::setPrepared(QAnyStringView key, Prepared value, Write write) {
    if (!value.form_) return;
    store_->changeStored(key.toString(), std::move(value.form_->json), write == Write::now);
}

void Settings::setDataList(QAnyStringView key, const QList<QByteArray>& value, Write write) {
    QVariantList list;
    for (const QByteArray& item : value) list.append(item);
    store_->change(key.toString(), QVariant(list), write == Write::now);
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

QString Settings::problem() const {
    return store_->problem();
}

QString Settings::path() const {
    return store_->path();
}

}  // namespace ostrelle
