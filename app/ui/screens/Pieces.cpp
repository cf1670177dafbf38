/*
 * Turns app and add-on records into plain text rows and shows them, as the pieces list and as the
 * inspector. The pieceRows functions choose and word the rows; PiecesView::setRows then matches
 * them by id to the views it already has. A click on a row only emits its id, and
 * PiecesView::toggle updates the set of open ids and tells the view, so that set decides what is
 * open. The inspector works more simply: inspectorRows makes title and value pairs, and setRecord
 * rebuilds the grid when they differ from those shown.
 */
#include "app/ui/screens/Pieces.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"
#include "engine/Copies.h"
#include "engine/Known.h"

namespace ostrelle {

namespace {

// Empty sections are skipped, so a slash at the end does no harm: "/a/b/Tool.app/" gives
// "Tool.app".
QString lastComponent(const std::string& path) {
    const QString whole = toQString(path);
    return whole.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// What a part of a kind other than the main program and a resource is, from the shipped list's part kinds.
QString kindNoun(PartKind kind, const Known& known) {
    // Looks the kind up by its raw id; a kind the list does not have falls back to a general noun
    // instead of an empty text.
    const auto& rows = known.parts;
    const std::string_view id = rawValue(kind);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Known::Kind& k) { return k.id == id; });
    if (row == rows.end()) return QStringLiteral("A part");
    return upperFirst(toQString(row->noun));
}

PieceRow appPartRow(const AppRecord& app, const Part& part, const Known& known) {
    const bool main = part.kind == PartKind::main;
    const MachOInfo& m = part.macho;
    PieceRow row;
    row.id = toQString(part.path);
    row.name = main ? toQString(app.name) : lastComponent(part.path);
    if (main)
        row.what = QStringLiteral("The app itself");
    else if (part.kind == PartKind::resource)
        row.what = QStringLiteral("A tool inside the app");
    else
        row.what = kindNoun(part.kind, known);

    // The first match wins, so the order carries meaning. Processor types that are neither Intel
    // nor Apple silicon go first, then the main program, then parts that stop. An Intel-only part
    // that gets past these does not stop the app, and its text says why: a twin takes its place,
    // or it is not part of the app itself.
    if (m.isObsolete())
        row.state = QStringLiteral("32-bit");
    else if (m.isOtherOnly())
        row.state = QStringLiteral("Another processor");
    else if (main)
        row.state = m.isIntelOnly() ? QStringLiteral("Intel only") : QStringLiteral("Runs natively");
    else if (part.stops())
        row.state = QStringLiteral("Intel only");
    else if (m.isIntelOnly())
        row.state = part.hasTwin ? QStringLiteral("Not used on this Mac")
                                 : QStringLiteral("Not part of the app itself");
    else
        row.state = QStringLiteral("Runs natively");

    row.tech = row.id + QStringLiteral(" · ") + toQString(m.label());
    if (part.hasTwin) row.tech += QStringLiteral(" · an Apple silicon copy is beside it");
    // Decides the warning colour in showTexts(). An Intel-only main program always counts; an
    // Intel-only helper counts only when part.stops() says so, so one marked "Not used on this
    // Mac" keeps the normal colour.
    row.stops = part.stops() || (main && m.isIntelOnly());
    return row;
}

PieceRow addOnProgramRow(const AddOnRecord& addOn, const AddOnProgram& program) {
    const MachOInfo& m = program.macho;
    PieceRow row;
    row.id = toQString(program.path);
    row.name = lastComponent(program.path);
    row.what = addOn.kind == AddOnKind::printer ? QStringLiteral("Part of the printer driver")
                                                : QStringLiteral("Its program");
    // Unlike an app's parts, an add-on's program has no twin or main role to weigh, so the state
    // rests on its processors alone.
    if (m.isIntelOnly())
        row.state = QStringLiteral("Intel only");
    else if (m.hasAppleSilicon())
        row.state = QStringLiteral("Runs natively");
    else if (m.isObsolete())
        row.state = QStringLiteral("32-bit");
    else
        row.state = QStringLiteral("Another processor");
    row.tech = row.id + QStringLiteral(" · ") + toQString(m.label());
    row.stops = m.isIntelOnly();
    return row;
}

}  // namespace

// MARK: piece rows

