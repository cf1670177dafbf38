// The settings file: reading it value by value, writing it, replacing it atomically, keeping it aside.
#include "app/model/SettingsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace ostrelle::settingsFile {

namespace {

constexpr const char* kDataTag = "$data";
// Deeper values are skipped rather than kept.
constexpr std::size_t kMaxDepth = 64;

// MARK: reading

// nlohmann's parser stops at the first fault. To keep every value around a fault, the reader notes where the
// parser was at each value it gave, and at a fault skips the broken member or item by hand, then lets the
// parser go on with the next one: the rest of the open container is given to it behind a bracket of the
// container's own kind.

// The text from an offset, after an optional opening bracket that stands just before it; it tells how far
// the parser has read.
class Cursor {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Cursor(std::string_view text, char opener, std::size_t from, std::size_t* read)
        : text_(text), opener_(opener), at_(opener ? from - 1 : from), openerAt_(at_), read_(read) {}

    const char& operator*() const { return opener_ && at_ == openerAt_ ? opener_ : text_[at_]; }
    Cursor& operator++() {
        *read_ = ++at_;
        return *this;
    }
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Cursor& other) const { return at_ == other.at_; }

    static Cursor end(std::string_view text, std::size_t* read) { return {text, 0, text.size(), read}; }

  private:
    std::string_view text_;
    char opener_;
    std::size_t at_;
    std::size_t openerAt_;
    std::size_t* read_;
};

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// From the start of a token or a separator, moves on to the next "," or closing bracket of the container
// `depth` levels up, over strings and nested values; the end of the text when there is none.
std::size_t recover(std::string_view text, std::size_t at, std::size_t depth) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            ++at;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            if (depth == 0) return at;
            --depth;
        }
        if (c == ',' && depth == 0) return at;
        ++at;
    }
    return text.size();
}

bool isData(const Json& value) {
    return value.is_object() && value.size() == 1 && value.contains(kDataTag);
}

