/*
 * Builds the detail page once and refills it in place afterwards. build() makes the fixed parts
 * from top to bottom; setEntry() then stores the entry and calls the show functions, which read it
 * from entry_. Notes, steps and buttons vary in number, so each group is made anew, but only when
 * it differs from what is on screen. A click on an action goes through act(), apart from the Trash
 * button, which works by itself. The inspector stands beside the scroll area only while the entry
 * has an app.
 */
#include "app/ui/screens/EntryDetail.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/AppleWords.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/Pieces.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

namespace {

// MARK: small widgets

// The lane card's content: the lane track and its two captions behind, the lane note in front after the
// macOS 28 line. At least 88 pixels high.
class LaneArea : public QWidget {
  public:
    // Where the macOS 28 line stands, as a share of the width. The track, the note's layout and
    // the caption all take this one value, so they stay in line.
    static constexpr double kAt = 0.6;

    // Only the note is in the layout and decides the height; the track and the captions are placed
    // by hand in resizeEvent.
    LaneArea(LaneTrack* track, TextBlock* note, QWidget* parent) : QWidget(parent), track_(track) {
        track_->setParent(this);
        const QFont caption = Theme::system(11);
        now_ = new TextBlock(QStringLiteral("Now · macOS 27"), caption, Theme::text2, this);
        line_ = new TextBlock(QStringLiteral("macOS 28"), caption, Theme::text2, this);
        for (TextBlock* block : {now_, line_}) block->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new LaneNoteLayout(kAt, 0.38, this);
        layout->setContentsMargins(0, 22, 0, 30);
        layout->addWidget(note);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its width asks
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumHeight(88);
        // The track fills the whole area, so it has to lie lowest or it could cover the captions
        // and the note.
        track_->lower();
    }

    // The height follows the note's wrapping at this width, but never drops below the minimum: 70
    // becomes 88, 112 stays 112.
    int heightForWidth(int width) const override {
        return std::max(88, layout()->totalHeightForWidth(width));
    }
    QSize sizeHint() const override {
        const int width = 400;
        return QSize(width, heightForWidth(width));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        track_->setGeometry(rect());
        const QSize nowSize = now_->sizeHint();
        now_->setGeometry(2, 0, nowSize.width(), nowSize.height());
        const QSize lineSize = line_->sizeHint();
        // The caption starts 6 pixels right of the line: at a width of 400 that is 0.6 × 400 + 6 =
        // 246, which leaves it at most 154. In an area too narrow for it the width becomes 0
        // instead of negative.
        const int x = static_cast<int>(std::lround(kAt * width() + 6));
        line_->setGeometry(x, 0, std::max(0, std::min(lineSize.width(), width() - x)), lineSize.height());
    }

  private:
    LaneTrack* track_;
    TextBlock* now_;
    TextBlock* line_;
};

QFont stepFont() {
    return Theme::system(13.5);
}

}  // namespace

// MARK: EntryDetail

EntryDetail::EntryDetail(const Entry& entry, std::optional<QString> back, AppModel& model, QWidget* parent)
    : QWidget(parent), entry_(entry), back_(std::move(back)), model_(model) {
    // setEntry() fills the widgets that build() creates, so the two cannot change places.
    build();
    setEntry(entry);
}

EntryDetail::~EntryDetail() = default;

void EntryDetail::build() {
    page_ = new QHBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scrollVertically(*scroll_);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(34, 26, 34, 26);
    column_->setSpacing(18);
    // The content needs its layout before this call, since Qt does not show a content widget whose
    // layout is set later. The scroll area owns the content from here on.
    scroll_->setWidget(content);
    page_->addWidget(scroll_, 1);

    // 1. Back link.
    if (back_) {
        backLink_ = new LinkButton(QStringLiteral("‹ ") + *back_, Theme::system(13), content);
        connect(backLink_, &QAbstractButton::clicked, this, [this] { model_.setFocus(QString()); });
        column_->addWidget(backLink_, 0, Qt::AlignLeft);
    }

    // 2. Header.
    auto* header = new QWidget(content);
    // showHeader() appends the notes at the end of this column, so the sentence has to stay its
    // last fixed item.
    notesColumn_ = new QVBoxLayout(header);
    notesColumn_->setContentsMargins(0, 0, 0, 0);
    notesColumn_->setSpacing(8);
    label_ = new TextBlock(QString(), verdictLabelFont(), Theme::text2, header);
    QFont title = Theme::screenTitle();
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    name_ = new TextBlock(QString(), title, Theme::text, header);
    accessible::setRole(name_, QAccessible::Heading);
    sentence_ = new TextBlock(QString(), Theme::system(14.5), Theme::text, header);
    notesColumn_->addWidget(label_);
    notesColumn_->addWidget(name_);
    notesColumn_->addWidget(sentence_);
    column_->addWidget(header);

    // 3. Lane card.
    laneCard_ = new Card(14, content);
    lane_ = new LaneTrack(std::nullopt, false, LaneArea::kAt, false);
    laneNote_ = new TextBlock(QString(), Theme::system(12), Theme::text);
    laneCard_->content()->addWidget(new LaneArea(lane_, laneNote_, laneCard_));
    column_->addWidget(laneCard_);

    // 4. Pieces card.
    piecesCard_ = new Card(0, content);
    pieces_ = new PiecesView(piecesCard_);
    piecesCard_->content()->addWidget(pieces_);
    column_->addWidget(piecesCard_);

    // 5. What to do.
    steps_ = new QWidget(content);
    stepsColumn_ = new QVBoxLayout(steps_);
    stepsColumn_->setContentsMargins(0, 0, 0, 0);
    stepsColumn_->setSpacing(8);
    // This heading is item 0 of the column; showSteps() clears everything from item 1 on.
    stepsColumn_->addWidget(
        new TextBlock(QStringLiteral("WHAT TO DO"), verdictLabelFont(), Theme::text2, steps_));
    column_->addWidget(steps_);

    // 6. Actions.
    actionsRow_ = new QHBoxLayout;
    actionsRow_->setContentsMargins(0, 0, 0, 0);
    actionsRow_->setSpacing(10);
    // The stretch stays last: showActions() inserts the buttons in front of it, which keeps them
    // at the left.
    actionsRow_->addStretch(1);
    column_->addLayout(actionsRow_);

    // 7. Apple's line.
    auto* appleHolder = new QWidget(content);
    auto* applePadding = new QVBoxLayout(appleHolder);
    applePadding->setContentsMargins(0, 6, 0, 0);
    appleLine_ = new AppleLine(model_, appleHolder);
    applePadding->addWidget(appleLine_);
    column_->addWidget(appleHolder);

    column_->addStretch(1);
}

