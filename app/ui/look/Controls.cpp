/*
 * Draws the basic controls by hand with QPainter, in colours asked for at paint time, so a change
 * of appearance needs only a repaint. Most of the code serves wrapping text: free helpers run a
 * QTextLayout line by line, and TextBlock keeps what they find. Its setters drop what their change
 * makes stale before they ask for a new tooltip, geometry or paint, because each of those may lay
 * the text out again. Height questions from layouts go through the kept results first and shape
 * text only when these hold no answer.
 */
#include "app/ui/look/Controls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Focus.h"

namespace ostrelle {

// The radius shrinks by the same half stroke as the edges, so an outline keeps its corners
// concentric with a fill of the full rectangle: radius 12 with a stroke of 0.5 gives an inset of
// 0.25 and a radius of 11.75.
QPainterPath roundedInside(const QRectF& rect, double radius, double strokeWidth) {
    const double inset = strokeWidth / 2;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    return path;
}

// MARK: PaddedButton

PaddedButton::PaddedButton(const QString& text, bool prominent, QWidget* parent)
    : QAbstractButton(parent), prominent_(prominent) {
    setText(text);
    setFont(Theme::system(13, prominent ? QFont::Medium : QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    // The keyboard reaches it with Tab; a click presses it without taking the keys from where they are.
    setFocusPolicy(Qt::TabFocus);
    // The radius of 7 is the one paintEvent draws with. The ring lies 3 outside the button, and
    // FocusRing adds the two, so its own corner has a radius of 10.
    setFocusRingShape(this, {7, 3});
    pressOnReturn(this);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// Disabled wins over pressed: a disabled button gets 0.45 whatever `pressed` says.
double PaddedButton::opacity(bool enabled, bool pressed) {
    if (!enabled) return 0.45;
    return pressed ? 0.75 : 1.0;
}

QSize PaddedButton::sizeHint() const {
    return hint_.of(text(), font(), [this] {
        const QFontMetricsF metrics(font());
        // The 28 is the 14 on each side that paintEvent takes off again before drawing the text;
        // change both together. An advance of 50.2 gives 51 + 28 = 79. The height is at least 30,
        // and more only when the font needs it.
        const double width = std::ceil(metrics.horizontalAdvance(text())) + 28;
        return QSize(static_cast<int>(width), std::max(30, static_cast<int>(std::ceil(metrics.height()))));
    });
}

void PaddedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(isEnabled(), isDown()));
    const QRectF bounds = rect();
    painter.fillPath(roundedInside(bounds, 7), prominent_ ? Theme::forest() : Theme::card());
    if (!prominent_) {
        painter.setPen(QPen(Theme::hairline(), 1));
        // The path runs half a pixel inside the edge, so the pen of width 1 covers the outermost
        // pixel and is not clipped by the widget.
        painter.drawPath(roundedInside(bounds, 7, 1));
    }
    painter.setPen(prominent_ ? Theme::onForest() : Theme::text());
    painter.setFont(font());
    painter.drawText(bounds.adjusted(14, 0, -14, 0), Qt::AlignCenter, text());
}

// MARK: Card

Card::Card(double padding, QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    // Layout margins are whole pixels, so a fractional padding is rounded to the nearest one: 12.5
    // becomes 13.
    const int margin = static_cast<int>(std::lround(padding));
    layout_->setContentsMargins(margin, margin, margin, margin);
    layout_->setSpacing(0);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedInside(rect(), 12), Theme::card());
    painter.setPen(QPen(Theme::hairline(), 0.5));
    painter.drawPath(roundedInside(rect(), 12, 0.5));
}

// MARK: TextBlock

QString unbrokenNumbers(const QString& text) {
    // Most texts never name macOS: they are given back as they are, without the expression's pass.
    if (!text.contains(QLatin1String("macOS "), Qt::CaseInsensitive)) return text;
    // The digit is only looked at, not matched, so the replacement touches the name and its space
    // alone; the captured name keeps its own capitals. One character replaces one, so the text
    // keeps its length.
    static const QRegularExpression nameAndNumber(QStringLiteral("\\b(macOS) (?=\\d)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    return out.replace(nameAndNumber, QStringLiteral("\\1") + QChar(QChar::Nbsp));
}

namespace {

// Lays the text out at a width, breaking lines only between words; only a single word wider than the line
// is broken, where it must be. Gives the height it takes.
double layOut(QTextLayout& layout, double width, Qt::Alignment alignment) {
    QTextOption option;
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    QTextOption breaking = option;
    breaking.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Word wrap lets a word that is too long stick out past the line, and this is how that
        // shows. Setting the width a second time lays the same line out again under the other
        // option; word wrap is then put back, so the following lines break between words again.
        if (line.naturalTextWidth() > width) {
            // The line starts with a word wider than the line: that word alone is broken.
            layout.setTextOption(breaking);
            line.setLineWidth(width);
            layout.setTextOption(option);
        }
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// The lines of a text at a width, at most `most` of them, no word broken: the line that starts with a word
// wider than the line, or the last line when more text follows, shows the rest of the text cut short with an
// ellipsis.
struct Lines {
    QStringList lines;
    bool elided = false;
};
// `most` must be at least 1: with 0 the count below would never match and no limit would apply.
// With 2 and a text of three lines, the first line is added as it stands; at the second, 1 + 1 ==
// 2 and more text follows, so everything from there on is elided into one line.
Lines fewLines(const QString& text, const QFont& font, double width, int most) {
    Lines out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // Only spaces left after the line do not count as more text, so trailing blanks bring no
        // ellipsis.
        const bool more = !QStringView(text).mid(end).trimmed().isEmpty();
        if (line.naturalTextWidth() > width || (out.lines.size() + 1 == most && more)) {
            const QString rest = QStringView(text).mid(line.textStart()).trimmed().toString();
            out.lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            out.elided = true;
            break;
        }
        out.lines << QStringView(text).mid(line.textStart(), line.textLength()).trimmed().toString();
    }
    layout.endLayout();
    return out;
}

// One line laid out alone, for drawing and measuring the lines of a block with a most lines.
double layOutLine(QTextLayout& layout, double top, double width, Qt::Alignment alignment) {
    // The text was already cut to the width, but by QFontMetricsF; without wrapping, a small
    // difference in measuring cannot push its end onto a second line. Only the line's own height
    // is returned, and the caller adds it to `top` for the next.
    QTextOption option;
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double height = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        height = line.height();
    }
    layout.endLayout();
    return height;
}

// Lays the text out unwrapped: one line, or one per line break. The layout keeps its glyphs, so that the
// words can be measured where they stand on the line without shaping the text again.
void layOutUnwrapped(QTextLayout& layout) {
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A line is laid out only once it has a width. This one is merely large, as the option
        // already forbids wrapping.
        line.setLineWidth(1e6);
    }
    layout.endLayout();
}

double widestLine(const QTextLayout& layout) {
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
}

// The width a text takes unwrapped, as the layout measures it (its widest line).
double unwrappedWidth(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layOutUnwrapped(layout);
    return widestLine(layout);
}

// The non-breaking space is left out on purpose of the measure: a name and number joined by
// unbrokenNumbers count as one word, and so the widest word includes both.
bool breaksWords(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// The widest word of a text laid out unwrapped, measured where its letters stand on their line: shaping
// gives a word the same advances there as alone.
double widestWordIn(const QTextLayout& layout) {
    const QString& text = layout.text();
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int end = line.textStart() + line.textLength();
        for (int at = line.textStart(); at < end;) {
            if (breaksWords(text[at])) {
                ++at;
                continue;
            }
            int stop = at;
            while (stop < end && !breaksWords(text[stop])) ++stop;
            // In right-to-left text the end of a word stands left of its start, so the difference
            // can be negative; its size is the width.
            widest = std::max(widest, std::abs(line.cursorToX(stop) - line.cursorToX(at)));
            at = stop;
        }
    }
    return widest;
}

}  // namespace

int textWidth(const QString& text, const QFont& font) {
    return static_cast<int>(std::ceil(unwrappedWidth(unbrokenNumbers(text), font)));
}

int widestWord(const QString& text, const QFont& font) {
    QTextLayout layout(unbrokenNumbers(text), font);
    layOutUnwrapped(layout);
    return static_cast<int>(std::ceil(widestWordIn(layout)));
}

TextBlock::TextBlock(const QString& text, QFont font, const DynamicColor& color, QWidget* parent)
    : QWidget(parent), text_(text), shown_(unbrokenNumbers(text)), font_(std::move(font)), color_(color) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for a height at a given width only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    accessible::setRole(this, QAccessible::StaticText);  // before the name, whose change asks for a face
    accessible::setName(this, text_);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// Defined here, where QTextLayout is a complete type: the header only declares it, and destroying
// the kept layouts needs the whole type.
TextBlock::~TextBlock() = default;

// Width 0 marks an empty slot: widths are raised to at least 1 before they are looked up, so it
// never matches. The unwrapped measures stay, as they depend on the text and font alone; setText
// and setFont drop those themselves.
void TextBlock::forgetLayout() {
    laid_.reset();
    heights_.fill({0, 0});
}

void TextBlock::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    shown_ = unbrokenNumbers(text);
    unwrapped_.reset();
    forgetLayout();
    accessible::setName(this, text_);
    followElision();
    updateGeometry();
    update();
}

