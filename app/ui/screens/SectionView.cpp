/*
 * Shows one section's entries as a notice that there are none, a scrolling list, or the page of a
 * single entry. SectionView::refresh makes that choice from the model's entries and its focus, and
 * runs at construction, on a section change and after the model's signals. A click on a list row
 * just sets the model's focus; the page follows from the focusChanged signal, so the choice stays
 * in one place. The list hands its entries to a lazy column, whose callbacks look them up by
 * index, and rows redo their texts only when something visible differs.
 */
#include "app/ui/screens/SectionView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/EntryDetail.h"

namespace ostrelle {

// MARK: EmptySection

EmptySection::EmptySection(Pane section, QWidget* parent) : QWidget(parent), section_(section) {
    auto* title = new TextBlock(heading(), Theme::screenTitle(), Theme::text, this);
    title->setAlignment(Qt::AlignHCenter);
    sentence_ = new TextBlock(sentence(section), Theme::system(13), Theme::text2, this);
    sentence_->setAlignment(Qt::AlignHCenter);
    // Maximum keeps each block no wider than its text asks for, yet lets it shrink in a narrow
    // window.
    for (TextBlock* block : {title, sentence_})
        block->setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(sentence_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void EmptySection::setSection(Pane section) {
    section_ = section;
    // The heading is the same for every section, so only the sentence is kept as a member and
    // replaced.
    sentence_->setText(sentence(section));
}

QString EmptySection::heading() {
    return QStringLiteral("Nothing here");
}

QString EmptySection::sentence(Pane section) {
    // The parts pane answers a different question, so it has its own wording; elsewhere the title
    // is set in lower case mid-sentence, so a title "Apps" would give "Ostrelle found no apps on
    // this Mac."
    if (section == Pane::parts) return QStringLiteral("No app has a part that stops after macOS 27.");
    return QStringLiteral("Ostrelle found no ") + title(section).toLower() + QStringLiteral(" on this Mac.");
}

// MARK: EntryRow

namespace {

QFont rowNameFont() {
    return Theme::system(14, QFont::DemiBold);
}
QFont rowNoteFont() {
    return Theme::system(13);
}

}  // namespace

EntryRow::EntryRow(const Entry& entry, QWidget* parent) : QAbstractButton(parent), entry_(entry) {
    auto* column = new QWidget(this);
    name_ = new TextBlock(QString(), rowNameFont(), Theme::text, column);
    subtitle_ = new TextBlock(QString(), Theme::system(12), Theme::text2, column);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    stack->addWidget(name_);
    stack->addWidget(subtitle_);

    note_ = new TextBlock(QString(), rowNoteFont(), Theme::text3, this);
    label_ = new TextBlock(QString(), verdictLabelFont(), Theme::text2, this);

    auto* row = new BaselineLayout(16, this);
    row->setContentsMargins(18, 12, 18, 12);
    row->addFixed(column, rowNameFont(), 260);
    row->addFill(note_, rowNoteFont());
    row->addNatural(label_, verdictLabelFont());

    // The whole rectangle is the button: its texts take no clicks of their own, and are told to assistive
    // technology as the button's name and description.
    for (QWidget* child :
         {static_cast<QWidget*>(column), static_cast<QWidget*>(name_), static_cast<QWidget*>(subtitle_),
          static_cast<QWidget*>(note_), static_cast<QWidget*>(label_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : {column, static_cast<QWidget*>(note_), static_cast<QWidget*>(label_)})
        accessible::setLeftOut(child);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its width asks
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Tab reaches the row; its ring lies inside it, since rows reach the edges of the list.
    setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(this, {8, -2});
    pressOnReturn(this);
    // The hairline is drawn with the look current at paint time, so a change of appearance needs a
    // repaint.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    // entry_ already equals this entry, so comparing alone would leave the texts blank; shown_ is
    // what lets the first call fill them.
    setEntry(entry);
}

// Compares just what a row displays. The verdict counts only as native or not, since that picks
// the note: two entries that are not native, with equal lane notes but different sentences, read
// alike. A field newly shown by setEntry must be added here too, or rows will keep its old value.
bool EntryRow::readsAlike(const Entry& a, const Entry& b) {
    const Assessment& x = a.assessment;
    const Assessment& y = b.assessment;
    return a.name == b.name && a.subtitle == b.subtitle && x.level == y.level && x.label == y.label &&
           (x.verdict == VerdictID::native) == (y.verdict == VerdictID::native) &&
           (x.verdict == VerdictID::native ? x.sentence == y.sentence : x.laneNote == y.laneNote);
}

void EntryRow::setEntry(const Entry& entry) {
    // The entry is always taken, so that the row holds the last read's records rather than an older one's.
    const bool alike = shown_ && readsAlike(entry_, entry);
    // Must come after the comparison, which needs the previous entry.
    entry_ = entry;
    if (alike) return;
    shown_ = true;
    const Assessment& a = entry.assessment;
    name_->setText(entry.name);
    subtitle_->setText(entry.subtitle);
    note_->setText(note(a));
    note_->setColor(noteColor(a.level));
    label_->setText(toQString(a.label));
    verdictLabel(*label_, verdictLabelColor(a.level));
    setText(entry.name);
    setAccessibleName(entry.name);
    setAccessibleDescription(
        QStringList{entry.subtitle, note(a), toQString(a.label)}.join(QStringLiteral(", ")));
}

void EntryRow::setHairline(bool on) {
    if (hairline_ == on) return;
    hairline_ = on;
    update();
}

// readsAlike repeats this choice between sentence and lane note; the two have to change together.
QString EntryRow::note(const Assessment& assessment) {
    return toQString(assessment.verdict == VerdictID::native ? assessment.sentence : assessment.laneNote);
}

const DynamicColor& EntryRow::noteColor(Level level) {
    return level == Level::needsYou ? Theme::text : Theme::text3;
}

QString EntryRow::nameText() const {
    return name_->text();
}
QString EntryRow::subtitleText() const {
    return subtitle_->text();
}
QString EntryRow::noteText() const {
    return note_->text();
}
QString EntryRow::labelText() const {
    return label_->text();
}

// QAbstractButton leaves painting to its subclasses. The texts are child widgets that draw
// themselves, which leaves the hairline.
void EntryRow::paintEvent(QPaintEvent*) {
    if (!hairline_) return;
    QPainter painter(this);
    paintTopHairline(painter, rect(), Appearance::current().look());
}

// MARK: EntryList

EntryList::EntryList(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    scrollVertically(*this);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(36, 28, 36, 28);
    outer->setSpacing(0);
    auto* card = new Card(0, content);
    LazyColumn::Items items;
    items.make = [this](std::size_t index, QWidget* parent) {
        auto* row = new EntryRow(entries_[index], parent);
        // The line separates a row from the one above, so the first has none: of three rows,
        // indexes 1 and 2 carry it.
        row->setHairline(index > 0);
        // The id is read at the click, not captured here, because items.show can give this row
        // another entry later.
        connect(row, &QAbstractButton::clicked, this, [this, row] { model_.setFocus(row->entry().id); });
        return row;
    };
    items.show = [this](QWidget* widget, std::size_t index) {
        auto* row = static_cast<EntryRow*>(widget);
        row->setEntry(entries_[index]);
        // Set again because a row's position can change: one moving from index 1 to 0 loses its
        // line.
        row->setHairline(index > 0);
    };
    items.measure = [this](std::size_t index, int width) {
        // One row that is never shown measures every row, built or not, so that all are measured alike.
        if (measurer_ == nullptr) {
            // Made at the first measurement, since a row cannot be built without an entry. Its
            // parent is the list itself, not the column, and it takes no part in Tab order.
            measurer_ = new EntryRow(entries_[index], this);
            measurer_->setAttribute(Qt::WA_DontShowOnScreen);
            measurer_->setFocusPolicy(Qt::NoFocus);
            accessible::setLeftOut(measurer_);
            measurer_->hide();
        } else {
            measurer_->setEntry(entries_[index]);
        }
        // The entry has to be set before this, as the height depends on how its texts wrap at the
        // given width.
        return measurer_->heightForWidth(width);
    };
    column_ = new LazyColumn(std::move(items), 0, card);
    card->content()->addWidget(column_);
    outer->addWidget(card);
    outer->addStretch(1);
    // The scroll area takes ownership of the content here. Qt wants the content's layout in place
    // before this call.
    setWidget(content);
    column_->watch(this);
}

void EntryList::setEntries(const std::vector<Entry>& entries) {
    // The new entries go in before the column is updated, because its callbacks index entries_.
    // The old ones are kept for the comparison below.
    std::vector<Entry> before = std::exchange(entries_, entries);
    std::vector<QString> ids;
    ids.reserve(entries_.size());
    for (const Entry& entry : entries_) ids.push_back(entry.id);
    // The callback tells whether a kept row looks different. The first index is into the new
    // entries, the second into the old: with one entry inserted in front, the former first row
    // compares new 1 with old 0. It refers to locals, so it is valid only during this call.
    column_->setItems(std::move(ids), [&](std::size_t now, std::size_t was) {
        return !EntryRow::readsAlike(entries_[now], before[was]);
    });
    // The measurer holds an entry of this read, not of the last.
    if (measurer_ != nullptr && !entries_.empty()) measurer_->setEntry(entries_.front());
}

// Gives the rows built so far, which can be fewer than the entries. The cast holds because
// items.make creates nothing but EntryRow.
std::vector<EntryRow*> EntryList::rows() const {
    std::vector<EntryRow*> out;
    for (QWidget* widget : column_->built()) out.push_back(static_cast<EntryRow*>(widget));
    return out;
}

EntryRow* EntryList::row(const QString& id) const {
    const std::optional<std::size_t> index = column_->indexOf(id);
    return index ? static_cast<EntryRow*>(column_->widget(*index)) : nullptr;
}

// MARK: SectionView

SectionView::SectionView(Pane section, AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), section_(section) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    empty_ = new EmptySection(section, this);
    list_ = new EntryList(model, this);
    detailPage_ = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detailPage_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    stack_->addWidget(detailPage_);

    // A screen put away follows a read in an event of its own, after the read's end.
    auto* refreshSoon = new RefreshSoon(this, [this] { refresh(); });
    connect(&model_, &AppModel::resultChanged, refreshSoon, &RefreshSoon::request);
    // A focus change is followed directly, so a click on a row can run refresh while that row is
    // still emitting its signal.
    connect(&model_, &AppModel::focusChanged, this, &SectionView::refresh);
    refresh();
}

SectionView::~SectionView() = default;

void SectionView::setSection(Pane section) {
    if (section == section_) return;
    section_ = section;
    empty_->setSection(section);
    retire(detail_);
    // Cleared at once, since refresh reads detail_ to decide whether the page can be reused.
    detail_ = nullptr;
    refresh();
    list_->verticalScrollBar()->setValue(0);  // another section's list opens at its top
}

// No entries give the notice. One entry gives its page directly, focus or not. With five, an empty
// focus gives the list and a set focus gives a page with a way back.
void SectionView::refresh() {
    const std::vector<Entry>& entries = model_.entries(section_);
    // A list of fewer than two is not shown, and holds no entries of an older read.
    if (entries.size() >= 2)
        list_->setEntries(entries);
    else if (!list_->entries().empty())
        list_->setEntries({});

    const QString focus = model_.focus();
    if (entries.empty() || (entries.size() >= 2 && focus.isEmpty())) {
        retire(detail_);
        detail_ = nullptr;
        state_ = entries.empty() ? State::empty : State::list;
        stack_->setCurrentWidget(entries.empty() ? static_cast<QWidget*>(empty_) : list_);
        return;
    }

    auto shown = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == focus; });
    // A lone entry usually arrives here without being focused. With several, a focus id that is
    // not in this section also falls back to the first entry.
    if (shown == entries.end()) shown = entries.begin();
    // The back title is given only when there is a list to return to.
    const std::optional<QString> back =
        entries.size() >= 2 ? std::optional<QString>(title(section_)) : std::nullopt;

    // Reusing the page needs the same entry and the same back title. If a read leaves one entry
    // where there were two, the title becomes nullopt and the page is rebuilt even for the same
    // id.
    if (detail_ != nullptr && detail_->entry().id == shown->id && detail_->back() == back) {
        detail_->setEntry(*shown);
    } else {
        retire(detail_);
        detail_ = new EntryDetail(*shown, back, model_, detailPage_);
        detailPage_->layout()->addWidget(detail_);
    }
    state_ = State::detail;
    stack_->setCurrentWidget(detailPage_);
}

}  // namespace ostrelle