std::optional<QByteArray> dataOf(const Json& tag) {
    const Json& text = tag.at(kDataTag);
    if (!text.is_string()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text.get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Builds the values from the parser's events, dropping what cannot be kept.
class Collector {
  public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Where the parser goes on: the text after an offset, in the open container when `resumed`.
    void beginChunk(bool resumed) {
        synthetic_ = resumed;
        chunkDepth_ = 0;
        failed_ = stopped_ = false;
    }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) {
        mark(true);
        return attach(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        mark(true);
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return attach(static_cast<std::int64_t>(value));
        return attach(value);
    }
    bool number_float(Json::number_float_t value, const string_t&) {
        mark(true);
        if (!std::isfinite(value)) return drop();  // out of range, like 1e400
        return attach(value);
    }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t&) { return put(nullptr); }
    bool key(string_t& name) {
        mark(false);
        afterValue_ = false;
        if (skipped_ == 0) frames_.back().key = std::move(name);
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    bool whole() const { return whole_; }
    bool isOpen() const { return !frames_.empty(); }
    bool inObject() const { return frames_.back().object; }
    std::optional<Json>& top() { return top_; }

    // Where the last value or bracket given ended.
    std::size_t lastEnd(std::string_view text) const {
        // The parser reads one character past a number before it gives it.
        if (lastWasNumber_ && last_ > 0 && last_ <= text.size() && !isNumberChar(text[last_ - 1]))
            return last_ - 1;
        return last_;
    }
    // Whether the last thing given was a whole member or item, so that a "," or a closing bracket follows.
    bool afterValue() const { return afterValue_; }
    std::size_t skippedLevels() const { return skipped_; }

    // After a fault: the member or item being read is dropped.
    void dropBroken() {
        whole_ = false;
        skipped_ = 0;
        if (!frames_.empty()) frames_.back().key.reset();
        afterValue_ = true;
    }

    // The open container ends at a closing bracket read by hand, or at the end of the text.
    void closeByHand() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        finish(std::move(frame));
        afterValue_ = true;
    }
    void cutShort() {
        whole_ = false;
        while (!frames_.empty()) closeByHand();
    }
    void somethingAfter() { whole_ = false; }

    void setReadPointer(std::size_t* read) { read_ = read; }

  private:
    struct Frame {
        Json value;
        bool object;
        std::optional<std::string> key;  // of the member being read
    };

    void mark(bool number) {
        last_ = *read_;
        lastWasNumber_ = number;
    }

    bool put(Json value) {
        mark(false);
        return attach(std::move(value));
    }

    bool attach(Json value) {
        afterValue_ = true;
        if (skipped_ > 0) return true;
        Frame& frame = frames_.back();
        if (frame.object) {
            if (frame.key) frame.value[*frame.key] = std::move(value);
            frame.key.reset();
        } else {
            frame.value.push_back(std::move(value));
        }
        return true;
    }

    bool drop() {
        afterValue_ = true;
        whole_ = false;
        if (skipped_ == 0 && !frames_.empty()) frames_.back().key.reset();
        return true;
    }

    bool open(bool object) {
        mark(false);
        afterValue_ = false;
        if (synthetic_) {
            synthetic_ = false;  // the bracket before the rest of a container already open
            ++chunkDepth_;
            return true;
        }
        if (skipped_ > 0 || frames_.size() > kMaxDepth) {
            ++skipped_;
            whole_ = false;
            return true;
        }
        frames_.push_back({object ? Json::object() : Json::array(), object, std::nullopt});
        ++chunkDepth_;
        return true;
    }

    bool close() {
        mark(false);
        if (skipped_ > 0) {
            if (--skipped_ == 0) drop();
            afterValue_ = true;
            return true;
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        finish(std::move(frame));
        afterValue_ = true;
        if (--chunkDepth_ == 0) {
            stopped_ = true;  // the container open when this part began has ended: the rest is read by hand
            return false;
        }
        return true;
    }

    // A finished container goes into its parent, or is the document.
    void finish(Frame frame) {
        std::optional<Json> value = checked(std::move(frame));
        if (frames_.empty()) {
            top_ = std::move(value);
            return;
        }
        if (value) {
            attach(std::move(*value));
        } else {
            drop();
        }
    }

    // Tags are checked once their object is whole: data must be base64, and other "$" keys are unknown tags.
    std::optional<Json> checked(Frame frame) {
        if (!frame.object) return std::move(frame.value);
        if (isData(frame.value)) {
            if (!dataOf(frame.value)) {
                whole_ = false;
                return std::nullopt;
            }
            return std::move(frame.value);
        }
        for (auto it = frame.value.begin(); it != frame.value.end();) {
            if (it.key().starts_with('$') && !it.key().starts_with("$$")) {
                whole_ = false;  // an unknown tag, or a tag beside other members
                it = frame.value.erase(it);
            } else {
                ++it;
            }
        }
        return std::move(frame.value);
    }

    std::vector<Frame> frames_;
    std::optional<Json> top_;
    std::size_t* read_ = nullptr;
    std::size_t last_ = 0;
    bool lastWasNumber_ = false;
    bool afterValue_ = false;
    bool synthetic_ = false;
    std::size_t chunkDepth_ = 0;
    std::size_t skipped_ = 0;  // levels inside a value too deep to keep
    bool failed_ = false;
    bool stopped_ = false;
    bool whole_ = true;
};

// MARK: values

std::string storedKey(const QString& key) {
    std::string text = key.toStdString();
    return text.starts_with('$') ? "$" + text : text;
}

template <class Map>
Json mapJson(const Map& map) {
    Json object = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) object[storedKey(it.key())] = stored(it.value());
    return object;
}

template <class List>
Json listJson(const List& list) {
    Json array = Json::array();
    for (const auto& item : list) array.push_back(stored(QVariant::fromValue(item)));
    return array;
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Failures that pass: the same call a moment later may well work.
bool isPassing(int error) {
    return error == EINTR || error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM ||
           error == ENOBUFS;
}

}  // namespace

std::optional<Json> parse(std::string_view text, bool& whole) {
    whole = false;
    std::size_t at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    Collector values;
    std::size_t read = at;
    values.setReadPointer(&read);
    char opener = 0;
    for (;;) {
        values.beginChunk(opener != 0);
        read = at;
        Json::sax_parse(Cursor(text, opener, at, &read), Cursor::end(text, &read), &values,
                        nlohmann::json::input_format_t::json, false);
        if (!values.isOpen()) break;  // the document has ended
        at = values.lastEnd(text);
        if (values.failed()) {
            // Skip the broken member or item: past the "," before it, up to the "," or bracket after it.
            const std::size_t levels = values.skippedLevels();
            const bool separated = values.afterValue() && levels == 0;
            values.dropBroken();
            at = skipSpace(text, at);
            if (separated && at < text.size() && text[at] == ',') ++at;
            at = recover(text, at, levels);
        }
        // Between members or items of the open container, by hand until the parser can go on.
        opener = 0;
        while (values.isOpen()) {
            at = skipSpace(text, at);
            if (at >= text.size()) {
                values.cutShort();
                break;
            }
            const char c = text[at];
            if (c == ',') {
                ++at;
                opener = values.inObject() ? '{' : '[';
                break;
            }
            if (c == '}' || c == ']') {
                ++at;
                values.closeByHand();
                continue;
            }
            values.dropBroken();  // something where a "," belongs
            at = recover(text, at, 0);
        }
        if (!values.isOpen()) break;
    }
    if (skipSpace(text, std::max(values.lastEnd(text), at)) < text.size()) values.somethingAfter();
    std::optional<Json> top = std::move(values.top());
    if (!top || !top->is_object() || isData(*top)) return std::nullopt;
    whole = values.whole();
    return top;
}

std::optional<std::string> json(const Json& values) {
    try {
        std::string text = values.dump(-1, ' ', false, Json::error_handler_t::replace);
        text += '\n';
        if (text.size() > maxSize) return std::nullopt;
        return text;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Json stored(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
            return nullptr;
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Char:
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            const std::uint64_t number = value.toULongLong();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(number);
            return number;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            double number = value.toDouble();
            return std::isfinite(number) ? Json(number) : Json(nullptr);
        }
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::QByteArray:
            return Json{{kDataTag, value.toByteArray().toBase64().toStdString()}};
        case QMetaType::QStringList:
            return listJson(value.toStringList());
        case QMetaType::QByteArrayList:
            return listJson(value.value<QByteArrayList>());
        case QMetaType::QVariantList:
            return listJson(value.toList());
        case QMetaType::QVariantMap:
            return mapJson(value.toMap());
        case QMetaType::QVariantHash:
            return mapJson(value.toHash());
        default:
            if (value.canConvert<QString>()) return value.toString().toStdString();
            return nullptr;
    }
}

QVariant loaded(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return static_cast<qlonglong>(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const std::uint64_t number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
                return static_cast<qlonglong>(number);
            return static_cast<qulonglong>(number);
        }
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Json::value_t::array: {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (const Json& item : value) list.append(loaded(item));
            return list;
        }
        case Json::value_t::object: {
            if (isData(value)) {
                auto data = dataOf(value);
                return data ? QVariant(*data) : QVariant();
            }
            QVariantMap map;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string& key = it.key();
                const std::string plain = key.starts_with('$') ? key.substr(1) : key;
                map.insert(QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())),
                           loaded(it.value()));
            }
            return map;
        }
        default:
            return QVariant();
    }
}

