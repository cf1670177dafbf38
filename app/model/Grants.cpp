// Folder grants: stored as path bookmarks in the settings, opened when the folder is there.
#include "app/model/Grants.h"

namespace ostrelle {

namespace {

// A bookmark stands for an absolute folder path; anything else does not resolve.
std::optional<std::string> resolveBookmark(const QByteArray& bookmark) {
    std::string path = bookmark.toStdString();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

QByteArray bookmarkOf(const std::string& folder) {
    return QByteArray::fromStdString(folder);
}

}  // namespace

Grants::Grants(Settings& settings, const FileSystem& fs, FolderPicker picker)
    : settings_(settings), fs_(&fs), picker_(std::move(picker)) {}

bool Grants::available(const std::string& folder) const {
    const auto info = fs_->info(fs_->resolve(folder));
    return info && info->type == FileType::directory && fs_->list(folder).has_value();
}

QList<QByteArray> Grants::stored() const {
    return settings_.dataList(SettingsKey::grants).value_or(QList<QByteArray>());
}

std::vector<std::string> Grants::granted() const {
    std::vector<std::string> out;
    for (const QByteArray& bookmark : stored())
        if (auto folder = resolveBookmark(bookmark)) out.push_back(std::move(*folder));
    return out;
}

std::vector<std::string> Grants::folders() const {
    std::vector<std::string> out = granted();
    std::erase_if(out, [this](const std::string& folder) { return !available(folder); });
    return out;
}

bool Grants::add(const std::optional<std::string>& realHome) {
    if (!picker_) return false;
    FolderPanel panel{realHome ? paths::join(*realHome, "Applications") : std::string("/Applications"),
                      addMessage, "Add", true, fs_, addTitle};
    auto chosen = picker_(panel);
    if (!chosen) return false;
    QList<QByteArray> list = stored();
    for (const auto& folder : *chosen)
        if (resolveBookmark(bookmarkOf(folder))) list.push_back(bookmarkOf(folder));
    settings_.setDataList(SettingsKey::grants, list);
    return true;
}

bool Grants::applicationsAccess() {
    if (applicationsOpen_) return true;
    if (auto stored = settings_.data(SettingsKey::applicationsGrant)) {
        auto folder = resolveBookmark(*stored);
        if (folder && available(*folder)) return applicationsOpen_ = true;
    }
    if (!picker_) return false;
    auto chosen =
        picker_(FolderPanel{"/Applications", applicationsMessage, "Allow", false, fs_, applicationsTitle});
    if (!chosen || chosen->empty() || chosen->front() != "/Applications") return false;
    settings_.setData(SettingsKey::applicationsGrant, bookmarkOf(chosen->front()));
    applicationsOpen_ = available(chosen->front());
    return applicationsOpen_;
}

}  // namespace ostrelle
