// Folder grants: the folders and disks the user added to the read by hand, and the one-time grant of the
// Applications folder that a move to the Trash needs. Without the Mac's sandbox a grant's bookmark is the
// folder's Mac path as UTF-8 bytes (marked when the folder was a disk mounted there), kept in the same
// list-of-data shape, and "starting access" means the folder can be read in the Mac tree.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Settings.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

// An open panel for folders: where it starts, its message and its button, whether several may be chosen, and
// its title. It gives the chosen folders' Mac paths, or none when the user cancelled.
struct FolderPanel {
    std::string startIn;
    QString message;
    QString prompt;
    bool several = false;
    const FileSystem* tree = nullptr;  // the Mac tree it browses; none: the picker's own
    QString title;
};
using FolderPicker = std::function<std::optional<std::vector<std::string>>(const FolderPanel&)>;

class Grants {
  public:
    Grants(Settings& settings, const FileSystem& fs, FolderPicker picker);

    // Who writes the grants to disk: by default each change is written at once; with a hook the change is
    // kept for the settings' next sync and the hook is called to run it (the model runs it on its worker, so
    // a grant never waits for the disk or for another process's lock on the settings folder).
    void setStoreLater(std::function<void()> storeLater) { storeLater_ = std::move(storeLater); }

    // The Mac tree from now on, when the user picked another Mac to read.
    void useTree(const FileSystem& fs) { fs_ = &fs; }

    // The granted folders that are there now and can be read, in stored order. A disk that went away is
    // left out until it is back, also when its mount point is left behind; it stays granted.
    std::vector<std::string> folders() const;
    // Every granted folder, there or not, in stored order: what to watch for a disk that comes back.
    std::vector<std::string> granted() const;
    // Whether a granted folder is there now and can be read.
    bool available(const std::string& folder) const;
    // Asks for folders or disks to add; true when the user confirmed the panel.
    bool add(const std::optional<std::string>& realHome);
    // Whether the Applications folder may be changed, asking the user once if needed.
    bool applicationsAccess();

    static constexpr const char* addMessage =
        "Choose your own Applications folder, or a disk or folder that holds apps. Ostrelle only reads it.";
    static constexpr const char* applicationsMessage =
        "To move apps to the Trash, Ostrelle needs you to choose the Applications folder once.";
    static constexpr const char* addTitle = "Add a Folder or Disk";
    static constexpr const char* applicationsTitle = "Allow Moves to the Trash";

  private:
    QList<QByteArray> stored() const;
    // Whether a folder is a disk of its own: it lies on another device than its parent.
    bool isDisk(const std::string& folder) const;

    Settings& settings_;
    const FileSystem* fs_;
    FolderPicker picker_;
    bool applicationsOpen_ = false;
    std::function<void()> storeLater_;

    Settings::Write write() const { return storeLater_ ? Settings::Write::atSync : Settings::Write::now; }
};

}  // namespace ostrelle
