// The roll: a strip with one mark per app, dashed slots for apps not read yet, a gap and one mark per
// add-on, with an optional row of counts under it. The marks rise from the bottom once when the roll first
// comes on screen. The roll reads nothing from the model: its screen hands it the entries to show and
// updates them in place, so marks that join later keep the roll's risen state.
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/Entry.h"
#include "app/ui/marks/Mark.h"

class QPaintDevice;
class QPainter;
class QVariantAnimation;

namespace ostrelle {

// Where the strip's items go in a strip `width` wide and `tall` high (top-left corner at 0,0). Every slot
// is the item's full column (0 to tall); a pending slot's own rectangle is the bottom `short` of it.
struct RollGeometry {
    double itemWidth = 0;  // the share of every mark and pending slot
    double spacing = 0;    // between neighbouring items; less than asked only where marks would vanish
    std::vector<QRectF> appSlots;
    std::vector<QRectF> pendingSlots;
    std::optional<QRectF> gap;  // the 12-point gap, only with add-ons
    std::vector<QRectF> addOnSlots;
    std::optional<double> addOnLabelX;  // where the add-on count starts, only with add-ons

    static RollGeometry compute(double width, int apps, int pending, int addOns, double tall, double spacing);
    // Where the add-on count starts in a row `width` wide, for `apps` apps and pending slots and `addOns`
    // add-ons (more than none): 12 + (width - 12) * apps / (apps + addOns).
    static double addOnLabelAt(double width, int apps, int addOns);
    // The slot of mark `index`, counting the apps' marks first and then the add-ons'.
    const QRectF& markSlot(int index) const;
};

// Where the labels row's two counts go, each at its natural size: the apps count at the leading edge; the
// add-on count, only with add-ons, where the split of the strip puts it (`addOnX`), moved back only as far
// as it must to end inside the row, and never before its leading edge. They may overlap; they are never cut.
struct RollLabels {
    QRectF apps;
    std::optional<QRectF> addOns;

    // For a row `width` wide whose top is at `top`, in `font` as drawn on `device` (the screen when none).
    static RollLabels compute(double width, double top, int apps, std::optional<double> addOnX, int addOns,
                              const QFont& font, const QPaintDevice* device = nullptr);
    // The row's height: 14, or the height of the font's line when that is taller.
    static double rowHeight(const QFont& font, const QPaintDevice* device = nullptr);
};

class RollView : public QWidget {
    Q_OBJECT
  public:
    using Select = std::function<void(const Entry&)>;

    RollView(SharedEntries apps, SharedEntries addOns, int pending, double shortHeight, double tallHeight,
             double spacing, bool labels, std::optional<QString> selected, Select onSelect,
             QWidget* parent = nullptr);
    ~RollView() override;

    // Replaces what the roll shows; marks new to a roll that has risen show at full height at once. The
    // entries are shared with the screen's model, not copied.
    void setEntries(SharedEntries apps, SharedEntries addOns, int pending);
    void setSelected(std::optional<QString> id);
    void setOnSelect(Select onSelect);

    const SharedEntries& apps() const { return apps_; }
    const SharedEntries& addOns() const { return addOns_; }
    int pending() const { return pending_; }
    int markCount() const { return static_cast<int>(apps_.size() + addOns_.size()); }
    // The entry at a mark index (below `markCount()`): apps first, then add-ons.
    const Entry& entryAt(int index) const;
    bool selectable() const { return static_cast<bool>(onSelect_); }

    // The mark for an entry at an index in the roll, before the rise's scale.
    Mark mark(const Entry& entry, int index) const;
    // The vertical scale of the mark at an index now: 0.05 before the rise, 1 once risen.
    double markScale(int index) const;
    bool risen() const { return risen_; }

    // The spoken summary, the roll's accessibility label.
    QString summary() const { return summary(apps_, addOns_); }
    static QString summary(const SharedEntries& apps, const SharedEntries& addOns);
    // A mark's tooltip: the name, " · " and the verdict's label.
    static QString helpText(const Entry& entry);
    // A mark's accessibility label: the name, ": " and the lane note.
    static QString markLabel(const Entry& entry);
    // The labels row: "N apps, A to Z" and "M add-ons".
    static QString appsLabel(int count);
    static QString addOnsLabel(int count);