// Hides QWidget::setFont, which is not virtual: a call through a QWidget pointer does not come
// here, and the text is laid out in `font_`, not in the widget's own font.
void TextBlock::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    unwrapped_.reset();
    forgetLayout();
    followElision();
    updateGeometry();
    update();
}

// A negative count is taken as 0, no limit. The unwrapped measures remain valid, since they do not
// depend on the limit.
void TextBlock::setMaximumLines(int lines) {
    lines = std::max(0, lines);
    if (lines == maxLines_) return;
    maxLines_ = lines;
    forgetLayout();
    followElision();
    updateGeometry();
    update();
}

TextBlock::Laid TextBlock::layOutAt(int width) const {
    Laid out;
    out.width = std::max(1, width);
    // Empty text gives height 0 and no layouts, which linesAt relies on before it takes the front
    // one.
    if (text_.isEmpty()) return out;
    if (maxLines_ > 0) {
        Lines few = fewLines(shown_, font_, out.width, maxLines_);
        out.elided = few.elided;
        out.lines = std::move(few.lines);
        double height = 0;
        for (const QString& shown : out.lines) {
            auto line = std::make_unique<QTextLayout>(shown, font_);
            line->setCacheEnabled(true);  // drawn again and again: shaped once
            height += layOutLine(*line, height, out.width, alignment_);
            out.layouts.push_back(std::move(line));
        }
        out.height = static_cast<int>(std::ceil(height));
        return out;
    }
    auto layout = std::make_unique<QTextLayout>(shown_, font_);
    layout->setCacheEnabled(true);
    out.height = static_cast<int>(std::ceil(layOut(*layout, out.width, alignment_)));
    out.layouts.push_back(std::move(layout));
    return out;
}

