// The Trash: which apps the program offers to move there, and the move itself.
//
// The rules speak in Mac paths and decide on the canonical form of a path (links and ".." resolved inside the
// Mac tree), so that a path that merely reads as "/Applications/..." or avoids "/System/" by a detour is
// judged by where it really leads. The move into the freedesktop Trash is done here, on descriptors, so that
// it acts on the file the user confirmed and never follows a link that appears meanwhile. Qt Core only: the
// alert on failure is the view's, from the value the move returns.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/AppReader.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::trash {

// The rules on a path that is already canonical: nothing under "/System/", no app of Apple's, and no bundle
// nested inside another (".app/Contents/").
bool allowed(std::string_view canonicalPath, std::optional<AppSource> source);

// Whether a path text lies inside the Applications folder ("/Applications/" and more).
bool inApplications(std::string_view path);

// The path with links and ".." resolved inside the Mac tree.
std::string canonical(const FileSystem& fs, std::string_view path);

// Whether the program offers to move the app at `path` to the Trash: the rules on its canonical form. A path
// written inside the Applications folder must also lead there, so "/Applications/Foo.app/.." (the folder
// itself) or a link out of it is never offered.
bool canTrash(const FileSystem& fs, std::string_view path, std::optional<AppSource> source);

enum class TrashOutcome {
    moved,    // the item is in the Trash
    refused,  // the rules do not allow it; nothing was done
    failed,   // the move failed; show the alert and offer to reveal `reveal`
};

// Why a move failed, as this desktop sees it.
enum class MoveFailure {
    readOnlyDisk,   // the item lies on a disk mounted read-only
    noPermission,   // its folder may not be changed by this user
    trashRefused,   // the folder and the disk would allow it, but the Trash did not take it
    gone,           // nothing is there any more
    changed,        // what is there now is not what the user confirmed (replaced, or reached through a link)
    noTrashOnDisk,  // its disk has no Trash of this user's that can be trusted, and none can be made
    tooSlow,        // the disk did not answer in time
};

// What is known of a failed move's item, from which its cause follows.
struct FailureFacts {
    bool exists = true;            // something is at the path
    bool readOnlyVolume = false;   // its disk is mounted read-only
    bool folderWritable = true;    // this user may add and remove entries in its folder
    bool foreignInSticky = false;  // its folder is sticky and neither it nor the folder is this user's
};

// The cause a failed move reports, in this order: gone, read-only disk, no permission, the Trash refused.
MoveFailure causeOf(const FailureFacts& facts);
// The facts of the item at a host path, read from the host.
FailureFacts factsOf(const QString& hostPath);

// The item the user is asked about: its canonical Mac path and which file it was then, so that the move
// confirmed later acts on that file or on nothing.
struct Asked {
    std::string path;      // canonical Mac path
    std::string host;      // where it lies on the host, as text: what to reveal when the move fails
    bool offered = false;  // the rules offer it
    bool found = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Records the item at `path` as it is now, for the question. Nothing is found for anything but a real folder
// reached without a link from the tree's root along its canonical path.
Asked ask(const FileSystem& fs, std::string_view path);

struct TrashResult {
    TrashOutcome outcome = TrashOutcome::failed;
    std::string path;  // the canonical Mac path that was judged (and moved)
    QString reveal;    // on failure: the host path of the item, to show in the file browser
    MoveFailure cause = MoveFailure::trashRefused;  // on failure: why
};

// Moves the confirmed item into the freedesktop Trash: the home Trash under `dataHome` when it lies on the
// same file system, else the Trash at the top of its own disk (".Trash/UID" in a sticky ".Trash" of the disk,
// else ".Trash-UID"), each folder a real one of this user's, never a link. The item and every folder on its
// way are opened without following links, the item must still be the file that was asked about, and the
// move is one rename between those descriptors. A name too long to take the ".trashinfo" beside it is
// shortened in the Trash; the info file keeps the real one. Every step is bounded; nothing waits.
TrashResult moveToTrash(const FileSystem& fs, const Asked& asked, const std::string& dataHome);
// The same, asked and confirmed at once, into the Trash of the XDG data folder.
TrashResult moveToTrash(const FileSystem& fs, std::string_view path);

// The XDG data folder that holds the home Trash ("~/.local/share" unless XDG_DATA_HOME says otherwise).
std::string dataHome();

}  // namespace ostrelle::trash
