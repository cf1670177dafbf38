// Folder grants: stored as path bookmarks in the settings, opened when the folder is there.
#include "app/model/Grants.h"

#include <string_view>

namespace ostrelle {

namespace {

// A bookmark stands for an absolute folder path, followed for a disk by a zero byte and "disk"; anything else
// does not resolve.
constexpr std::string_view kDiskMark = "disk";

struct Grant {
    std::string folder;
    bool disk = false;  // it was a disk of its own, mounted on the folder, when it was granted
};

std::optional<Grant> resolveBookmark(const QByteArray& bookmark) {
    const std::string data = bookmark.toStdString();
    const auto zero = data.find('\0');
    Grant grant{data.substr(0, zero), false};
    if (zero != std::string::npos) {
        if (std::string_view(data).substr(zero + 1) != kDiskMark) return std::nullopt;
        grant.disk = true;
    }
    if (grant.folder.empty() || grant.folder.front() != '/' || grant.folder.find('\0') != std::string::npos)
        return std::nullopt;
    return grant;
}

QByteArray bookmarkOf(const std::string& folder, bool disk) {
    QByteArray out = QByteArray::fromStdString(folder);
    if (disk) {
        out.append('\0');
        out.append(kDiskMark.data(), static_cast<qsizetype>(kDiskMark.size()));
    }
    return out;
}

}  // namespace

Grants::Grants(Settings& settings, const FileSystem& fs, FolderPicker picker)
    : settings_(settings), fs_(&fs), picker_(std::move(picker)) {}

bool Grants::available(const std::string& folder) const {
    const auto info = fs_->info(fs_->resolve(folder));
    return info && info->type == FileType::directory && fs_->list(folder).has_value();
}

bool Grants::isDisk(const std::string& folder) const {
    const std::string resolved = fs_->resolve(folder);
    if (resolved == "/") return false;
    const auto own = fs_->info(resolved);
    const auto parent = fs_->info(std::string(paths::parent(resolved)));
    return own && parent && own->type == FileType::directory && own->device != parent->device;
}

QList<QByteArray> Grants::stored() const {
    return settings_.dataList(SettingsKey::grants).value_or(QList<QByteArray>());
}

std::vector<std::string> Grants::granted() const {
    std::vector<std::string> out;
    for (const QByteArray& bookmark : stored())
        if (auto grant = resolveBookmark(bookmark)) out.push_back(std::move(grant->folder));
    return out;
}

std::vector<std::string> Grants::folders() const {
    std::vector<std::string> out;
    // A granted disk is there only while it is mounted: the empty folder it leaves behind lies on the device
    // of its parent, and is no read of the disk.
    for (const QByteArray& bookmark : stored())
        if (auto grant = resolveBookmark(bookmark))
            if (available(grant->folder) && (!grant->disk || isDisk(grant->folder)))
                out.push_back(std::move(grant->folder));
    return out;
}

bool Grants::add(const std::optional<std::string>& realHome) {
    if (!picker_) return false;
    FolderPanel panel{realHome ? paths::join(*realHome, "Applications") : std::string("/Applications"),
                      addMessage, "Add", true, fs_, addTitle};
    auto chosen = picker_(panel);
    if (!chosen) return false;
    QList<QByteArray> list = stored();
    for (const auto& folder : *chosen) {
        const QByteArray bookmark = bookmarkOf(folder, isDisk(folder));
        if (resolveBookmark(bookmark)) list.push_back(bookmark);
    }
    settings_.setDataList(SettingsKey::grants, list, write());
    if (storeLater_) storeLater_();
    return true;
}

bool Grants::applicationsAccess() {
    if (applicationsOpen_) return true;
    if (auto stored = settings_.data(SettingsKey::applicationsGrant)) {
        auto grant = resolveBookmark(*stored);
        if (grant && available(grant->folder)) return applicationsOpen_ = true;
    }
    if (!picker_) return false;
    auto chosen =
        picker_(FolderPanel{"/Applications", applicationsMessage, "Allow", false, fs_, applicationsTitle});
    if (!chosen || chosen->empty() || chosen->front() != "/Applications") return false;
    settings_.setData(SettingsKey::applicationsGrant, bookmarkOf(chosen->front(), false), write());
    if (storeLater_) storeLater_();
    applicationsOpen_ = available(chosen->front());
    return applicationsOpen_;
}

}  // namespace ostrelle
