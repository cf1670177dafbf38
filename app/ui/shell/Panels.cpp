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
#include <functional>
#include <utility>

#include "app/ui/look/Question.h"
#include "app/ui/look/ViewHelpers.h"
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

// The folder browser of the panel: a file dialog kept inside the Mac tree. Its own places and its line of
// host folders are hidden; the panel shows where it is as a Mac path. A folder outside the tree, reached by
// a link, a typed path or the way up, takes it back to the tree's top, and such a folder is never chosen.
class TreeBrowser : public QFileDialog {
  public:
    TreeBrowser(QString root, QWidget* parent) : QFileDialog(parent), root_(std::move(root)) {
        setWindowFlags(Qt::Widget);  // a part of the panel's window, not a window of its own
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::ShowDirsOnly);
        setFileMode(QFileDialog::Directory);
        for (const char* hidden : {"sidebar", "lookInCombo", "lookInLabel"})
            if (auto* widget = findChild<QWidget*>(QLatin1String(hidden))) widget->hide();
        fitFileColumns(*this);
        connect(this, &QFileDialog::directoryEntered, this, [this] { keepInside(); });
    }

    // The Mac path of a host folder, none outside the tree.
    std::optional<std::string> macOf(const QString& host) const { return macPath(host, root_.toStdString()); }

    void accept() override {
        for (const QString& chosen : selectedFiles()) {
            if (!macOf(chosen)) {
                setDirectory(root_);
                keepInside();
                return;
            }
        }
        QFileDialog::accept();
    }

    // Called with the Mac path of each folder the browser shows.
    std::function<void(const QString&)> shows;

    void keepInside() {
        auto mac = macOf(directory().absolutePath());
        if (!mac) {
            setDirectory(root_);
            mac = macOf(directory().absolutePath());
        }
        const bool top = !mac || *mac == "/";
        if (auto* up = findChild<QWidget*>(QStringLiteral("toParentButton"))) up->setEnabled(!top);
        if (shows) shows(QString::fromStdString(mac.value_or("/")));
    }

  private:
    QString root_;
};

// A folder panel with its title, the message above the browser (which a plain file dialog has no place for)
// and the Mac path of the folder it shows.
class FolderPanelDialog : public QDialog {
  public:
    FolderPanelDialog(const FolderPanel& panel, const QString& startIn, const QString& root) {
        setObjectName("folderPanel");
        setWindowModality(Qt::ApplicationModal);
        // The window's title is its name for assistive technology; the message says what to choose.
        setWindowTitle(panel.title.isEmpty() ? panel.prompt : panel.title);
        setAccessibleDescription(panel.message);
        auto* layout = new QVBoxLayout(this);
        auto* message = new QLabel(panel.message, this);
        message->setObjectName("message");
        message->setWordWrap(true);
        layout->addWidget(message);
        auto* where = new QLabel(this);
        where->setObjectName("macPath");
        where->setTextFormat(Qt::PlainText);
        layout->addWidget(where);

        browser_ = new TreeBrowser(root, this);
        browser_->shows = [where](const QString& mac) {
            where->setText(mac);
            where->setAccessibleName(QStringLiteral("Folder ") + mac);
        };
        browser_->setDirectory(startIn);
        browser_->keepInside();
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
    TreeBrowser* browser_ = nullptr;
};

}  // namespace

std::optional<std::string> macPath(const QString& hostPath, const std::string& hostRoot) {
    const QString root = QFileInfo(QString::fromStdString(hostRoot)).canonicalFilePath();
    const QString path = QFileInfo(hostPath).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty()) return std::nullopt;
    return paths::insideRoot(root.toStdString(), path.toStdString());
}

std::optional<std::vector<std::string>> chooseFolders(const FolderPanel& panel, const FileSystem& fs) {
    const std::string hostRoot = fs.hostRoot();
    FolderPanelDialog dialog(panel, hostFolder(panel.startIn, fs), QString::fromStdString(fs.hostPath("/")));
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
