// Trash rules on canonical Mac paths, and the move into the freedesktop Trash.
#include "app/model/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>

#include "engine/platform/FileSystem.h"

namespace ostrelle::trash {

namespace {

constexpr std::string_view kApplications = "/Applications/";

// The "files" folders an item may land in: the home Trash, or the Trash at the top of the source's mount.
QStringList trashFolders(const QString& dataHome, const QString& source) {
    const QString uid = QString::number(::getuid());
    const QString top = QStorageInfo(source).rootPath();
    return {dataHome + "/Trash/files", top + "/.Trash/" + uid + "/files", top + "/.Trash-" + uid + "/files"};
}

bool inTrash(const QString& trashed, const QStringList& folders) {
    if (trashed.isEmpty() || !QDir::isAbsolutePath(trashed)) return false;
    const QString folder = QFileInfo(QFileInfo(trashed).absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    for (const auto& f : folders) {
        if (QFileInfo(f).canonicalFilePath() == folder) return true;
    }
    return false;
}

// The freedesktop move for a name Qt cannot spell: the item goes into the home Trash under its own bytes,
// with the info file naming its place percent-encoded. Only within one file system, as a rename.
bool moveByBytes(const std::string& path, const QString& dataHome) {
    const std::string home = QFile::encodeName(dataHome + "/Trash").toStdString();
    const std::string name(paths::lastComponent(path));
    for (int n = 0; n < 1000; ++n) {
        const std::string file = n == 0 ? name : name + "." + std::to_string(n);
        const std::string info = home + "/info/" + file + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const std::string text =
            "[Trash Info]\nPath=" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString() +
            "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (written && ::rename(path.c_str(), (home + "/files/" + file).c_str()) == 0) return true;
        ::unlink(info.c_str());
        return false;
    }
    return false;
}

}  // namespace

MoveFailure causeOf(const FailureFacts& facts) {
    if (!facts.exists) return MoveFailure::gone;
    if (facts.readOnlyVolume) return MoveFailure::readOnlyDisk;
    if (!facts.folderWritable || facts.foreignInSticky) return MoveFailure::noPermission;
    return MoveFailure::trashRefused;
}

FailureFacts factsOf(const QString& hostPath) {
    FailureFacts facts;
    const QByteArray item = QFile::encodeName(hostPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(hostPath).absolutePath());
    struct stat own {};
    facts.exists = ::lstat(item.constData(), &own) == 0;
    if (!facts.exists) return facts;
    facts.readOnlyVolume = QStorageInfo(QFileInfo(hostPath).absolutePath()).isReadOnly();
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        if (errno == EROFS)
            facts.readOnlyVolume = true;
        else
            facts.folderWritable = false;
    }
    struct stat holder {};
    const uid_t me = ::geteuid();
    if (::stat(folder.constData(), &holder) == 0 && (holder.st_mode & S_ISVTX) != 0 && me != 0)
        facts.foreignInSticky = own.st_uid != me && holder.st_uid != me;
    return facts;
}

bool allowed(std::string_view canonicalPath, std::optional<AppSource> source) {
    if (canonicalPath.starts_with("/System/") || source == AppSource::apple) return false;
    return canonicalPath.find(".app/Contents/") == std::string_view::npos;
}

bool inApplications(std::string_view path) {
    return path.starts_with(kApplications);
}

std::string canonical(const FileSystem& fs, std::string_view path) {
    return fs.resolve(path);
}

bool canTrash(const FileSystem& fs, std::string_view path, std::optional<AppSource> source) {
    const std::string real = canonical(fs, path);
    if (inApplications(path) && !inApplications(real)) return false;
    return allowed(real, source);
}

TrashResult moveToTrash(const FileSystem& fs, std::string_view path) {
    TrashResult result;
    result.path = canonical(fs, path);
    if (!canTrash(fs, path, std::nullopt)) {
        result.outcome = TrashOutcome::refused;
        return result;
    }
    // Bytes of a name that are not UTF-8 travel as marks (see names::fromHost) until the move itself.
    const std::string bytes = fs.hostPath(result.path);
    const QString source = QString::fromStdString(names::fromHost(bytes));
    result.reveal = source;
    result.outcome = TrashOutcome::failed;

    // Qt falls back to "./files" of the current folder, and still reports success, when it cannot make the
    // home Trash; so the Trash's folders are made here first.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome + "/Trash/files") ||
        !QDir().mkpath(dataHome + "/Trash/info")) {
        result.cause = causeOf(factsOf(source));
        return result;
    }
    const QStringList folders = trashFolders(dataHome, source);

    QString trashed;
    if (bytes != source.toStdString()) {
        if (!moveByBytes(bytes, dataHome)) {
            result.cause = causeOf(factsOf(source));
            return result;
        }
        result.outcome = TrashOutcome::moved;
        result.reveal.clear();
        return result;
    }
    if (!QFile::moveToTrash(source, &trashed)) {
        result.cause = causeOf(factsOf(source));
        return result;
    }
    if (!inTrash(trashed, folders)) {
        // Moved, but not into a Trash: put it back, or else show where it went so it can still be dragged
        // there.
        if (!QFile::rename(trashed, source)) result.reveal = QFileInfo(trashed).absoluteFilePath();
        return result;
    }
    result.outcome = TrashOutcome::moved;
    result.reveal.clear();
    return result;
}

}  // namespace ostrelle::trash