    // Where the strip's items go at the widget's width, or at another width.
    RollGeometry stripGeometry() const { return stripGeometry(width()); }
    RollGeometry stripGeometry(double width) const;
    // The labels row's font, and where its counts go at the widget's width or at another width.
    static QFont labelsFont(const QPaintDevice* device = nullptr);
    RollLabels labelRects() const { return labelRects(width()); }
    RollLabels labelRects(double width, const QPaintDevice* device = nullptr) const;
    // The rectangle of the mark at an index in the widget, which takes its clicks.
    QRectF markRect(int index) const;
    // The mark index under a point, -1 where there is none.
    int markAt(const QPointF& point) const;
    // Calls the select action with the mark at an index, when there is one.
    void select(int index);

    // Draws the roll as it stands now (strip and labels row) into `bounds` on any painter, in `look`.
    void paint(QPainter& painter, const QRectF& bounds, Look look) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void rise();
    // Tells assistive technology of the new summary and marks: those from `keptFrom` on are new, the ones
    // before kept; without it, every mark may have changed.
    void announce(std::optional<int> keptFrom);
    // Tells the marks not told yet as added, a few at a time, the rest in a later pass of the event loop.
    void tellSome();
    void prune();
    // The still picture of the strip (marks at their scale now, no selection ring), made again
    // only when what it shows changes; while the marks rise, only those whose scale moved are drawn into it.
    void refreshLayer(Look look);
    // Draws the layer's stale columns again, marks and then dashed slots, as a new layer has them there;
    // false, drawing nothing, where a mark there is not written straight in.
    bool redrawColumns(Look look);
    // Writes the dashed lines of the pending slots, too thin for outlines, straight into the layer: only the
    // pixels inside `within` when it is given.
    void writeThinSlots(Look look, const QRect& within = {});
    void paintStrip(QPainter& painter, const QRectF& bounds, Look look) const;
    // The dashed slots of apps not read yet, laid out as `g` for a strip `width` wide.
    void paintPendingSlots(QPainter& painter, const RollGeometry& g, double width, Look look) const;
    // A pending slot's outline: `short` high, standing on the slot's bottom.
    QRectF pendingRect(const QRectF& slot) const;
    void paintLabels(QPainter& painter, const QRectF& bounds, Look look) const;
    void drawMarkInto(QPainter& painter, const RollGeometry& g, int index, Look look, double scale) const;
    // A mark as the layer holds it: the selection ring is drawn over the layer, never into it.
    Mark stillMark(int index) const;
    // The strip's geometry at the widget's width, made again only when the width or the counts change.
    const RollGeometry& geometryNow() const;
    // The part of the strip whose marks rose between two moments of the rise (in milliseconds).
    QRect risingBetween(double from, double to) const;
    void dropLayer() {
        layer_ = QImage();
        stale_.reset();
    }

    SharedEntries apps_;
    SharedEntries addOns_;
    int pending_ = 0;
    double short_;
    double tall_;
    double spacing_;
    bool labels_;
    std::optional<QString> selected_;
    Select onSelect_;

    bool risen_ = false;
    // Per mark index: its place in the rise (the index it had when the rise began), -1 for a mark that joined
    // later and stands at full height.
    std::vector<int> riseIndex_;
    double riseElapsed_ = 0;  // milliseconds since the rise began
    QImage layer_;
    mutable RollGeometry geometry_;
    mutable std::array<double, 4> geometryKey_{-1, -1, -1, -1};  // width, apps, pending, add-ons
    Look layerLook_{};
    std::vector<double> layerScales_;  // the scale each mark has in the layer
    // The strip's part (in points, from and to) whose pending slots a read turned into marks since the
    // layer was drawn, when they are narrower than a point: drawn again whole at the next paint.
    std::optional<std::pair<double, double>> stale_;
    QPointer<QVariantAnimation> animation_;
    std::optional<QString> pressed_;  // the id of the entry whose mark a press went down on
    // The first mark assistive technology is still to be told of, with every one after it.
    std::optional<int> untoldFrom_;
    QTimer tellLater_;
};

}  // namespace ostrelle
