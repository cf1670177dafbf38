// The screen of the five list sections (parts, printers, audio, helpers, services) and the pieces it is made
// of, which other screens reuse:
//  - `verdictLabel`: the one look of a verdict's short label;
//  - `BaselineLayout`: a row of texts aligned on their first baselines;
//  - `EmptySection`: "Nothing here" and the sentence of a section that lists nothing;
//  - `EntryRow` and `EntryList`: a card of entry rows in a scroll area, each row focusing its entry; only the
//    rows in and near the view are built;
//  - `SectionView`: chooses between the empty state, the list and the detail of one entry from the model's
//    `entries(section)` and `focus`, and follows the model as it changes.
// Every widget here updates in place: rows are kept by entry id, each row's height is measured once per
// width and again only when its entry shows differently, and the detail page is built anew only when
// another entry is shown, so scroll positions and opened pieces survive a new read.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Entry.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"

class QStackedLayout;
class QVBoxLayout;

namespace ostrelle {

class EntryDetail;

// MARK: empty state

// A section that lists nothing: "Nothing here" and a sentence about the section, centred in all the space
// offered. It does not read the model.
class EmptySection : public QWidget {
    Q_OBJECT
  public:
    explicit EmptySection(Pane section, QWidget* parent = nullptr);

    Pane section() const { return section_; }
    void setSection(Pane section);

    static QString heading();  // "Nothing here"
    // "No app has a part that stops after macOS 27." for parts; "Ostrelle found no " + the section's title
    // in lower case + " on this Mac." for any other section.
    static QString sentence(Pane section);

  private:
    Pane section_;
    TextBlock* sentence_;
};

// MARK: entry list

// One row of an entry list: a flat button over the whole row with the entry's name and subtitle, its note
// and its verdict label on one first baseline. Clicking it emits `clicked()`; the list turns that into focus.
class EntryRow : public QAbstractButton {
    Q_OBJECT
  public:
    explicit EntryRow(const Entry& entry, QWidget* parent = nullptr);

    const Entry& entry() const { return entry_; }
    // Shows another state of the same entry (or another entry) in place; texts that read alike stay as they
    // are.
    void setEntry(const Entry& entry);
    // Whether two entries' rows read alike: the same name, subtitle, note and label at the same level.
    static bool readsAlike(const Entry& a, const Entry& b);
    // The 1-pixel hairline along the row's top edge, carried by every row but a list's first.
    bool hairline() const { return hairline_; }
    void setHairline(bool on);

    // The note a row shows: the sentence of a native entry, the lane note of any other.
    static QString note(const Assessment& assessment);
    // The note's colour: text when the entry needs the user, text3 otherwise.
    static const DynamicColor& noteColor(Level level);

    QString nameText() const;
    QString subtitleText() const;
    QString noteText() const;
    QString labelText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Entry entry_;
    bool shown_ = false;  // the texts show `entry_`
    bool hairline_ = false;
    TextBlock* name_;
    TextBlock* subtitle_;
    TextBlock* note_;
    TextBlock* label_;
};

// The entries of a section as rows in one card, in a vertical scroll area. Clicking a row sets the model's
// `focus` to its entry's id. Row widgets are made only for the rows in and near the view (`LazyColumn`) and
// kept by entry id; a row below the view counts as high as the measured rows are on average until it is
// measured, a few at a time while the program is idle.
class EntryList : public QScrollArea {
    Q_OBJECT
  public:
    explicit EntryList(AppModel& model, QWidget* parent = nullptr);

    // Shows these entries in this order, keeping the rows of entries already shown; a row whose entry reads
    // alike is left as it is.
    void setEntries(const std::vector<Entry>& entries);
    const std::vector<Entry>& entries() const { return entries_; }
    // The rows built, in the list's order.
    std::vector<EntryRow*> rows() const;
    // The row of an entry while it is built, else none.
    EntryRow* row(const QString& id) const;
    LazyColumn* column() const { return column_; }

  private:
    AppModel& model_;
    LazyColumn* column_;
    std::vector<Entry> entries_;
    EntryRow* measurer_ = nullptr;  // never shown: measures the rows' heights
};

// MARK: section screen

// The screen of one list section. It shows `EmptySection` when the section lists nothing, `EntryList` when
// it lists two or more and no entry is focused, and otherwise `EntryDetail` of the focused entry (the first
// entry when the focus names none of them), with a back link to the list when there is one.
class SectionView : public QWidget {
    Q_OBJECT
  public:
    enum class State { empty, list, detail };

    SectionView(Pane section, AppModel& model, QWidget* parent = nullptr);
    ~SectionView() override;

    Pane section() const { return section_; }
    // Shows another section; its detail, if any, starts afresh.
    void setSection(Pane section);

    State state() const { return state_; }
    EmptySection* emptySection() const { return empty_; }
    EntryList* entryList() const { return list_; }
    // The detail page while one shows, otherwise none.
    EntryDetail* detail() const { return detail_; }

    // Draws the screen again from the model; the model's signals call it.
    void refresh();

  private:
    AppModel& model_;
    Pane section_;
    State state_ = State::empty;
    QStackedLayout* stack_;
    EmptySection* empty_;
    EntryList* list_;
    QWidget* detailPage_;
    EntryDetail* detail_ = nullptr;
};

}  // namespace ostrelle
