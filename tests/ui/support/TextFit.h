// Measures the text a window's widgets really paint against the widgets themselves: each widget is drawn
// alone onto a device that keeps every run of text with its box, and the runs are checked for what a reader
// would call cut (an ellipsis, less shown than the widget holds, ink outside the widget or its visible
// parents; a name cut short with an ellipsis is fine where its tooltip holds it whole) or badly wrapped (a
// break inside a word, "macOS" parted from its number, a label that must stand on one line set on two).
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QTextDocument>
#include <QTextItem>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/look/Controls.h"
#include "tests/ui/support/RecordingDevice.h"

namespace ostrelle::test {

// One run of text as it was painted: its characters, its baseline's start point and its ink, in the
// coordinates of the widget that painted it.
struct PaintedRun {
    QString text;
    QPointF origin;
    QRectF ink;
    double width = 0;
    bool clipped = false;  // partly or wholly outside the clip the painter set
};

namespace textfit {

class RecordingEngine final : public QPaintEngine {
  public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & QPaintEngine::DirtyTransform) transform_ = state.transform();
        // The painter's own clip, in the widget's coordinates: what it paints outside is not seen.
        if (dirty & (QPaintEngine::DirtyClipPath | QPaintEngine::DirtyClipRegion)) {
            QPainterPath path;
            if (dirty & QPaintEngine::DirtyClipPath)
                path = state.clipPath();
            else
                path.addRegion(state.clipRegion());
            path = transform_.map(path);
            if (state.clipOperation() == Qt::NoClip)
                clip_.reset();
            else if (state.clipOperation() == Qt::IntersectClip && clip_)
                clip_ = clip_->intersected(path);
            else
                clip_ = path;
        }
        if (dirty & QPaintEngine::DirtyClipEnabled) clipOn_ = state.isClipEnabled();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}

    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QString text = item.text();
        if (text.trimmed().isEmpty()) return;
        const QFontMetricsF metrics(item.font());
        // Across, the run's advance; up and down, the ink of its glyphs, so a fallback glyph with a tall
        // face does not count as cut.
        const QRectF glyphs = metrics.tightBoundingRect(text);
        const QRectF ink(at.x(), at.y() + glyphs.top(), item.width(), glyphs.height());
        const QRectF box = transform_.mapRect(ink);
        const bool clipped = clipOn_ && clip_ && !clip_->boundingRect().adjusted(-1, -1, 1, 1).contains(box);
        runs.push_back({text, transform_.map(at), box, item.width(), clipped});
    }

    std::vector<PaintedRun> runs;

  private:
    QTransform transform_;
    std::optional<QPainterPath> clip_;
    bool clipOn_ = true;
};

class RecordingDevice final : public RecordingDeviceOf<RecordingEngine> {
  public:
    using RecordingDeviceOf::RecordingDeviceOf;
    std::vector<PaintedRun>& runs() { return engine().runs; }
};

// Letters, digits and the apostrophes inside words ("Don’t"): two of them on either side of a break part a
// word.
inline bool wordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QChar(0x2019) || c == QLatin1Char('\'');
}

}  // namespace textfit

// The runs the widget paints itself, without its children, in its own coordinates.
inline std::vector<PaintedRun> paintedRuns(QWidget& widget) {
    textfit::RecordingDevice device(widget.size().expandedTo(QSize(1, 1)));
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return std::move(device.runs());
}

// The text the widget says it shows, when it says (a text block, a plain label, a button, a pop-up's
// choice); empty when it paints text of its own making.
inline QString declaredText(const QWidget& widget) {
    if (const auto* block = qobject_cast<const TextBlock*>(&widget)) return block->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return Qt::mightBeRichText(label->text()) ? QString() : label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* popup = qobject_cast<const QComboBox*>(&widget)) return popup->currentText();
    return QString();
}

