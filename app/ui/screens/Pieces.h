// Two parts of an entry's detail page that put the readers' raw facts into plain words:
//  - the pieces card: the program files that matter inside an app or an add-on, one row each, a row opening
//    to show its technical line (`pieceRows`, `PiecesView`);
//  - the inspector: the column of facts beside an app's page (`inspectorRows`, `Inspector`).
// The row texts are plain functions of the record and the shipped knowledge list; the widgets show them and
// keep only which rows are open.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <set>
#include <vector>

#include "app/model/Entry.h"
#include "engine/Known.h"

class QGridLayout;
class QVBoxLayout;

namespace ostrelle {

class Chevron;
class SelectableText;
class TextBlock;

// MARK: piece rows

// One line of the pieces card.
struct PieceRow {
    QString id;          // the part's bundle-relative path, or the add-on program's full path
    QString name;        // shown first
    QString what;        // what the piece is
    QString state;       // what it runs on
    QString tech;        // the technical line of an opened row
    bool stops = false;  // stops working without Rosetta: the state is drawn in the needs-you colour

    bool operator==(const PieceRow&) const = default;
};

// At most this many rows are made, however many program files a bundle holds.
inline constexpr std::size_t kMaxPieceRows = 12;

// The rows of an entry: its add-on's programs, or its app's main program and the parts that stop or are
// Intel-only; empty when there is nothing to show. What a part is comes from the part kinds of `known`.
std::vector<PieceRow> pieceRows(const Entry& entry);
std::vector<PieceRow> pieceRows(const AppRecord& app, const Known& known = Known::bundled());
std::vector<PieceRow> pieceRows(const AddOnRecord& addOn);

// "WHAT IT’S MADE OF · " and the count with "PIECE" or "PIECES".
QString piecesHeading(std::size_t count);

// MARK: pieces card

// One row of the pieces card: a flat button with a chevron, the name, what it is and its state; while open,
// the technical line under it, selectable.
class PieceRowView : public QWidget {
    Q_OBJECT
  public:
    explicit PieceRowView(const PieceRow& row, bool open, QWidget* parent = nullptr);

    const PieceRow& row() const { return row_; }
    void setRow(const PieceRow& row);
    bool isOpen() const { return open_; }
    void setOpen(bool open);

    QAbstractButton* button() const { return button_; }
    QWidget* techLine() const;

  signals:
    void toggled(const QString& id);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showTexts();

    PieceRow row_;
    bool open_;
    QAbstractButton* button_;
    TextBlock* name_;
    TextBlock* what_;
    TextBlock* state_;
    Chevron* chevron_;
    QWidget* techHolder_;
    SelectableText* tech_;
};

// The content of the pieces card: the heading and one row view per piece row. It keeps the ids of the
// opened rows for as long as it lives.
class PiecesView : public QWidget {
    Q_OBJECT
  public:
    explicit PiecesView(QWidget* parent = nullptr);

    // Shows these rows, keeping the views (and the opened state) of rows already shown.
    void setRows(const std::vector<PieceRow>& rows);
    const std::vector<PieceRowView*>& rowViews() const { return views_; }
    QString headingText() const;

    const std::set<QString>& openPieces() const { return open_; }
    // Opens the row with this id when it is closed, closes it when it is open.
    void toggle(const QString& id);

  private:
    TextBlock* heading_;
    QVBoxLayout* column_;
    std::vector<PieceRowView*> views_;
    std::set<QString> open_;
};

// MARK: inspector

// One fact of the inspector; rows are identified by their title.
struct InspectorRow {
    QString title;
    QString value;

    bool operator==(const InspectorRow&) const = default;
};

// The en dash that stands for a fact the record does not have; a row holding it is dropped.
inline constexpr char16_t kNoValue = u'\u2013';

// Version, where it came from, how it updates, the system it needs, its main program and where it lies, in
// this order, without the rows whose value is the dash or empty.
std::vector<InspectorRow> inspectorRows(const AppRecord& app);

// The column of facts at the right of an app's page: 270 pixels wide, on a half-transparent sidebar
// background with a hairline along its leading edge.
class Inspector : public QWidget {
    Q_OBJECT
  public:
    explicit Inspector(const AppRecord& app, QWidget* parent = nullptr);

    void setRecord(const AppRecord& app);
    const std::vector<InspectorRow>& rows() const { return rows_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<InspectorRow> rows_;
    QGridLayout* grid_;
};

}  // namespace ostrelle