std::vector<PieceRow> pieceRows(const AppRecord& app, const Known& known) {
    // Keeps the main program and the parts that stop or are Intel only; native helpers are left
    // out. The limit counts rows kept, not parts looked at, so many native parts do not use it up.
    std::vector<PieceRow> rows;
    for (const Part& part : app.parts) {
        if (rows.size() == kMaxPieceRows) break;
        if (part.kind == PartKind::main || part.stops() || part.macho.isIntelOnly())
            rows.push_back(appPartRow(app, part, known));
    }
    return rows;
}

std::vector<PieceRow> pieceRows(const AddOnRecord& addOn) {
    std::vector<PieceRow> rows;
    for (const AddOnProgram& program : addOn.programs) {
        if (rows.size() == kMaxPieceRows) break;
        rows.push_back(addOnProgramRow(addOn, program));
    }
    return rows;
}

// The add-on is asked first; an entry with neither gives no rows, and the detail page then hides
// the card.
std::vector<PieceRow> pieceRows(const Entry& entry) {
    if (entry.addOn) return pieceRows(*entry.addOn);
    if (entry.app) return pieceRows(*entry.app);
    return {};
}

QString piecesHeading(std::size_t count) {
    return QStringLiteral("WHAT IT’S MADE OF · ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" PIECE") : QStringLiteral(" PIECES"));
}

// MARK: Chevron

// The disclosure chevron of a piece row, pointing right when closed and down when open, drawn like a glyph
// of the 9-pixel semibold system font: it sits on the row's baseline, which is the widget's bottom edge.
class Chevron : public QWidget {
  public:
    explicit Chevron(QWidget* parent) : QWidget(parent) {
        // The height is the font's first baseline rounded up, so aligning the widget's bottom edge
        // puts the mark on the text's baseline.
        setFixedSize(10, static_cast<int>(std::ceil(BaselineLayout::firstBaseline(font9()))));
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    static QFont font9() { return Theme::system(9, QFont::DemiBold); }

    bool open() const { return open_; }
    void setOpen(bool open) {
        if (open == open_) return;
        open_ = open;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::text2(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // A cap-height glyph: about 0.72 of the font size tall, its middle half that above the baseline.
        const double size = 9;
        // With size 9 this is 6.48, so half is 3.24 and depth about 1.94. The open mark is then
        // 6.48 wide and 3.89 high, and the closed one has the two swapped.
        const double capHeight = size * 0.72;
        const double middleY = height() - capHeight / 2;
        const double middleX = width() / 2.0;
        QPainterPath path;
        if (open_) {
            const double half = capHeight / 2, depth = capHeight * 0.3;
            path.moveTo(middleX - half, middleY - depth);
            path.lineTo(middleX, middleY + depth);
            path.lineTo(middleX + half, middleY - depth);
        } else {
            const double half = capHeight / 2, depth = capHeight * 0.3;
            path.moveTo(middleX - depth, middleY - half);
            path.lineTo(middleX + depth, middleY);
            path.lineTo(middleX - depth, middleY + half);
        }
        painter.drawPath(path);
    }

  private:
    bool open_ = false;
};

// MARK: SelectableText

// Text the user can select and copy, wrapping at the widget's width (inside a long path too) and asking for
// the height it needs there; it never scrolls by itself, so the wheel goes on to the page.
class SelectableText : public QTextEdit {
  public:
    SelectableText(const QFont& font, const DynamicColor& color, QWidget* parent)
        : QTextEdit(parent), color_(color) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Qt's default margin would push the text in from the widget's edge and add to the
        // measured height.
        document()->setDocumentMargin(0);
        setFont(font);
        document()->setDefaultFont(font);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        recolour();
        connect(&Appearance::current(), &Appearance::changed, this, [this] { recolour(); });
    }

    void setContent(const QString& content) {
        // Setting the same text again would drop the user's selection, so an unchanged text is
        // left alone.
        if (content == toPlainText()) return;
        setPlainText(content);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measures on a clone, because setting a width on the live document would lay out the
        // shown text anew. The width is kept at 1 or more, since a negative one means no wrapping
        // to Qt.
        std::unique_ptr<QTextDocument> measure(document()->clone());
        measure->setTextWidth(std::max(1, width));
        return static_cast<int>(std::ceil(measure->size().height()));
    }
    QSize sizeHint() const override {
        std::unique_ptr<QTextDocument> measure(document()->clone());
        measure->setTextWidth(-1);  // unwrapped, whatever width the widget has now
        // Asks for the unwrapped width up to 560: a text of 120.4 asks for 121, and one of 700
        // asks for 560 and the height it has when wrapped there.
        const int width = static_cast<int>(std::ceil(std::min(measure->idealWidth(), 560.0)));
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(font()).height()); }

  protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // The scroll bar is hidden but still has a value; an offset left from a smaller size would
        // push the first lines out of view.
        verticalScrollBar()->setValue(0);
    }

  private:
    // Calls color_ anew each time to get the colour for the present appearance, and therefore runs
    // on every appearance change. Base and Window are transparent so that what lies behind the
    // text shows through.
    void recolour() {
        QPalette p = palette();
        p.setColor(QPalette::Text, color_());
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Window, Qt::transparent);
        setPalette(p);
    }

    DynamicColor color_;
};

