// The settings form: watching, the menu-bar item and opening at login; Apple's own apps in the read and the
// folders or disks added to it; keeping the list of makers and apps up to date, with the list in use. The
// form only writes the values; the model stores them and runs their effects. Escape and Ctrl+W close its
// window.
#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace ostrelle {

class AppModel;

// Asks for folders or disks to add to the read; when the user adds some, watching follows and the Mac is read
// again.
void addFolderOrDisk(AppModel& model);

// An on/off switch. Its text names it for accessibility; the form writes the text beside it. Tab reaches it,
// and the focus ring shows it has the keys.
class Toggle : public QAbstractButton {
    Q_OBJECT
  public:
    explicit Toggle(const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class SettingsView : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    static constexpr int width = 480;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void follow();
    void showListLine();

    AppModel& model_;
    Toggle* watching_;
    Toggle* menuBar_;
    Toggle* openAtLogin_;
    Toggle* includeApple_;
    Toggle* updateList_;
    QLabel* listLine_;
    QLabel* listNote_;
};

}  // namespace ostrelle
