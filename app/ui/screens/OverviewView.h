// The overview, the first section of the main window: in one scrolling column the answer to the program's
// question, the Rosetta sentence when Rosetta is missing, what changed since the last read, the roll of every
// app and add-on, the crossing after a read, and Apple's own line. Everything it shows follows the model.
#pragma once

#include <QScrollArea>
#include <QString>
#include <optional>
#include <vector>

#include "app/model/Entry.h"

namespace ostrelle {

class AppModel;
class AppleLine;
class Card;
class ChangesCard;
class CrossingView;
class RollView;
class TextBlock;

// What a roll of the whole Mac shows: while a read runs, the apps read so far (copies included) and a pending
// slot for each app still to read, no add-ons; otherwise the held result's distinct apps and its add-ons, or
// nothing when no result is held.
struct ReadRoll {
    SharedEntries apps;  // shared with the model
    SharedEntries addOns;
    int pending = 0;
};
ReadRoll readRoll(const AppModel& model);

class OverviewView : public QScrollArea {
    Q_OBJECT
  public:
    OverviewView(AppModel& model, QWidget* parent = nullptr);

    // "Reading <done> of <total> apps." while a read runs; else the held result's answer; else "Reading your
    // apps.".
    static QString answer(const AppModel& model);
    // The shipped list's "noRosetta" sentence when the held result says for certain that Rosetta is not
    // installed; none otherwise (also while a later read runs, which has no result yet).
    static std::optional<QString> rosettaLine(const AppModel& model);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();
    void refreshRoll();

    AppModel& model_;
    TextBlock* answer_;
    TextBlock* rosetta_;
    ChangesCard* changes_;
    Card* rollCard_;
    RollView* roll_;
    CrossingView* crossing_;
    AppleLine* appleLine_;
    bool rollDue_ = false;  // a refresh of the roll is queued
};

}  // namespace ostrelle
