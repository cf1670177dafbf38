// The settings file on disk: a tolerant reader that keeps every value it can read, the compact writer, and
// the careful file handling around them (regular files only, atomic replacement, unreadable files kept
// aside).
//
// Values are held in the file's own form, as nlohmann JSON: data is {"$data": "<base64>"}, a map key that
// begins with "$" carries one more "$". `stored()` and `loaded()` convert between that form and QVariant, so
// the store itself holds no Qt value and can be shared between threads.
#pragma once

#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrelle::settingsFile {

using Json = nlohmann::json;

// The largest file read, and so the largest written.
inline constexpr std::size_t maxSize = 64 << 20;

enum class State {
    absent,      // nothing at the path
    whole,       // every value was read
    partial,     // some values could not be read and were dropped
    unreadable,  // a regular file, but nothing of it could be read (not a JSON object, too large, an error)
    notRegular,  // a FIFO, a device, a folder, a socket or a dangling link
    failed,      // a passing failure (no descriptors or memory left, interrupted): the file was not read
};

struct Read {
    Json values = Json::object();  // in the file's form
    State state = State::absent;
    std::string error;  // the cause, for `failed`
};

// The values of a JSON document in the file's form; none when it is not an object at all. `whole` says
// whether every value was read.
std::optional<Json> parse(std::string_view text, bool& whole);

// The document for these values: compact, one line. None when it would be larger than `maxSize`.
std::optional<std::string> json(const Json& values);

// A value in the file's form, and back. A value that is not finite, or of a type with no text, is null.
Json stored(const QVariant& value);
QVariant loaded(const Json& value);

// Reads the file at a host path without blocking and without opening anything but a regular file.
Read read(const QString& path);

// Replaces the file at the path by these bytes: a temporary file beside it, flushed, then renamed over the
// path (a link there is replaced, not followed). False with the reason on failure.
bool write(const QString& path, const std::string& bytes, std::string& error);

// Renames whatever is at the path to "<path>.unreadable", or the first free "<path>.unreadable-N"; the new
// name, or none when it could not be moved.
std::optional<QString> moveAside(const QString& path);

// Removes the temporary files `write` leaves behind when the program is killed in the middle of it. Only call
// with the folder's lock held, so that no live writer's file is taken.
void removeTemporaries(const QString& path);

}  // namespace ostrelle::settingsFile
