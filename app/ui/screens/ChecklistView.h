// The checklist screen: the to-do list before macOS 28. One card for every entry that needs the user or is
// already dead, settled ones included, each with its lane, its sentence, its first step and a picker for how
// the user settled it; a heading counts what is left and a bar shows how much is settled. An app settled as
// not needed offers the Trash from its card. Everything follows the model: cards are kept by entry id and
// updated in place, so the scroll position and the lanes' draw-in survive a new read or a settled item. The
// grid is built lazily: only the cards in view and near it exist, and card heights are kept per width.
#pragma once

#include <QHash>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Entry.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/ViewHelpers.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QScrollArea;

namespace ostrelle {

class CardGrid;
class LaneTrack;
class TrashButton;

// How the user settled an item: "Not yet" (the empty value) or one of the four choices, as a row of segments
// when the width offered holds them all, otherwise as a pop-up menu at its natural size. Either form is one
// choice for assistive technology (a group of radio buttons, or the pop-up), named after the item. Only a
// choice the user makes that differs from the value shown is announced, whichever way it is made; setting the
// value from the model is silent, and a wheel turn over the pop-up changes nothing.
class SettlePicker : public QWidget {
    Q_OBJECT
  public:
    explicit SettlePicker(QWidget* parent = nullptr);

    // The stored value shown: "" for "Not yet", else "updated", "replaced", "keeping" or "dontNeed".
    QString value() const { return value_; }
    void setValue(const QString& value);
    // The name of the item settled, which names the choice for assistive technology.
    void setSubject(const QString& subject);
    // "How you settled " and the item's name; "How you settled it" without one.
    static QString accessibleTitle(const QString& subject);

    // Whether the segments show (rather than the pop-up menu) at the current width.
    bool segmented() const;
    // The narrowest width that holds every segment.
    int segmentsWidth() const;

