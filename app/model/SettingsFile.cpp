// The settings file: reading it value by value, writing it, replacing it atomically, keeping it aside.
#include "app/model/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/platform/UnicodeText.h"

namespace ostrelle::settingsFile {

namespace {

using Json = nlohmann::json;

constexpr const char* kDataTag = "$data";
// Deeper values are skipped rather than read: every level costs a stack frame here.
constexpr int kMaxDepth = 64;
// A settings file is a few hundred kilobytes at most; anything far larger is not ours.
constexpr off_t kMaxSize = 64 << 20;

// MARK: reading

// A JSON reader that drops what it cannot read and goes on with the next value.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool whole() const { return whole_; }

    std::optional<QVariantMap> document() {
        space();
        if (end() || peek() != '{') return std::nullopt;
        auto top = value(0);
        space();
        if (!end()) whole_ = false;  // something after the object
        if (!top || top->typeId() != QMetaType::QVariantMap) return std::nullopt;
        return top->toMap();
    }

  private:
    bool end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    void space() {
        while (!end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) ++at_;
    }

    // Moves on to the next "," or closing bracket of the value being read, over strings and nested values.
    void recover() {
        whole_ = false;
        int depth = 0;
        while (!end()) {
            const char c = peek();
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (depth == 0) return;
                --depth;
            }
            if (c == ',' && depth == 0) return;
            ++at_;
        }
    }

    void skipString() {
        ++at_;
        while (!end()) {
            const char c = text_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '"') {
                return;
            }
        }
    }

    std::optional<QVariant> value(int depth) {
        space();
        if (end()) {
            whole_ = false;
            return std::nullopt;
        }
        const char c = peek();
        if (c == '{' || c == '[') {
            if (depth > kMaxDepth) {
                recover();  // skips the whole value
                return std::nullopt;
            }
            return c == '{' ? object(depth) : array(depth);
        }
        if (c == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            return QVariant(*text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (auto [word, result] : {std::pair{std::string_view("true"), QVariant(true)},
                                    std::pair{std::string_view("false"), QVariant(false)},
                                    std::pair{std::string_view("null"), QVariant()}}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return result;
            }
        }
        recover();
        return std::nullopt;
    }

    // After a member or an item: true when another follows, false at the closing bracket or the end.
    bool next(char close) {
        space();
        if (end()) {
            whole_ = false;
            return false;
        }
        if (peek() == ',') {
            ++at_;
            return true;
        }
        if (peek() == close) {
            ++at_;
            return false;
        }
        recover();
        if (!end() && peek() == ',') {
            ++at_;
            return true;
        }
        if (!end()) ++at_;  // this bracket or a stray one ends the value
        return false;
    }

    std::optional<QVariant> object(int depth) {
        ++at_;
        std::vector<std::pair<std::string, QVariant>> members;
        space();
        if (!end() && peek() == '}') {
            ++at_;
            return QVariant(QVariantMap());
        }
        do {
            space();
            if (end() || peek() != '"') {
                recover();
                continue;
            }
            auto key = string();
            space();
            if (end() || peek() != ':') {
                recover();
                continue;
            }
            ++at_;
            auto item = value(depth + 1);
            if (key && item) {
                members.emplace_back(key->toStdString(), *item);
            } else {
                whole_ = false;
            }
        } while (next('}'));

        if (members.size() == 1 && members.front().first == kDataTag) {
            const QVariant& text = members.front().second;
            if (text.typeId() != QMetaType::QString) return std::nullopt;
            auto decoded = QByteArray::fromBase64Encoding(text.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return std::nullopt;
            return QVariant(*decoded);
        }
        QVariantMap map;
        for (auto& [key, item] : members) {
            if (key.starts_with('$') && !key.starts_with("$$")) {
                whole_ = false;  // an unknown tag, or a tag beside other members
                continue;
            }
            map.insert(QString::fromStdString(key.starts_with('$') ? key.substr(1) : key), item);
        }
        return QVariant(map);
    }

    std::optional<QVariant> array(int depth) {
        ++at_;
        QVariantList list;
        space();
        if (!end() && peek() == ']') {
            ++at_;
            return QVariant(list);
        }
        do {
            auto item = value(depth + 1);
            if (item) {
                list.append(*item);
            } else {
                whole_ = false;
            }
        } while (next(']'));
        return QVariant(list);
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::optional<char32_t> escapedUnit() {
        if (at_ + 4 > text_.size()) return std::nullopt;
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex(text_[at_ + i]);
            if (digit < 0) return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        at_ += 4;
        return unit;
    }

    // A string at '"'; none when it is not valid (the reader is then past it, or at the end).
    std::optional<QString> string() {
        ++at_;
        std::string out;
        bool valid = true;
        while (true) {
            if (end()) {
                whole_ = false;
                return std::nullopt;
            }
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                break;
            }
            if (c < 0x20) {
                valid = false;
                ++at_;
                continue;
            }
            if (c == '\\') {
                ++at_;
                if (end()) continue;
                const char e = text_[at_++];
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        auto unit = escapedUnit();
                        if (!unit) {
                            valid = false;
                            break;
                        }
                        char32_t point = *unit;
                        if (point >= 0xD800 && point <= 0xDBFF) {
                            std::optional<char32_t> low;
                            if (text_.substr(at_, 2) == "\\u") {
                                at_ += 2;
                                low = escapedUnit();
                            }
                            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                                valid = false;  // a lone high surrogate
                                break;
                            }
                            point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
                        } else if (point >= 0xDC00 && point <= 0xDFFF) {
                            valid = false;  // a lone low surrogate
                            break;
                        }
                        out += unicode::utf8({point});
                        break;
                    }
                    default:
                        valid = false;
                }
                continue;
            }
            out += static_cast<char>(c);
            ++at_;
        }
        if (!valid || !unicode::isValid(out)) {
            whole_ = false;
            return std::nullopt;
        }
        return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
    }

    std::optional<QVariant> number() {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (!end() && peek() >= '0' && peek() <= '9') ++at_;
            return at_ > from;
        };
        bool integer = true;
        if (peek() == '-') ++at_;
        bool ok = !end() && peek() == '0' ? (++at_, true) : digits();
        if (ok && !end() && peek() == '.') {
            ++at_;
            integer = false;
            ok = digits();
        }
        if (ok && !end() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            integer = false;
            if (!end() && (peek() == '+' || peek() == '-')) ++at_;
            ok = digits();
        }
        if (!ok || (!end() && std::string_view("{}[]\",: \t\r\n").find(peek()) == std::string_view::npos)) {
            recover();
            return std::nullopt;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (integer) {
            std::int64_t signedValue = 0;
            if (auto r = std::from_chars(first, last, signedValue); r.ec == std::errc() && r.ptr == last)
                return QVariant(static_cast<qlonglong>(signedValue));
            std::uint64_t unsignedValue = 0;
            if (auto r = std::from_chars(first, last, unsignedValue); r.ec == std::errc() && r.ptr == last)
                return QVariant(static_cast<qulonglong>(unsignedValue));
        }
        double real = 0;
        auto r = std::from_chars(first, last, real);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(real)) {
            whole_ = false;  // out of range, like 1e400
            return std::nullopt;
        }
        return QVariant(real);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool whole_ = true;
};

