// The copies screen: every app of which the last read found more than one copy, one card per app and one line
// per copy with its version, where it lies in words, a button that shows it in the file browser and, where
// the Trash rules allow, the Trash button. Cards are kept by bundle identifier and lines by path, so a new
// read updates the screen in place and keeps its scroll position.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "app/model/AppModel.h"
#include "app/ui/look/Controls.h"
#include "engine/Copies.h"

class QAbstractButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace ostrelle {

class EmptySection;
class TrashButton;

// One copy: its version, its place, "Show in Folder" and, when allowed, "Move to the Trash".
class CopyRow : public QWidget {
    Q_OBJECT
  public:
    CopyRow(const CopyLocation& copy, const QString& appName, AppModel& model, QWidget* parent = nullptr);

    const CopyLocation& copy() const { return copy_; }
    void setCopy(const CopyLocation& copy, const QString& appName);
    // The width of the version column, which the card gives all its lines alike.
    void setVersionWidth(int width);
    // That width for a group: 110, or wider when one of its versions needs more in the line's font.
    static int versionWidth(const CopyGroup& group);

    // The copy's version, or "Version unknown".
    static QString versionText(const CopyLocation& copy);
    // "A build from your own project, in " for a developer build, otherwise "In ", then the copy's place.
    static QString placeText(const CopyLocation& copy);
    // The name the Trash question gives the copy: the app's name, and its version when it has one.
    static QString trashName(const QString& appName, const CopyLocation& copy);
    // Whether the line offers the Trash: a copy inside "/Applications/" that the Trash rules allow.
    static bool offersTrash(const CopyLocation& copy, const AppModel& model);

    TextBlock* version() const { return version_; }
    TextBlock* place() const { return place_; }
    QAbstractButton* reveal() const { return reveal_; }
    TrashButton* trash() const { return trash_; }  // none when the line offers no Trash

  private:
    CopyLocation copy_;
    AppModel& model_;
    TextBlock* version_;
    TextBlock* place_;
    QAbstractButton* reveal_;
    TrashButton* trash_ = nullptr;
};

// The card of one app's copies: its name above one line per copy.
class CopyCard : public Card {
    Q_OBJECT
  public:
    CopyCard(const CopyGroup& group, AppModel& model, QWidget* parent = nullptr);

    const CopyGroup& group() const { return group_; }
    void setGroup(const CopyGroup& group);

    TextBlock* name() const { return name_; }
    const std::vector<CopyRow*>& rows() const { return rows_; }

  private:
    CopyGroup group_;
    AppModel& model_;
    TextBlock* name_;
    std::vector<CopyRow*> rows_;
};

class CopiesView : public QWidget {
    Q_OBJECT
  public:
    CopiesView(AppModel& model, QWidget* parent = nullptr);

    // Whether the screen shows its empty state ("Nothing here").
    bool showsEmpty() const;
    EmptySection* emptySection() const { return empty_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The cards in the order shown.
    const std::vector<CopyCard*>& cards() const { return cards_; }

    // Draws the screen again from the model's last result; the model's signals call it.
    void refresh();

  private:
    AppModel& model_;
    QStackedLayout* stack_;
    EmptySection* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    std::vector<CopyCard*> cards_;
};

}  // namespace ostrelle
