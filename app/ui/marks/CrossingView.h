// The crossing: the overview's picture of the whole Mac at the end of Rosetta. Under a header of two labels,
// one wide lane stands for everything that runs natively and one lane follows for each app or add-on that
// needs the user or is already dead; each lane has its name and kind, its track with the note after the
// macOS 28 line, and one button. Rows are built only for the lanes in view and near it (a Mac can have
// hundreds), their heights are kept per width, and built rows are kept by entry id and updated in place when
// the model changes, so a lane already drawn in is not drawn in again.
#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"

class QAbstractScrollArea;

namespace ostrelle {

class PaddedButton;
class TextBlock;

// What one lane row shows.
struct CrossingLane {
    QString key;  // the entry's id; empty for the native lane
    QString name;
    QString kind;
    std::optional<Assessment> assessment;  // none for the native lane
    bool band = false;
    QString note;
    double noteStart = 0.56;
    double noteSpan = 0.42;
    QString actionTitle;
    QString actsOn;  // the entry the button acts on, when its title does not name it
    const DynamicColor* noteColor = &Theme::text3;

    // The row's accessibility label: the name, ". " and the note.
    QString accessibleLabel() const { return name + QStringLiteral(". ") + note; }
    // The button's accessible name: its title, with the entry it acts on when the title does not name it.
    QString actionName() const;
    bool operator==(const CrossingLane&) const = default;
};

// One lane row: the name column (190 points), the middle with the track behind the note, the button column
// (160 points), and the hairline along its top.
class CrossingRow : public QWidget {
    Q_OBJECT
  public:
    explicit CrossingRow(const CrossingLane& lane, QWidget* parent = nullptr);

    void setLane(const CrossingLane& lane);
    const CrossingLane& lane() const { return lane_; }
    PaddedButton* button() const { return button_; }
    LaneTrack* track() const { return track_; }
    TextBlock* noteText() const { return note_; }
    QWidget* middle() const { return middle_; }

  signals:
    void acted();

  private:
    CrossingLane lane_;
    TextBlock* name_;
    TextBlock* kind_;
    QWidget* middle_;
    LaneTrack* track_;
    LaneNoteLayout* notes_;
    TextBlock* note_;
    PaddedButton* button_;
};

class CrossingView : public QWidget {
    Q_OBJECT
  public:
    explicit CrossingView(AppModel& model, QWidget* parent = nullptr);

    // What an entry lane's button does.
    enum class Act { openApplication, open, reveal };

    static QString actionTitle(const Entry& entry);
    static Act action(const Entry& entry);
    // Performs an entry lane's button on the model and the desktop.
    void act(const Entry& entry);

    // The native lane, counting the native entries of `entries`; its note is the "native" lane line of
    // `shipped` (the list that came with the program).
    static CrossingLane nativeLane(const std::vector<Entry>& entries, const Known& shipped);
    static CrossingLane entryLane(const Entry& entry);
    // Every lane in order: the native lane, then `needing`, then `quietDead`.
    static std::vector<CrossingLane> lanes(const AppModel& model);

    // The rows built, in order: those of the lanes in view and near it, the native lane's first when it is
    // among them. The others are built as they scroll into view.
    std::vector<CrossingRow*> rows() const;
    // Whether the rows around the view are all built, with none left for the program's idle passes.
    bool bandBuilt() const { return !placeLater_.isActive(); }
    // Every lane's key in order ("" for the native lane), built or not.
    std::vector<QString> laneKeys() const;
    int laneCount() const { return static_cast<int>(keys_.size()); }
    // The built row of a lane, none when it is not built.
    CrossingRow* row(const QString& key) const { return rows_.value(key, nullptr); }
    // Builds the row of a lane (and those near it) and scrolls it into view; none for an unknown key.
    CrossingRow* reveal(const QString& key);
    // The header's "macOS 28" label starts here, from the crossing's left edge.
    double line28LabelX() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void refresh();
    CrossingLane laneAt(int index) const;
    // Builds the rows in view (and near it), places them and retires those far from view.
    void place();
    void placeWithin(int budget);
    void measureSome();
    int laneHeight(int index, int width);
    static QString shownKey(const CrossingLane& lane);
    int lanesHeight(int width) const;  // measured heights where known, their average elsewhere
    void followScrolling();

    AppModel& model_;
    QWidget* header_;
    SharedEntries needing_, quietDead_;  // the entry lanes, shared with the model
    CrossingLane native_;
    std::vector<QString> keys_;  // per lane: "" for the native lane, else the entry's id (made unique)
    QHash<QString, int> indexOf_;
    QHash<QString, CrossingRow*> rows_;  // built rows by key
    std::vector<CrossingRow*> order_;
    KeptHeights heights_;              // per lane, by width
    std::map<int, QHash<QString, int>> heightsByShown_;  // by width and `shownKey`
    CrossingRow* measurer_ = nullptr;  // never shown
    QTimer measureLater_;
    QTimer placeLater_;  // the rest of the band, after a pass that built the rows in view
    QPointer<QAbstractScrollArea> scroller_;  // the scroll area the crossing scrolls in, if any
    bool placing_ = false;
    // How long the pass may spend building rows out of view, in milliseconds: none in a pass the window asks
    // for, a share of a frame in the passes that build the rest of the band.
    int budget_ = 0;
};

}  // namespace ostrelle
