// The open panel for folders on Mac paths of the rooted tree, and the alert of a failed move to the Trash.
#include "app/ui/shell/Panels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/look/Question.h"
#include "app/ui/look/Workspace.h"

namespace ostrelle::panels {

namespace {

// The host folder of a Mac path; a start folder that does not exist falls back to its nearest existing
// parent inside the tree, as an open panel does.
QString hostFolder(const std::string& macPath, const FileSystem& fs) {
    const QString root = QString::fromStdString(fs.hostPath("/"));
    QString folder = QString::fromStdString(fs.hostPath(macPath));
    while (!QFileInfo(folder).isDir() && folder.size() > root.size()) folder = QFileInfo(folder).path();
    return folder;
}

// A folder panel with the message above the browser, which a plain file dialog has no place for.
class FolderPanelDialog : public QDialog {
  public:
    FolderPanelDialog(const FolderPanel& panel, const QString& startIn) {
        setObjectName("folderPanel");
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        auto* message = new QLabel(panel.message, this);
        message->setObjectName("message");
        message->setWordWrap(true);
        layout->addWidget(message);

        browser_ = new QFileDialog(this);
        browser_->setWindowFlags(Qt::Widget);  // a part of this window, not a window of its own
        browser_->setOption(QFileDialog::DontUseNativeDialog);
        browser_->setOption(QFileDialog::ShowDirsOnly);
        browser_->setFileMode(QFileDialog::Directory);
        browser_->setDirectory(startIn);
        browser_->setLabelText(QFileDialog::Accept, panel.prompt);
        browser_->setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
        if (panel.several) {
            // A directory dialog picks one folder; letting its views select several makes it give them all.
            for (auto* view : browser_->findChildren<QAbstractItemView*>())
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        layout->addWidget(browser_);
        browser_->show();
        connect(browser_, &QFileDialog::finished, this, &QDialog::done);
        resize(720, 480);
    }

    QStringList chosen() const { return browser_->selectedFiles(); }

  private:
    QFileDialog* browser_ = nullptr;
};

}  // namespace

std::optional<std::string> macPath(const QString& hostPath, const std::string& hostRoot) {
    const QString root = QFileInfo(QString::fromStdString(hostRoot)).canonicalFilePath();
    const QString path = QFileInfo(hostPath).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty()) return std::nullopt;
    return paths::insideRoot(root.toStdString(), path.toStdString());
}

std::optional<std::vector<std::string>> chooseFolders(const FolderPanel& panel, const FileSystem& fs) {
    FolderPanelDialog dialog(panel, hostFolder(panel.startIn, fs));
    const std::string hostRoot = fs.hostRoot();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> folders;
    QStringList chosen = dialog.chosen();
    if (!panel.several && chosen.size() > 1) chosen = chosen.mid(0, 1);
    for (const QString& host : chosen) {
        if (!QFileInfo(host).isDir()) continue;
        if (auto mac = macPath(host, hostRoot)) folders.push_back(std::move(*mac));
    }
    return folders;
}

FailedMoveWords failedMoveWords(trash::MoveFailure cause) {
    switch (cause) {
        case trash::MoveFailure::readOnlyDisk:
            return {"This one is on a disk that is read-only",
                    "Nothing can go to the Trash from a disk mounted read-only. Ostrelle will show it in its "
                    "folder; mount the disk for writing to move it."};
        case trash::MoveFailure::noPermission:
            return {
                "You don’t have permission to move this one",
                "Its folder can only be changed by its owner or an administrator. Ostrelle will show it in "
                "its folder."};
        case trash::MoveFailure::gone:
            return {"This one is no longer there",
                    "It was moved or deleted after the last read. Ostrelle will show the folder it was in; "
                    "read again to bring the list up to date."};
        case trash::MoveFailure::changed:
            return {"This one has changed since you confirmed",
                    "What is there now is not the app you chose to move, so Ostrelle left it alone. Ostrelle "
                    "will show it in its folder; read again to bring the list up to date."};
        case trash::MoveFailure::noTrashOnDisk:
            return {"This disk has no Trash for you",
                    "Its Trash folder is missing and cannot be made, or is not a plain folder of yours, so "
                    "nothing can go there safely. Ostrelle will show it in its folder."};
        case trash::MoveFailure::tooSlow:
            return {"The disk didn’t answer in time",
                    "The move to the Trash did not finish, and the disk may still be busy with it. Ostrelle "
                    "will show it in its folder; read again to see where it is."};
        case trash::MoveFailure::trashRefused:
            break;
    }
    return {"The Trash won’t take this one",
            "Its folder and its disk allow the move, but the Trash did not take it. Ostrelle will show it in "
            "its folder, where you can move it yourself."};
}

bool askToShowFailedMove(trash::MoveFailure cause) {
    const FailedMoveWords words = failedMoveWords(cause);
    // Over the window the move was asked from, which waits for the answer like every other window.
    Question alert(QString::fromUtf8(words.text), QString::fromUtf8(words.informative),
                   QApplication::activeWindow());
    alert.setObjectName("failedMoveAlert");
    alert.setWindowModality(Qt::ApplicationModal);
    QAbstractButton* show = alert.addChoice(QString::fromLatin1(showInFolder), Question::Kind::plain, true);
    alert.addChoice(QStringLiteral("Cancel"), Question::Kind::cancel);
    return alert.ask() == show;
}

void useDesktopPanels(ModelEnvironment& environment) {
    const FileSystem* fs =
        environment.fileSystem != nullptr ? environment.fileSystem : &FileSystem::standard();
    environment.pickFolders = [fs](const FolderPanel& panel) {
        return chooseFolders(panel, panel.tree != nullptr ? *panel.tree : *fs);
    };
    environment.askToShowFailedMove = askToShowFailedMove;
    environment.reveal = [](const QString& hostPath) { workspace::revealHostPath(hostPath); };
}

}  // namespace ostrelle::panels