const TextBlock::Laid& TextBlock::laidOut() const {
    const int width = std::max(1, this->width());
    if (!laid_ || laid_->width != width) {
        laid_ = layOutAt(width);
        // The slots are used in turn, so a fifth width overwrites the oldest of the four.
        heights_[nextHeight_++ % heights_.size()] = {width, laid_->height};
    }
    return *laid_;
}

QStringList TextBlock::linesAt(int width) const {
    std::optional<Laid> elsewhere;  // at a width other than the widget's, not kept
    // Both widths are clamped as the layouts clamp them, so that widths of 0 and 1 count as the
    // same.
    if (std::max(1, width) != std::max(1, this->width())) elsewhere = layOutAt(width);
    const Laid& laid = elsewhere ? *elsewhere : laidOut();
    if (maxLines_ > 0 || laid.layouts.empty()) return laid.lines;
    const QTextLayout& layout = *laid.layouts.front();
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << shown_.mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

// A text that fits on one line cannot be cut, and the unwrapped measures tell that without laying
// it out at this width.
bool TextBlock::elided() const {
    return maxLines_ > 0 && !text_.isEmpty() && !oneLineHeight(std::max(1, width())) && laidOut().elided;
}

void TextBlock::showElisionTip() {
    // When the text fits, the null string clears a tip set while it was cut short.
    if (maxLines_ > 0) setToolTip(elided() ? text_ : QString());
}

void TextBlock::followElision() {
    // Before its first resize the widget has only a default width, and eliding at that would give
    // a wrong tip and a wasted layout.
    if (testAttribute(Qt::WA_Resized) || isVisible()) showElisionTip();
}

void TextBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showElisionTip();
}