// MARK: PieceRowView

namespace {

constexpr int kNameWidth = 190;

QFont pieceNameFont() {
    return Theme::system(13, QFont::DemiBold);
}
QFont pieceTextFont() {
    return Theme::system(13);
}

// A flat button whose label is its children.
class PlainButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    // Draws nothing, as QAbstractButton leaves the painting to its subclasses and the child texts
    // are all there is to see.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

PieceRowView::PieceRowView(const PieceRow& row, bool open, QWidget* parent)
    : QWidget(parent), row_(row), open_(open) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 10, 18, 10);
    column->setSpacing(5);

    button_ = new PlainButton(this);
    // Reached with the Tab key only, so a mouse click does not move the focus here.
    button_->setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(button_, {6, 4});
    pressOnReturn(button_);
    chevron_ = new Chevron(button_);
    name_ = new TextBlock(QString(), pieceNameFont(), Theme::text, button_);
    what_ = new TextBlock(QString(), pieceTextFont(), Theme::text3, button_);
    state_ = new TextBlock(QString(), pieceTextFont(), Theme::text2, button_);
    label_ = new BaselineLayout(10, button_);
    label_->addWidget(chevron_, chevron_->height(), BaselineLayout::Sizing::fixed, 10);
    label_->addFixed(name_, pieceNameFont(), kNameWidth);
    label_->addFill(what_, pieceTextFont());
    label_->addNatural(state_, pieceTextFont());
    // Its texts are the button's name for assistive technology, not things of their own.
    for (QWidget* child : button_->findChildren<QWidget*>()) {
        // Clicks on the texts have to reach the button under them. The technical line is not among
        // these children, so its text can still be selected.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        accessible::setLeftOut(child);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its width asks
    policy.setHeightForWidth(true);
    button_->setSizePolicy(policy);
    column->addWidget(button_);

    techHolder_ = new QWidget(this);
    auto* indent = new QHBoxLayout(techHolder_);
    indent->setContentsMargins(20, 0, 0, 0);
    tech_ = new SelectableText(Theme::mono(), Theme::text3, techHolder_);
    indent->addWidget(tech_);
    column->addWidget(techHolder_);

    // The row does not open itself: it reports its id, and the owner answers with setOpen().
    connect(button_, &QAbstractButton::clicked, this, [this] { emit toggled(row_.id); });
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    showTexts();
    setOpen(open);
}

void PieceRowView::setNameWidth(int width) {
    label_->setFixedWidth(name_, width);
}

int PieceRowView::nameWidth(const std::vector<PieceRow>& rows) {
    // As wide as the longest name, up to 190 (a longer name wraps), and never narrower than a name's word.
    int longest = 0;
    int word = 0;
    for (const PieceRow& row : rows) {
        longest = std::max(longest, textWidth(row.name, pieceNameFont()));
        word = std::max(word, widestWord(row.name, pieceNameFont()));
    }
    // Worked through: a longest name of 120 gives 120, and one of 230 made of short words gives
    // 190 and wraps. A single word of 210 gives 210, because the cap gives way to the widest word.
    // Without rows the result is 0.
    return std::max(std::min(longest, kNameWidth), word);
}

QWidget* PieceRowView::techLine() const {
    return tech_;
}

// Leaves the open state alone, so new texts do not close a row the user has opened.
void PieceRowView::setRow(const PieceRow& row) {
    if (row == row_) return;
    row_ = row;
    showTexts();
}

// Has no early return for an unchanged state, because the constructor has already set open_ and
// relies on this call to hide or show the technical line.
void PieceRowView::setOpen(bool open) {
    open_ = open;
    chevron_->setOpen(open);
    techHolder_->setVisible(open);
    accessible::setExpanded(button_, open);
}

