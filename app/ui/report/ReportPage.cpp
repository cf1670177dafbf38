#include "app/ui/report/ReportPage.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "app/model/Text.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/marks/LaneTrack.h"

namespace ostrelle {

namespace {

constexpr double kPadding = 40;
constexpr double kSpacing = 14;     // between the page's column children
constexpr double kTodoSpacing = 8;  // between the lines of the to-do list
constexpr double kNameWidth = 130;
constexpr double kRowSpacing = 10;
constexpr double kLaneHeight = 12;
constexpr double kLaneAt = 0.58;
constexpr double kContentWidth = ReportPage::kWidth - 2 * kPadding;

// The page keeps the day look in every appearance.
constexpr Look kDay{false, false};

// The footnote: what Apple says of Rosetta's end, then the short address of its support article 102527.
const QString kFootnote =
    QStringLiteral(
        "Apple: Rosetta is available through macOS 27; from macOS 28, only for certain older, "
        "unmaintained games.") +
    ' ' + QStringLiteral("support.apple.com/102527");

// Fonts and text are laid out for this 72-dpi device, so that a size in points is a size in pixels and the
// measured page is the printed one, whatever device it is drawn on.
QImage& pageDevice() {
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QColor fixedGrey() {
    return colorFromHex(u"#6E6E73");
}

std::vector<Entry> reportList(const AppModel& model) {
    auto list = model.needing();
    for (auto& dead : model.quietDead()) list.push_back(std::move(dead));
    return list;
}

// One laid-out text placed on the page.
struct PlacedText {
    std::unique_ptr<QTextLayout> layout;
    QPointF origin;
    QColor color;
};

}  // namespace

struct ReportPage::Layout {
    Content content;
    std::vector<PlacedText> texts;
    std::vector<std::pair<QRectF, VerdictID>> lanes;
    PlacedText footnote;  // where it stands on a page of natural height
    double naturalHeight = 0;
};

namespace {

// Lays out `string` in lines no wider than `width`, "macOS" kept with its number; with no width, on one
// line as written.
PlacedText wrapped(const QString& string, const QFont& font, std::optional<double> width, QColor color) {
    const QString shown = width ? unbrokenNumbers(string) : string;
    PlacedText block{std::make_unique<QTextLayout>(shown, font, &pageDevice()), {}, color};
    QTextOption option;
    option.setWrapMode(width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    block.layout->setTextOption(option);
    block.layout->setCacheEnabled(true);
    block.layout->beginLayout();
    double y = 0;
    for (QTextLine line = block.layout->createLine(); line.isValid(); line = block.layout->createLine()) {
        line.setLineWidth(width.value_or(1e6));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    block.layout->endLayout();
    return block;
}

double heightOf(const PlacedText& block) {
    return block.layout->boundingRect().height();
}

double widthOf(const PlacedText& block) {
    double width = 0;
    for (int i = 0; i < block.layout->lineCount(); ++i)
        width = std::max(width, block.layout->lineAt(i).naturalTextWidth());
    return width;
}

}  // namespace

ReportPage::ReportPage(const AppModel& model, ReportRange range, std::optional<double> height)
    : ReportPage(model, reportList(model), range, height) {}

ReportPage::ReportPage(const AppModel& model, const std::vector<Entry>& list, ReportRange range,
                       std::optional<double> height)
    : height_(height) {
    const int count = static_cast<int>(list.size());
    range.lower = std::clamp(range.lower, 0, count);
    range.upper = std::clamp(range.upper, range.lower, count);
    range_ = range;

    auto layout = std::make_shared<Layout>();
    Content& c = layout->content;
    c.title = QStringLiteral("Ostrelle report");
    c.stamp = stampText(model.macOSVersion(), AppModel::reportDate(model.reportMoment()));
    if (range.lower == 0) c.answer = model.result() ? toQString(model.result()->answer) : QString();
    for (int i = range.lower; i < range.upper; ++i) {
        const Entry& entry = list[static_cast<std::size_t>(i)];
        const Assessment& a = entry.assessment;
        c.rows.push_back({entry.name, a.verdict});
        const QString todo = a.steps.empty() ? toQString(a.sentence) : toQString(a.steps.front());
        c.todo << QString::number(i + 1) + ". " + entry.name + ": " + todo;
    }
    c.footnote = kFootnote;

    const QPaintDevice* device = &pageDevice();
    const QColor ink = Theme::text.resolve(kDay);
    const QFont small = Theme::system(10, QFont::Normal, device);
    const QFont name = Theme::system(11, QFont::DemiBold, device);
    const QFont body = Theme::system(11, QFont::Normal, device);
    const QFont note = Theme::system(9.5, QFont::Normal, device);

    double y = kPadding;
    auto place = [&](PlacedText block, QPointF origin) {
        block.origin = origin;
        layout->texts.push_back(std::move(block));
    };

    // The header: the title at the leading edge, the version and date at the trailing one, on one line.
    PlacedText title = wrapped(c.title, small, std::nullopt, fixedGrey());
    PlacedText stamp = wrapped(c.stamp, small, std::nullopt, fixedGrey());
    const double titleHeight = heightOf(title), stampHeight = heightOf(stamp);
    const double headerHeight = std::max(titleHeight, stampHeight);
    const double stampWidth = widthOf(stamp);
    place(std::move(title), {kPadding, y + (headerHeight - titleHeight) / 2});
    place(std::move(stamp), {kPadding + kContentWidth - stampWidth, y + (headerHeight - stampHeight) / 2});
    y += headerHeight + kSpacing;

    if (c.answer) {
        PlacedText answer = wrapped(*c.answer, Theme::geologica(19, 600, device), kContentWidth, ink);
        const double answerHeight = c.answer->isEmpty() ? 0 : heightOf(answer);
        place(std::move(answer), {kPadding, y});
        y += answerHeight + kSpacing;
    }

    const double laneX = kPadding + kNameWidth + kRowSpacing;
    const double laneWidth = kContentWidth - kNameWidth - kRowSpacing;
    for (const auto& row : c.rows) {
        PlacedText label = wrapped(row.name, name, kNameWidth, ink);
        const double labelHeight = heightOf(label);
        const double rowHeight = std::max(labelHeight, kLaneHeight);
        place(std::move(label), {kPadding, y + (rowHeight - labelHeight) / 2});
        layout->lanes.emplace_back(QRectF(laneX, y + (rowHeight - kLaneHeight) / 2, laneWidth, kLaneHeight),
                                   row.verdict);
        y += rowHeight + kSpacing;
    }

    for (int i = 0; i < c.todo.size(); ++i) {
        if (i > 0) y += kTodoSpacing;
        PlacedText line = wrapped(c.todo[i], body, kContentWidth, ink);
        const double lineHeight = heightOf(line);
        place(std::move(line), {kPadding, y});
        y += lineHeight;
    }
    // The to-do list and the flexible space before the footnote are children of the column even when they
    // are empty, so each brings its spacing.
    y += kSpacing + kSpacing;

    layout->footnote = wrapped(c.footnote, note, kContentWidth, fixedGrey());
    layout->footnote.origin = {kPadding, y};
    y += heightOf(layout->footnote) + kPadding;

    layout->naturalHeight = y;
    layout_ = std::move(layout);
}

ReportPage::~ReportPage() = default;

const ReportPage::Content& ReportPage::content() const {
    return layout_->content;
}

double ReportPage::naturalHeight() const {
    return layout_->naturalHeight;
}

QSizeF ReportPage::size() const {
    return QSizeF(kWidth, height_.value_or(layout_->naturalHeight));
}

void ReportPage::paint(QPainter& painter) const {
    const QSizeF pageSize = size();
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), pageSize), Qt::IntersectClip);
    painter.fillRect(QRectF(QPointF(0, 0), pageSize), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    for (const PlacedText& block : layout_->texts) {
        painter.setPen(block.color);
        block.layout->draw(&painter, block.origin);
    }
    // On a page of fixed height the flexible space takes what is left, pushing the footnote to the bottom;
    // on a page too short for its content the footnote falls below the edge with the rest.
    const PlacedText& footnote = layout_->footnote;
    const double drop = std::max(0.0, pageSize.height() - layout_->naturalHeight);
    painter.setPen(footnote.color);
    footnote.layout->draw(&painter, footnote.origin + QPointF(0, drop));
    for (const auto& [rect, verdict] : layout_->lanes)
        LaneTrack::paint(painter, rect, verdict, false, kLaneAt, true, kDay);
    painter.restore();
}

QString ReportPage::stampText(const std::optional<QString>& version, const QString& date) {
    return version ? "macOS " + *version + " · " + date : date;
}

std::vector<ReportRange> ReportPage::split(int count,
                                           const std::function<double(ReportRange)>& neededHeight) {
    if (count <= 0) return {ReportRange{0, 0}};
    std::vector<ReportRange> ranges;
    int lower = 0;
    while (lower < count) {
        int upper = lower + 1;  // the first entry stays on the page however tall it is
        while (upper < count && neededHeight({lower, upper + 1}) <= kPrintedHeight) ++upper;
        ranges.push_back({lower, upper});
        lower = upper;
    }
    return ranges;
}

std::vector<ReportRange> ReportPage::pages(const AppModel& model) {
    const std::vector<Entry> list = reportList(model);
    return split(static_cast<int>(list.size()), [&](ReportRange range) {
        return ReportPage(model, list, range, std::nullopt).naturalHeight();
    });
}

double ReportPage::neededHeight(const AppModel& model, ReportRange range) {
    return ReportPage(model, range).naturalHeight();
}

}  // namespace ostrelle
