// The lane: one verdict's road across the end of Rosetta, a track that runs from now (the leading edge) past
// the dashed macOS 28 line. `LaneGeometry` works out where every piece goes, `LaneTrack::paint` draws it onto
// any painter in an explicit look (screen, PDF page), and the `LaneTrack` widget draws it in its frame with
// a one-time draw-in animation. `LaneNoteLayout` places a lane's note after the line; `topHairline` rules the
// top edge of a row.
#pragma once

#include <QLayout>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "app/ui/look/Theme.h"
#include "engine/Assessor.h"
#include "engine/Verdict.h"

class QPainter;
class QVariantAnimation;

namespace ostrelle {

// Where each piece of a lane goes in a frame of a given size, in the frame's own coordinates (its top-left
// corner is 0,0), in the final, fully drawn form.
struct LaneGeometry {
    struct Capsule {
        QRectF rect;                          // full width; radius min(width, height) / 2
        const DynamicColor* color = nullptr;  // &Theme::forest, &Theme::saffron or &Theme::text2
        bool grows = true;                    // takes part in the draw-in (the dead stub does not)
        bool operator==(const Capsule&) const = default;
    };

    double line = 0;     // x of the macOS 28 line
    double lineTop = 0;  // the line runs from lineTop to lineBottom, dashed 3 on 3 off
    double lineBottom = 0;
    double centre = 0;               // y of the track's centre line
    double thickness = 0;            // the track thickness T of the frame (band 8, compact 3, else 4)
    std::optional<Capsule> capsule;  // none for cantTell
    std::optional<QRectF> tick;      // the 2 by 18 saffron crossing tick; may reach beyond the frame

    static LaneGeometry of(VerdictID verdict, bool band, double at, bool compact, QSizeF frame);
    // The pieces for a verdict given the frame width, the line's x and the track's centre y.
    static LaneGeometry track(VerdictID verdict, bool band, bool compact, double width, double line,
                              double y);

    // How far the tick reaches above and below a frame of this height (0 where it stays inside), so that a
    // caller with a low frame can leave room for it.
    static QMarginsF overhang(double height, bool compact);
};

// The lane track widget. Its lane frame is its contents rectangle (the widget less its contents margins);
// the tick may be drawn into the margins, never beyond the widget (widgets clip). A caller whose frame is
// lower than 18 points and that wants the tick whole gives the widget `LaneGeometry::overhang` as vertical
// contents margins, or draws with `paint` itself. The widget is left out of the accessible tree.
class LaneTrack : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
  public:
    // No assessment draws a native track.
    LaneTrack(std::optional<Assessment> assessment, bool band, double at, bool compact,
              QWidget* parent = nullptr);
    ~LaneTrack() override;

    const std::optional<Assessment>& assessment() const { return assessment_; }
    // A new assessment shows in its final form at once once the track has been drawn.
    void setAssessment(std::optional<Assessment> assessment);
    VerdictID verdict() const { return assessment_ ? assessment_->verdict : VerdictID::native; }
    bool band() const { return band_; }
    double at() const { return at_; }
    bool compact() const { return compact_; }

    // True from the first time the track is shown (the draw-in has started or ended); never false again.
    bool drawn() const { return drawn_; }
    // How far the draw-in has come: 0 before, 1 when done.
    double progress() const { return progress_; }

    // Draws a lane into `frame` in `look`, at a draw-in progress (1 = final form). Nothing is clipped.
    static void paint(QPainter& painter, const QRectF& frame, VerdictID verdict, bool band, double at,
                      bool compact, Look look, double progress = 1.0);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void setProgress(double progress);

    std::optional<Assessment> assessment_;
    bool band_;
    double at_;
    bool compact_;
    bool drawn_ = false;
    double progress_ = 0;
    QPointer<QVariantAnimation> animation_;
};

// A layout for one note after a lane's line: its first item starts `start` of the width plus 8 points in and
// is `span` of the width less 8 points wide, at the top; later items are neither measured nor placed. Its
// height is exactly the first item's height at that width (0 with no item), plus the layout's margins; with
// no width to go by it measures at 400 points.
class LaneNoteLayout : public QLayout {
    Q_OBJECT
  public:
    LaneNoteLayout(double start, double span, QWidget* parent = nullptr);
    ~LaneNoteLayout() override;

    double start() const { return start_; }
    double span() const { return span_; }
    // Moves the note to another start and span.
    void setPlacement(double start, double span);

    // The width proposed to the note in bounds this wide: span × width − 8, never below 0.
    double noteWidth(double width) const;
    // The note's rectangle within bounds (margins already taken off).
    QRectF noteRect(const QRectF& bounds) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

  private:
    double start_;
    double span_;
    QList<QLayoutItem*> items_;
};

// Rules the top edge of a row: a 1-point `Theme::hairline` line over the row's content, as wide as the row,
// kept there as the row resizes.
void topHairline(QWidget* row);
// The same line drawn onto a painter for a row's rectangle.
void paintTopHairline(QPainter& painter, const QRectF& row, Look look);

}  // namespace ostrelle