void PieceRowView::showTexts() {
    name_->setText(row_.name);
    what_->setText(row_.what);
    state_->setText(row_.state);
    state_->setColor(row_.stops ? Theme::saffron : Theme::text2);
    tech_->setContent(row_.tech);
    // The child texts are hidden from assistive technology, so the name has to hold all three, as
    // in "Helper: A tool inside the app. Intel only".
    button_->setAccessibleName(row_.name + QStringLiteral(": ") + row_.what + QStringLiteral(". ") +
                               row_.state);
}

void PieceRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTopHairline(painter, rect(), Appearance::current().look());
}

// MARK: PiecesView

PiecesView::PiecesView(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* headingHolder = new QWidget(this);
    auto* padding = new QVBoxLayout(headingHolder);
    padding->setContentsMargins(18, 11, 18, 11);
    heading_ = new TextBlock(piecesHeading(0), verdictLabelFont(), Theme::text2, headingHolder);
    padding->addWidget(heading_);
    // The heading stays at index 0 of the column; setRows() counts on that when it puts row i at
    // index i + 1.
    column_->addWidget(headingHolder);
}

QString PiecesView::headingText() const {
    return heading_->text();
}

// Updates the list in place. With views A, B and C and new rows C, A and D, the views of C and A
// are reused, D gets a new one and B is removed. New views take their open state from open_.
void PiecesView::setRows(const std::vector<PieceRow>& rows) {
    heading_->setText(piecesHeading(rows.size()));

    std::map<QString, PieceRowView*> kept;
    for (PieceRowView* view : views_) kept.emplace(view->row().id, view);
    std::vector<PieceRowView*> next;
    std::set<QString> ids;
    for (const PieceRow& row : rows) {
        if (!ids.insert(row.id).second) continue;  // one view per id
        auto found = kept.find(row.id);
        PieceRowView* view = nullptr;
        if (found != kept.end()) {
            view = found->second;
            // A matched view leaves the map, so what remains in it after the loop are the views
            // without a row.
            kept.erase(found);
            view->setRow(row);
        } else {
            view = new PieceRowView(row, open_.contains(row.id));
            connect(view, &PieceRowView::toggled, this, &PiecesView::toggle);
        }
        next.push_back(view);
    }
    for (auto& [id, view] : kept) {
        column_->removeWidget(view);
        // Hidden at once, because deleteLater keeps the widget alive until control returns to the
        // event loop.
        view->hide();
        view->deleteLater();
    }
    // One width for all rows lines up their second column. It depends on every name, so it is
    // worked out anew and given to kept views too.
    const int names = PieceRowView::nameWidth(rows);
    for (std::size_t i = 0; i < next.size(); ++i) {
        next[i]->setNameWidth(names);
        // Taken out and put back even when kept, since the order of the rows may have changed.
        column_->removeWidget(next[i]);
        column_->insertWidget(static_cast<int>(i) + 1, next[i]);
        next[i]->show();
    }
    views_ = std::move(next);
    // Rows that went away are no longer open.
    std::erase_if(open_, [&](const QString& id) { return !ids.contains(id); });
}

// Changes open_ first and then the matching view, so the two agree and openPieces() gives the new
// state.
void PiecesView::toggle(const QString& id) {
    const bool open = !open_.contains(id);
    if (open)
        open_.insert(id);
    else
        open_.erase(id);
    for (PieceRowView* view : views_)
        if (view->row().id == id) view->setOpen(open);
}

// MARK: inspector rows