// The part of the widget (its own coordinates) that its parents let show: its rectangle clipped by each
// parent up to the page of a scroll area, whose viewport shows it a piece at a time by design.
inline QRectF visibleBox(const QWidget& widget) {
    QRect box = widget.rect();
    const QWidget* child = &widget;
    for (const QWidget* parent = widget.parentWidget(); parent != nullptr && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area != nullptr && area->viewport() == parent) break;
        box &= QRect(widget.mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return QRectF(box);
}

// Texts that must stand on one line wherever they are shown: the titles of a label column and the other
// short labels set in a column of their own.
inline const QSet<QString>& oneLineTexts() {
    static const QSet<QString> texts = {
        // the inspector's titles
        QStringLiteral("Version"), QStringLiteral("Came from"), QStringLiteral("Updates"),
        QStringLiteral("Built for"), QStringLiteral("Main program"), QStringLiteral("Where"),
        // the copies' version column, the lane card's marks, the headings
        QStringLiteral("Version unknown"), QStringLiteral("Now · macOS 27"), QStringLiteral("macOS 28"),
        QStringLiteral("WHAT TO DO"),
        // the settle picker's choices
        QStringLiteral("Not yet"), QStringLiteral("Updated"), QStringLiteral("Replaced"),
        QStringLiteral("Keeping on 27"), QStringLiteral("Don’t need"), QStringLiteral("SETTLED"),
        // the pieces' states
        QStringLiteral("Intel only"), QStringLiteral("Runs natively"), QStringLiteral("32-bit"),
        QStringLiteral("Another processor"), QStringLiteral("Not used on this Mac")};
    return texts;
}

// One fault found in one widget.
struct FitFault {
    const QWidget* widget;
    QString what;
};

// Text of a widget's own making, whose words it does not declare: "macOS" ending a line whose next line, just
// below, starts with a number is the name parted from its number.
inline void checkOwnLines(const std::vector<PaintedRun>& runs,
                          const std::function<void(const QString&)>& fault) {
    static const QRegularExpression macOSAtEnd(QStringLiteral("\\bmacOS\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const PaintedRun& above = runs[i - 1];
        const PaintedRun& below = runs[i];
        const double step = below.origin.y() - above.origin.y();
        if (step > 0 && step < 2.0 * above.ink.height() + 4 && macOSAtEnd.match(above.text).hasMatch() &&
            !below.text.trimmed().isEmpty() && below.text.trimmed().front().isDigit())
            fault(QStringLiteral("parts \"macOS\" from its number: \"%1\" / \"%2\"")
                      .arg(above.text.trimmed(), below.text.trimmed()));
    }
}

// Checks the text one widget paints; appends what is wrong.
inline void checkWidgetText(QWidget& widget, std::vector<FitFault>& faults) {
    std::vector<PaintedRun> runs = paintedRuns(widget);
    if (runs.empty()) return;
    const QString declared = declaredText(widget);
    const auto fault = [&](const QString& what) {
        faults.push_back(
            {&widget, declared.isEmpty() ? what : QStringLiteral("\"%1\": %2").arg(declared, what)});
    };
    // A space that must not break stands for a space.
    for (PaintedRun& run : runs) run.text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));

    // Cut: an ellipsis, or ink outside what the widget and its parents show.
    const QRectF visible = visibleBox(widget);
    constexpr double tolerance = 1.0;
    const QRectF allowed = visible.adjusted(-tolerance, -tolerance, tolerance, tolerance);
    // The program's own texts hold no ellipsis: one painted is a text cut short, whatever the widget says.
    static const QSet<QString> withEllipsis = {QStringLiteral("Settings…")};
    // A button whose title must be cut to its column may be, when its tooltip holds the whole title, its
    // accessible name begins with it, and what shows is the start of it.
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    const auto cutWithWholeTitle = [&](const QString& text) {
        if (button == nullptr || button->toolTip().isEmpty()) return false;
        if (!button->accessibleName().startsWith(button->toolTip())) return false;
        QString start = text.trimmed();
        start.chop(1);  // the ellipsis
        return text.trimmed().endsWith(QChar(0x2026)) && button->toolTip().startsWith(start);
    };
    // A block that may cut a name short with an ellipsis, when its tooltip and accessible name hold the whole
    // text and what shows is the start of it.
    const auto* block = qobject_cast<const TextBlock*>(&widget);
    const bool elidedWhole = [&] {
        if (block == nullptr || !block->elided()) return false;
        if (block->toolTip() != block->text() || block->accessibleName() != block->text()) return false;
        QString shown;
        for (const PaintedRun& run : runs) shown += run.text;
        shown = shown.simplified();
        if (!shown.endsWith(QChar(0x2026))) return false;
        shown.chop(1);
        QString whole = block->text().simplified();
        whole.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
        return whole.remove(QLatin1Char(' ')).startsWith(shown.remove(QLatin1Char(' ')));
    }();
    for (const PaintedRun& run : runs) {
        if (run.text.contains(QChar(0x2026)) && !withEllipsis.contains(declared) &&
            !cutWithWholeTitle(run.text) && !elidedWhole)
            fault(QStringLiteral("shown cut as \"%1\"").arg(run.text));
        if (run.clipped) fault(QStringLiteral("\"%1\" cut by the clip it is painted in").arg(run.text));
        if (!allowed.contains(run.ink))
            fault(QStringLiteral("\"%1\" at (%2,%3 %4x%5) outside its visible box (%6,%7 %8x%9)")
                      .arg(run.text)
                      .arg(run.ink.x(), 0, 'f', 1)
                      .arg(run.ink.y(), 0, 'f', 1)
                      .arg(run.ink.width(), 0, 'f', 1)
                      .arg(run.ink.height(), 0, 'f', 1)
                      .arg(visible.x())
                      .arg(visible.y())
                      .arg(visible.width())
                      .arg(visible.height()));
    }
    // Shown whole: every character of the declared text is painted. A widget that paints more than its text
    // (a cell whose accessible text is its name) is checked for that text alone.
    QString shown;
    for (const PaintedRun& run : runs) shown += run.text;
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    if (declared.isEmpty() || squeezed(shown) != squeezed(declared)) checkOwnLines(runs, fault);
    if (declared.isEmpty() || elidedWhole) return;
    if (!squeezed(shown).contains(squeezed(declared))) {
        fault(QStringLiteral("only \"%1\" is shown").arg(shown));
        return;
    }
    if (squeezed(shown) != squeezed(declared)) return;

    // Lines: runs on one baseline make one line, in the order painted.
    std::map<long, QString> lines;
    std::vector<long> order;
    for (const PaintedRun& run : runs) {
        const long key = std::lround(run.origin.y());
        if (!lines.contains(key)) order.push_back(key);
        lines[key] += run.text;
    }
    if (order.size() < 2) return;
    if (oneLineTexts().contains(declared)) fault(QStringLiteral("wraps over %1 lines").arg(order.size()));

    // Where each line after the first starts in the declared text, and what stands either side.
    qsizetype cursor = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QString line = lines[order[i]].trimmed();
        const qsizetype at = declared.indexOf(line, cursor);
        if (at < 0) return;  // painted in another order than written: nothing more to say about breaks
        if (i > 0 && at > 0) {
            const QChar before = declared[at - 1];
            const QChar after = declared[at];
            if (textfit::wordCharacter(before) && textfit::wordCharacter(after))
                fault(QStringLiteral("breaks inside a word: \"%1\" / \"%2\"")
                          .arg(lines[order[i - 1]].trimmed(), line));
            static const QRegularExpression macOSAtEnd(QStringLiteral("\\bmacOS\\s*$"),
                                                       QRegularExpression::CaseInsensitiveOption);
            if (after.isDigit() && macOSAtEnd.match(declared.left(at)).hasMatch())
                fault(QStringLiteral("parts \"macOS\" from its number: \"%1\" / \"%2\"")
                          .arg(lines[order[i - 1]].trimmed(), line));
        }
        cursor = at + line.size();
    }
}

// Checks every widget shown in the window (itself included).
inline std::vector<FitFault> textFaults(QWidget& window) {
    std::vector<FitFault> faults;
    std::vector<QWidget*> widgets{&window};
    for (QWidget* child : window.findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* widget : widgets)
        if (widget->isVisibleTo(&window) && widget->width() > 0 && widget->height() > 0 &&
            (widget == &window || !widget->isWindow()))
            checkWidgetText(*widget, faults);
    return faults;
}

}  // namespace ostrelle::test