    // The two forms, for tests: the segment buttons in order ("Not yet" first) and the pop-up menu.
    const std::vector<QAbstractButton*>& segments() const { return segments_; }
    QComboBox* popup() const { return popup_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void chosen(const QString& value);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void choose(const QString& value);
    void showForm();

    QString value_;
    QWidget* segmentRow_;
    QButtonGroup* group_;
    std::vector<QAbstractButton*> segments_;
    QComboBox* popup_;
};

// The bar under the settled count: `done` of at least one, drawn as a rounded track filled in forest.
class SettledBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit SettledBar(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The heading: the title block (what is left, and how to settle) and the progress block (the count and the
// bar), side by side and aligned at their bottoms when both fit at their natural widths, else stacked.
class ChecklistHeading : public QWidget {
    Q_OBJECT
  public:
    explicit ChecklistHeading(QWidget* parent = nullptr);

    void setCounts(int left, int done, int total);

    // Whether the side-by-side form fits a width.
    bool wideAt(int width) const;
    bool wide() const { return wideAt(width()); }

    TextBlock* title() const { return title_; }
    TextBlock* subtitle() const { return subtitle_; }
    TextBlock* progressText() const { return progressText_; }
    SettledBar* bar() const { return bar_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int titleBlockWidth() const;     // natural, lines unwrapped
    int progressBlockWidth() const;  // natural
    int titleBlockHeight(int width) const;
    int progressBlockHeight() const;
    // Where the four texts and the bar go at a width, and the height they take.
    struct Placement {
        QRect title, subtitle, progressText, bar;
        int height = 0;
    };
    Placement placement(int width) const;
    Placement placeAt(int width) const;
    void place();

    TextBlock* title_;
    TextBlock* subtitle_;
    TextBlock* progressText_;
    SettledBar* bar_;
    mutable std::optional<std::pair<int, Placement>> placed_;  // at the last width asked for
    mutable std::optional<int> titleWidth_, progressWidth_;    // of the two blocks, for the counts shown
};

// The card of one item: name and label, lane, sentence, first step, settle picker and, for an app settled as
// not needed that the Trash rules allow, the Trash button.
class ChecklistCard : public Card {
    Q_OBJECT
  public:
    ChecklistCard(const Entry& entry, AppModel& model, QWidget* parent = nullptr);

    const Entry& entry() const { return entry_; }
    // Shows the entry's state now (its assessment, its settle value, the Trash) in place.
    void setEntry(const Entry& entry);

    TextBlock* name() const { return name_; }
    TextBlock* label() const { return label_; }
    LaneTrack* lane() const { return lane_; }
    TextBlock* sentence() const { return sentence_; }
    TextBlock* step() const { return step_; }  // hidden when the assessment has no steps
    SettlePicker* picker() const { return picker_; }
    TrashButton* trash() const { return trash_; }  // none when the card offers no Trash

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeLane();

    Entry entry_;
    AppModel& model_;
    TextBlock* name_;
    TextBlock* label_;
    QWidget* laneSlot_;
    LaneTrack* lane_;
    TextBlock* sentence_;
    TextBlock* step_;
    SettlePicker* picker_;
    TrashButton* trash_ = nullptr;
    const DynamicColor* labelColor_ = nullptr;  // the label's colour now
};

class ChecklistView : public QWidget {
    Q_OBJECT
  public:
    struct Choice {
        const char* value;  // stored in the model's settled map
        const char* label;  // shown in the picker
    };
    // The settle values and their labels, in the picker's order after "Not yet".
    static const std::array<Choice, 4>& choices();

    struct Counts {
        int total = 0;
        int left = 0;
        int done = 0;
        bool operator==(const Counts&) const = default;
    };

    ChecklistView(AppModel& model, QWidget* parent = nullptr);
    ~ChecklistView() override;

    static Counts counts(const SharedEntries& items, const std::map<QString, SettleValue>& settled);
    // "Before macOS 28: N left to do", or "... nothing left to do" when nothing is left.
    static QString title(int left);
    // "D of T settled"
    static QString progress(const Counts& counts);
    // "SETTLED" for a settled entry, else the assessment's label.
    static QString label(const Entry& entry, const std::map<QString, SettleValue>& settled);
    // text2 for a settled entry, else saffron when the entry needs the user and text2 when not.
    static const DynamicColor& labelColor(const Entry& entry, const std::map<QString, SettleValue>& settled);
    // Whether the entry's card offers the Trash: an app settled as "dontNeed", inside "/Applications/", that
    // the Trash rules allow with the app's source.
    static bool offersTrash(const Entry& entry, const AppModel& model);

    ChecklistHeading* heading() const { return heading_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The items shown, in order: the model's checklist items, shared with it.
    const SharedEntries& shownItems() const { return items_; }
    // The cards built, in the order shown: those of the rows in view and near it. The grid builds the others
    // as they scroll into view.
    const std::vector<ChecklistCard*>& cards() const { return cards_; }
    // The built card of an item, none when it is not built.
    ChecklistCard* card(const QString& id) const;

    // Draws the screen again from the model after a read.
    void refresh();
    // Whether nothing is left to do while idle: the band around the view built and every card measured.
    bool settled() const;

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    // A settle changes the cards of the items whose value changed, and the counts.
    void followSettled();
    // Builds the cards of the rows in view, places them and retires those far from view.
    void placeCards();
    // The same, building the cards of the rest of the band around the view for `budget` milliseconds.
    void placeCardsWithin(int budget);
    // Measures more cards' heights, a few milliseconds at a time.
    void measureSome();
    // The height of an item's card at a column width, measured once per width and kept.
    int cardHeight(int index, int width);
    // What decides a card's height besides its width: its texts and whether it offers the Trash.
    QString shownKey(const Entry& entry) const;
    // The grid's height at a width: measured heights where known, their average elsewhere; kept for the
    // last few widths until a height changes.
    int gridHeight(int width) const;
    int summedHeight(int width) const;  // the same, worked out

    AppModel& model_;
    QScrollArea* scroll_;
    ChecklistHeading* heading_;
    CardGrid* grid_;
    SharedEntries items_;
    QHash<QString, int> indexOf_;                  // item index by entry id
    std::map<QString, SettleValue> settledShown_;  // the settled map the cards show
    KeptHeights heights_;                          // per item, by column width
    mutable std::vector<std::pair<int, int>>
        gridHeights_;                                    // the widths last asked for and the grid's heights
    std::map<int, QHash<QString, int>> heightsByShown_;  // by column width and `shownKey`
    std::map<int, ChecklistCard*> built_;                // by item index
    std::vector<ChecklistCard*> cards_;
    ChecklistCard* measurer_ = nullptr;  // never shown
    QTimer measureLater_;
    bool placing_ = false;
    bool bandLeft_ = false;  // some card of the band around the view is not built yet
};

}  // namespace ostrelle
