// The detail page of one app or add-on: a back link to the list it came from, the verdict, name, sentence and
// notes, the lane card, the pieces card, what to do, the actions and Apple's line, in a scroll area; for an
// app the inspector stands at the right. The page keeps only which piece rows are open; everything else it
// draws from its entry and the model, and `setEntry` shows a fresh state of the same entry in place.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Entry.h"

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace ostrelle {

class AppleLine;
class Card;
class Inspector;
class LaneTrack;
class PiecesView;
class TextBlock;

class EntryDetail : public QWidget {
    Q_OBJECT
  public:
    // One button of the actions row.
    struct Action {
        enum class Kind { openApp, openSite, reveal, trash };
        Kind kind;
        QString text;
        bool prominent;
        bool operator==(const Action&) const = default;
    };

    // `back` is the title of the list to go back to; none shows no back link.
    EntryDetail(const Entry& entry, std::optional<QString> back, AppModel& model, QWidget* parent = nullptr);
    ~EntryDetail() override;

    const Entry& entry() const { return entry_; }
    const std::optional<QString>& back() const { return back_; }
    // Shows a new state of the entry (after a new read) in place, keeping the scroll position and the opened
    // piece rows that are still there.
    void setEntry(const Entry& entry);

    // The ids of the piece rows that are open.
    const std::set<QString>& openPieces() const;

    // The buttons of the actions row for an entry, in order.
    static std::vector<Action> actions(const Entry& entry, const AppModel& model);
    // Whether the page offers to move the entry's app to the Trash: an app already dead, lying inside
    // "/Applications/", that the Trash rules allow with the app's source.
    static bool offersTrash(const Entry& entry, const AppModel& model);

    // The parts of the page, for its owner and for tests; a part that is left out is hidden or none.
    QAbstractButton* backLink() const { return backLink_; }
    QWidget* laneCard() const;
    LaneTrack* lane() const { return lane_; }
    QWidget* piecesCard() const;
    PiecesView* pieces() const { return pieces_; }
    QWidget* stepsBlock() const { return steps_; }
    Inspector* inspector() const { return inspector_; }
    const std::vector<QAbstractButton*>& actionButtons() const { return actionButtons_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QStringList texts() const;  // every text of the main column, top to bottom, for tests and checks

  private:
    void build();
    void showHeader();
    void showLane();
    void showSteps();
    void showActions();
    void act(Action::Kind kind);

    Entry entry_;
    std::optional<QString> back_;
    AppModel& model_;

    QHBoxLayout* page_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QAbstractButton* backLink_ = nullptr;
    TextBlock* label_;
    TextBlock* name_;
    TextBlock* sentence_;
    QVBoxLayout* notesColumn_;
    std::vector<TextBlock*> notes_;
    Card* laneCard_;
    LaneTrack* lane_;
    TextBlock* laneNote_;
    Card* piecesCard_;
    PiecesView* pieces_;
    QWidget* steps_;
    QVBoxLayout* stepsColumn_;
    std::vector<std::string> shownSteps_;
    QHBoxLayout* actionsRow_;
    std::vector<Action> shownActions_;
    QString actionsName_;  // the entry name the Trash button asks about
    std::vector<QAbstractButton*> actionButtons_;
    AppleLine* appleLine_;
    Inspector* inspector_ = nullptr;
};

}  // namespace ostrelle
