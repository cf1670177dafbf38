// The main window's left column: the sections as selectable rows under three small headings, each row with a
// dot when the section holds something that needs the user and the section's count. Choosing a row opens its
// section without a focused entry; the rows follow the model's last read and settled checklist.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>

#include "app/model/Entry.h"

namespace ostrelle {

class AppModel;

class Sidebar : public QListWidget {
    Q_OBJECT
  public:
    // Item data of a section's row.
    enum Role {
        paneRole = Qt::UserRole,  // the section, as int; absent on a heading
        countRole,                // the count as text; absent when the section shows none
        needsYouRole,             // bool: the dot is shown
    };

    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    // The row of a section.
    QListWidgetItem* row(Pane pane) const;

    void keyboardSearch(const QString& search) override;
    QSize sizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    int neededWidth() const;
    void fitWidth();
    void showSection();
    void chosen();

    AppModel& model_;
    bool following_ = false;  // set while the selection is moved to the model's section
    QString typed_;           // the letters typed so far, while they come quickly one after another
    QElapsedTimer typingClock_;
};

}  // namespace ostrelle