// The entry is stored first because the show functions take no argument and read entry_. The
// content widget and the pieces view are kept and only given new data, which is how the scroll
// position and the opened rows survive.
void EntryDetail::setEntry(const Entry& entry) {
    entry_ = entry;
    showHeader();
    showLane();
    const std::vector<PieceRow> rows = pieceRows(entry_);
    pieces_->setRows(rows);
    piecesCard_->setVisible(!rows.empty());
    showSteps();
    showActions();

    if (entry_.app) {
        if (inspector_ == nullptr) {
            inspector_ = new Inspector(*entry_.app, this);
            page_->addWidget(inspector_);
        } else {
            inspector_->setRecord(*entry_.app);
        }
    } else if (inspector_ != nullptr) {
        page_->removeWidget(inspector_);
        retire(inspector_);
        // Cleared so that a later state with an app makes a new inspector instead of using the
        // retired one.
        inspector_ = nullptr;
    }
}

void EntryDetail::showHeader() {
    const Assessment& a = entry_.assessment;
    label_->setText(toQString(a.label));
    verdictLabel(*label_, verdictLabelColor(a.level));
    name_->setText(entry_.name);
    sentence_->setText(toQString(a.sentence));

    // Compares the counts, then text by text up to the first difference. When all are equal the
    // widgets stay; two empty lists count as equal.
    bool same = notes_.size() == a.notes.size();
    for (std::size_t i = 0; same && i < notes_.size(); ++i) same = notes_[i]->text() == toQString(a.notes[i]);
    if (same) return;
    for (TextBlock* note : notes_) {
        notesColumn_->removeWidget(note);
        retire(note);
    }
    notes_.clear();
    for (const std::string& note : a.notes) {
        auto* block = new TextBlock(toQString(note), Theme::system(13), Theme::text3, label_->parentWidget());
        notesColumn_->addWidget(block);
        notes_.push_back(block);
    }
}

void EntryDetail::showLane() {
    const Assessment& a = entry_.assessment;
    // Without a carriesOn value the card is hidden, yet track and note are still filled, so they
    // hold nothing old when it shows again.
    laneCard_->setVisible(a.carriesOn.has_value());
    lane_->setAssessment(a);
    laneNote_->setText(toQString(a.laneNote));
}

void EntryDetail::showSteps() {
    const std::vector<std::string>& steps = entry_.assessment.steps;
    // Set before the early return below: on the first call both lists can be empty, and the block
    // must be hidden then too.
    steps_->setVisible(!steps.empty());
    if (steps == shownSteps_) return;
    // Each takeAt moves the later items up, so index 1 is taken until only the heading is left.
    // The layout hands over the item without deleting its widget, so both need their own cleanup.
    while (stepsColumn_->count() > 1) {
        QLayoutItem* item = stepsColumn_->takeAt(1);
        retire(item->widget());
        delete item;
    }
    shownSteps_ = steps;
    const QFont font = stepFont();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto* row = new QWidget(steps_);
        auto* line = new BaselineLayout(8, row);
        // The system font's digits all have one width, so the numbers line up as they are.
        line->addNatural(new TextBlock(QString::number(i + 1) + QLatin1Char('.'), font, Theme::text2, row),
                         font);
        line->addFill(new TextBlock(toQString(steps[i]), font, Theme::text, row), font);
        stepsColumn_->addWidget(row);
    }
}