// MARK: writing

std::string storedKey(const QString& key) {
    std::string text = key.toStdString();
    return text.starts_with('$') ? "$" + text : text;
}

Json toJson(const QVariant& value);

template <class Map>
Json mapJson(const Map& map) {
    Json object = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) object[storedKey(it.key())] = toJson(it.value());
    return object;
}

template <class List>
Json listJson(const List& list) {
    Json array = Json::array();
    for (const auto& item : list) array.push_back(toJson(QVariant::fromValue(item)));
    return array;
}

Json toJson(const QVariant& value) {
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
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return value.toULongLong();
        case QMetaType::Double:
        case QMetaType::Float: {
            double number = value.toDouble();
            return std::isfinite(number) ? Json(number) : Json(nullptr);
        }
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::QByteArray: {
            QByteArray base64 = value.toByteArray().toBase64();
            return Json{{kDataTag, base64.toStdString()}};
        }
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

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

std::optional<QVariantMap> parse(std::string_view text, bool& whole) {
    Reader reader(text);
    auto values = reader.document();
    whole = values && reader.whole();
    return values;
}

std::optional<std::string> json(const QVariantMap& values) {
    try {
        return mapJson(values).dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Read read(const QString& path) {
    const std::string file = nativePath(path);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {{}, State::absent};
    // Follows a link only to look: a link to a regular file is read, anything else is not opened at all.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {{}, State::notRegular};
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {{}, State::unreadable};
    Read out{{}, State::unreadable};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.state = State::notRegular;  // swapped after the first look
    } else if (st.st_size <= kMaxSize) {
        std::string bytes;
        char buffer[64 * 1024];
        bool failed = false;
        while (bytes.size() <= static_cast<std::size_t>(kMaxSize)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        if (!failed && bytes.size() <= static_cast<std::size_t>(kMaxSize)) {
            if (QByteArray::fromStdString(bytes).trimmed().isEmpty()) {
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

}  // namespace ostrelle::settingsFile