Read read(const QString& path) {
    const std::string file = nativePath(path);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (isPassing(errno)) return {Json::object(), State::failed, std::strerror(errno)};
        return {Json::object(), State::absent, {}};
    }
    // Follows a link only to look: a link to a regular file is read, anything else is not opened at all.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {Json::object(), State::notRegular, {}};
    int fd = -1;
    // A passing failure is tried again a few times before the file is taken as not readable now.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || !isPassing(errno)) break;
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
    if (fd < 0) {
        if (isPassing(errno)) return {Json::object(), State::failed, std::strerror(errno)};
        return {Json::object(), State::unreadable, {}};
    }
    Read out{Json::object(), State::unreadable, {}};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.state = State::notRegular;  // swapped after the first look
    } else if (static_cast<std::size_t>(st.st_size) <= maxSize) {
        std::string bytes;
        char buffer[64 * 1024];
        int failure = 0;
        while (bytes.size() <= maxSize) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) failure = errno;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        if (failure != 0 && isPassing(failure)) {
            out = {Json::object(), State::failed, std::strerror(failure)};
        } else if (failure == 0 && bytes.size() <= maxSize) {
            if (skipSpace(bytes, 0) == bytes.size()) {
                out.state = State::whole;  // a file just made, or emptied by hand
            } else {
                bool whole = false;
                if (auto values = parse(bytes, whole)) {
                    out.values = std::move(*values);
                    out.state = whole ? State::whole : State::partial;
                }
            }
        }
    }
    ::close(fd);
    return out;
}

bool write(const QString& path, const std::string& bytes, std::string& error) {
    const std::string file = nativePath(path);
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

std::optional<QString> moveAside(const QString& path) {
    const std::string file = nativePath(path);
    for (int n = 1; n < 1000; ++n) {
        const QString aside = path + ".unreadable" + (n == 1 ? QString() : QString("-%1").arg(n));
        const std::string target = nativePath(aside);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void removeTemporaries(const QString& path) {
    const std::string file = nativePath(path);
    const auto slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = file.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // mkostemp's six letters and digits after "<name>."
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        bool made = true;
        for (char c : name.substr(prefix.size()))
            made = made && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        struct stat st {};
        if (made && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.emplace_back(name);
    }
    for (const std::string& name : stale) ::unlinkat(dirFd, name.c_str(), 0);
    ::closedir(dir);
}

}  // namespace ostrelle::settingsFile
