// The crossing: the overview's picture of the whole Mac at the end of Rosetta. Under a header of two labels,
// one wide lane stands for everything that runs natively and one lane follows for each app or add-on that
// needs the user or is already dead; each lane has its name and kind, its track with the note after the
// macOS 28 line, and one button. Rows are kept by entry id and updated in place when the model changes, so a
// lane already drawn in is not drawn in again.
#pragma once

#include <QHash>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "app/ui/marks/LaneTrack.h"

class QVBoxLayout;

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
    const DynamicColor* noteColor = &Theme::text3;

    // The row's accessibility label: the name, ". " and the note.
    QString accessibleLabel() const { return name + QStringLiteral(". ") + note; }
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

    // The rows in order, the native lane's first.
    std::vector<CrossingRow*> rows() const;
    // The header's "macOS 28" label starts here, from the crossing's left edge.
    double line28LabelX() const;

  private:
    void refresh();

    AppModel& model_;
    QVBoxLayout* column_;
    QWidget* header_;
    QHash<QString, CrossingRow*> rows_;
    std::vector<CrossingRow*> order_;
    std::map<QString, Entry> entries_;  // the entry behind each entry lane, by key
};

}  // namespace ostrelle