// Adds the actions in the order shown. A game without a developer page gets a prominent Open, then
// Show in Folder. An app that won't open, with a page and at level needsYou, gets a plain Open,
// the prominent site button, then Show in Folder.
std::vector<EntryDetail::Action> EntryDetail::actions(const Entry& entry, const AppModel& model) {
    const Assessment& a = entry.assessment;
    std::vector<Action> out;
    const bool app = entry.app.has_value();
    if (app && (a.verdict == VerdictID::wontOpen || a.verdict == VerdictID::game))
        out.push_back(
            {Action::Kind::openApp, QStringLiteral("Open ") + entry.name, !a.developerPage.has_value()});
    if (a.developerPage && a.level == Level::needsYou)
        out.push_back(
            {Action::Kind::openSite,
             app ? QStringLiteral("Open the developer’s site") : QStringLiteral("Open the maker’s site"),
             true});
    // Added for every entry, so the list is never empty.
    out.push_back({Action::Kind::reveal, QStringLiteral("Show in Folder"), false});
    if (offersTrash(entry, model)) out.push_back({Action::Kind::trash, TrashButton::confirmTitle(), false});
    return out;
}

// Add-ons return before the app is read, which would be unset for them. The slash that ends the
// prefix keeps out a neighbour such as "/Applications Old/".
bool EntryDetail::offersTrash(const Entry& entry, const AppModel& model) {
    if (!entry.app || entry.assessment.verdict != VerdictID::alreadyDead) return false;
    const std::string& path = entry.app->path;
    return path.starts_with("/Applications/") && model.canTrash(path, entry.app->source);
}

void EntryDetail::showActions() {
    std::vector<Action> next = actions(entry_, model_);
    // The name is compared separately because the Trash button and the accessible names carry it,
    // while an action's text may not.
    if (next == shownActions_ && entry_.name == actionsName_ && !actionButtons_.empty()) return;
    for (QAbstractButton* button : actionButtons_) {
        actionsRow_->removeWidget(button);
        retire(button);
    }
    actionButtons_.clear();
    shownActions_ = next;
    actionsName_ = entry_.name;
    QWidget* holder = scroll_->widget();
    int at = 0;
    for (const Action& action : shownActions_) {
        QAbstractButton* button = nullptr;
        if (action.kind == Action::Kind::trash) {
            button = new TrashButton(model_, toQString(entry_.app->path), entry_.name, holder);
        } else {
            button = new PaddedButton(action.text, action.prominent, holder);
            // "Open " names its app already; the others say which entry they act on.
            if (action.kind != Action::Kind::openApp)
                button->setAccessibleName(accessible::actingOn(action.text, entry_.name));
            // Copied into the handler, because action refers into shownActions_, which the next
            // rebuild replaces.
            const Action::Kind kind = action.kind;
            connect(button, &QAbstractButton::clicked, this, [this, kind] { act(kind); });
        }
        actionsRow_->insertWidget(at++, button, 0, Qt::AlignVCenter);
        actionButtons_.push_back(button);
    }
}

// Reads entry_ at the moment of the click, so a button kept through setEntry() acts on the entry
// now shown.
void EntryDetail::act(Action::Kind kind) {
    switch (kind) {
        case Action::Kind::openApp:
            workspace::openApplication(entry_.id.toStdString());
            break;
        case Action::Kind::openSite: {
            if (!entry_.assessment.developerPage) break;
            // Strict parsing makes a malformed address invalid instead of repairing it, and the
            // check below then drops it, as it does an address without a scheme.
            const QUrl url(toQString(*entry_.assessment.developerPage), QUrl::StrictMode);
            // The desktop opens only https addresses; anything else does nothing.
            if (url.isValid() && !url.scheme().isEmpty()) workspace::openWebPage(url);
            break;
        }
        case Action::Kind::reveal:
            workspace::reveal(entry_.id.toStdString());
            break;
        case Action::Kind::trash:
            break;  // the Trash button asks and moves by itself
    }
}

const std::set<QString>& EntryDetail::openPieces() const {
    return pieces_->openPieces();
}

QWidget* EntryDetail::laneCard() const {
    return laneCard_;
}

QWidget* EntryDetail::piecesCard() const {
    return piecesCard_;
}

// Asks isHidden() and not isVisible(), which is false for every part until the window is shown;
// the list is thus right for a page that was never on screen.
QStringList EntryDetail::texts() const {
    QStringList out;
    if (backLink_ != nullptr) out << backLink_->text();
    out << label_->text() << name_->text() << sentence_->text();
    for (TextBlock* note : notes_) out << note->text();
    if (!laneCard_->isHidden()) out << laneNote_->text();
    if (!piecesCard_->isHidden()) {
        out << pieces_->headingText();
        for (PieceRowView* view : pieces_->rowViews()) {
            const PieceRow& row = view->row();
            out << row.name << row.what << row.state;
            if (view->isOpen()) out << row.tech;
        }
    }
    if (!steps_->isHidden()) {
        out << QStringLiteral("WHAT TO DO");
        for (std::size_t i = 0; i < shownSteps_.size(); ++i)
            out << QString::number(i + 1) + QLatin1Char('.') << toQString(shownSteps_[i]);
    }
    for (QAbstractButton* button : actionButtons_) out << button->text();
    out << appleLine_->text();
    return out;
}

}  // namespace ostrelle