std::vector<InspectorRow> inspectorRows(const AppRecord& app) {
    // Marks a value that is not known. Rows with this mark or an empty value are removed at the
    // end, so each step below can add its row without checking.
    const QString dash = QString(QChar(kNoValue));
    std::vector<InspectorRow> rows;

    // Version 4.2 with build 310 gives "4.2 (310)", a build alone gives "(310)", and with neither
    // the empty text makes the row drop out.
    QStringList version;
    if (app.version) version << toQString(*app.version);
    if (app.build) version << QStringLiteral("(") + toQString(*app.build) + QStringLiteral(")");
    rows.push_back({QStringLiteral("Version"), version.join(QLatin1Char(' '))});

    QString cameFrom;
    switch (app.source) {
        case AppSource::appStore:
            cameFrom = QStringLiteral("The App Store");
            break;
        case AppSource::developerID:
            cameFrom = QStringLiteral("The developer (signed with a Developer ID)");
            break;
        case AppSource::apple:
            cameFrom = QStringLiteral("Apple");
            break;
        case AppSource::adHoc:
        case AppSource::unsigned_:
        case AppSource::unknown:
            cameFrom = QStringLiteral("Unknown");
            break;
    }
    rows.push_back({QStringLiteral("Came from"), cameFrom});

    QString updates;
    // The App Store is checked first, so an app from there is described that way even when it has
    // an updater of its own.
    if (app.source == AppSource::appStore)
        updates = QStringLiteral("Through the App Store");
    else if (app.hasOwnUpdater)
        updates = QStringLiteral("Has its own Check for Updates");
    else
        updates = QStringLiteral("From the developer’s site");
    rows.push_back({QStringLiteral("Updates"), updates});

    rows.push_back({QStringLiteral("Built for"), app.minimumSystem ? QStringLiteral("macOS ") +
                                                                         toQString(*app.minimumSystem) +
                                                                         QStringLiteral(" and later")
                                                                   : dash});

    QString program = dash;
    if (app.main) {
        const MachOInfo& m = *app.main;
        // Having Apple silicon code does not rule out Intel code, so the list is searched for it
        // to tell a universal program from a native one.
        const bool intelToo = std::find(m.archs.begin(), m.archs.end(), Arch::x86_64) != m.archs.end();
        if (m.hasAppleSilicon() && intelToo)
            program = QStringLiteral("Universal: Apple silicon and Intel");
        else if (m.hasAppleSilicon())
            program = QStringLiteral("Apple silicon");
        else if (m.isIntelOnly())
            program = QStringLiteral("Intel only");
        else if (m.isObsolete())
            program = QStringLiteral("32-bit");
        else
            program = QStringLiteral("Another processor");
    }
    rows.push_back({QStringLiteral("Main program"), program});

    // Only the path is filled in, to borrow folderName() and describe the place through the same
    // code as a copy's location.
    CopyLocation location;
    location.path = app.path;
    rows.push_back({QStringLiteral("Where"), toQString(location.folderName())});

    std::erase_if(rows, [&](const InspectorRow& row) { return row.value.isEmpty() || row.value == dash; });
    return rows;
}

// MARK: Inspector

int Inspector::titleWidth(const QFont& font) {
    // Every title the inspector can show, so the column keeps one width from app to app.
    int widest = 0;
    // Has to match the titles in inspectorRows(): one missing here could be wider than the column
    // and wrap.
    for (const char* title : {"Version", "Came from", "Updates", "Built for", "Main program", "Where"})
        widest = std::max(widest, textWidth(QString::fromUtf8(title), font));
    return std::max(90, widest);
}

Inspector::Inspector(const AppRecord& app, QWidget* parent) : QWidget(parent) {
    // Of the 270 pixels the side margins leave 226. With the narrowest title column of 90 and the
    // gap of 12, a value has 124 before it wraps.
    setFixedWidth(270);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 70, 22, 24);
    column->setSpacing(11);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(11);
    grid_->setColumnStretch(1, 1);
    column->addLayout(grid_);
    column->addStretch(1);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    setRecord(app);
}

void Inspector::setRecord(const AppRecord& app) {
    std::vector<InspectorRow> rows = inspectorRows(app);
    // Equal rows keep their widgets. The count check makes sure that an empty grid is never taken
    // for one already filled.
    if (rows == rows_ && grid_->count() > 0) return;
    while (QLayoutItem* item = grid_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget goes first, while the
        // item can still name it.
        delete item->widget();
        delete item;
    }
    rows_ = std::move(rows);
    const QFont font = Theme::system(12.5);
    const int titles = titleWidth(font);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* title = new TextBlock(rows_[i].title, font, Theme::text2, this);
        title->setFixedWidth(titles);
        auto* value = new TextBlock(rows_[i].value, font, Theme::text, this);
        const int r = static_cast<int>(i);
        // Both columns are in one font, so their first baselines meet when their tops do.
        grid_->addWidget(title, r, 0, Qt::AlignLeft | Qt::AlignTop);
        grid_->addWidget(value, r, 1, Qt::AlignTop);
    }
}

void Inspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor ground = Theme::sidebar();
    // Half transparent, so the panel tints what lies behind it; the line below it marks the left
    // edge towards the page.
    ground.setAlphaF(0.5);
    painter.fillRect(rect(), ground);
    painter.fillRect(QRect(0, 0, 1, height()), Theme::hairline());
}

}  // namespace ostrelle