// The kept layout holds no colour, as paintEvent sets it through the pen, so nothing needs laying
// out again.
void TextBlock::setColor(const DynamicColor& color) {
    color_ = color;
    update();
}

void TextBlock::setAlignment(Qt::Alignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    forgetLayout();
    // Alignment moves lines sideways but changes no size, so the layouts around need not be told.
    update();
}

// Goes from cheap to dear: heights kept, the current layout, the one-line measure, then a real
// layout. At the widget's own width that layout is kept, since painting will want it; at another
// width only its height is.
int TextBlock::heightForWidth(int width) const {
    if (text_.isEmpty()) return 0;
    width = std::max(1, width);
    for (const auto& [seen, height] : heights_)
        if (seen == width) return height;
    if (laid_ && laid_->width == width) return laid_->height;
    if (const auto one = oneLineHeight(width)) return *one;
    if (width == std::max(1, this->width())) return laidOut().height;
    const int height = layOutAt(width).height;
    heights_[nextHeight_++ % heights_.size()] = {width, height};
    return height;
}

const TextBlock::Unwrapped& TextBlock::unwrapped() const {
    if (!unwrapped_) {
        QTextLayout layout(shown_, font_);
        layOutUnwrapped(layout);
        Unwrapped out;
        out.width = widestLine(layout);
        out.widestWord = widestWordIn(layout);
        out.lines = layout.lineCount();
        if (out.lines == 1) out.lineHeight = layout.lineAt(0).height();
        unwrapped_ = out;
    }
    return *unwrapped_;
}

std::optional<int> TextBlock::oneLineHeight(int width) const {
    const Unwrapped& one = unwrapped();
    // Compared with the unrounded width: 80 holds a text 79.6 wide but not one of 80.3. A text
    // with line breaks gets none even when its lines would all fit, because `lineHeight` is filled
    // in only for a single line.
    if (one.lines != 1 || width < one.width) return std::nullopt;
    return static_cast<int>(std::ceil(one.lineHeight));
}

int TextBlock::naturalWidth() const {
    return static_cast<int>(std::ceil(unwrapped().width));
}

int TextBlock::widestWord() const {
    return static_cast<int>(std::ceil(unwrapped().widestWord));
}

QSize TextBlock::sizeHint() const {
    // A text 300 wide asks for 300 and one line; one 900 wide asks for 560 and the height it wraps
    // to there.
    const int width = std::min(naturalWidth(), 560);
    return QSize(width, heightForWidth(width));
}

// The width is capped by the hint's, so the minimum never exceeds it: a lone narrow letter takes
// less than itself plus an ellipsis, and a word 700 wide is held to 560. The height is one line
// only; the height for a real width comes from heightForWidth.
QSize TextBlock::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    const int height = static_cast<int>(std::ceil(metrics.height()));
    // A block that may cut its text short needs room for a letter and the ellipsis only.
    if (maxLines_ > 0 && !text_.isEmpty()) {
        const int least =
            static_cast<int>(std::ceil(metrics.horizontalAdvance(text_.left(1) + QChar(0x2026))));
        return QSize(std::min(least, sizeHint().width()), height);
    }
    return QSize(std::min(widestWord(), sizeHint().width()), height);
}

void TextBlock::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(color_());
    // Each line's position was stored when it was laid out, so all layouts are drawn from the same
    // origin.
    for (const auto& layout : laidOut().layouts) layout->draw(&painter, QPointF(0, 0));
}

// MARK: LinkButton

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    accessible::setRole(this, QAccessible::Link);  // before the text and name, whose changes ask for a face
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(this, {4, 4});
    pressOnReturn(this);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 1,
                 static_cast<int>(std::ceil(metrics.height())));
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.setPen(Theme::forest());
    painter.setFont(font());
    // Drawing at a point places the baseline there, so the ascent puts the top of the text at the
    // widget's top edge.
    painter.drawText(QPointF(0, QFontMetricsF(font()).ascent()), text());
}

// MARK: Ground

Ground::Ground(QWidget* parent) : QWidget(parent) {
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Ground::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::ground());
}

}  // namespace ostrelle
