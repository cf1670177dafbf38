/*
 * Shows Apple's statements about Rosetta in two places: a one-line summary with a link, and a
 * modal sheet of quotation cards with their sources. Both take their texts from the model's known
 * list and refill themselves on `knownChanged`. The link only sets the model's show flag, and the
 * sheet clears that flag when it closes and closes itself when the flag is cleared elsewhere.
 * Cards are matched to sources by id, so a new list updates the cards already there instead of
 * rebuilding them all.
 */
#include "app/ui/screens/AppleWords.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"
#include "engine/LiveList.h"

namespace ostrelle {

namespace {

// Hands the address to the browser when it is a valid address; the desktop layer takes https only, since the
// addresses come from a list downloaded from the web.
bool openAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // A relative address such as "page.html" parses as valid but has no scheme, so it needs the
    // second test.
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return workspace::openWebPage(url);
}

}  // namespace

// MARK: AppleLine

AppleLine::AppleLine(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const QFont font = Theme::system(12.5);
    line_ = new TextBlock(toQString(model_.known().appleLine), font, Theme::text2, this);
    line_->setObjectName(QStringLiteral("appleLine"));
    auto* link = new LinkButton(QStringLiteral("Apple’s own words"), font, this);
    connect(link, &QAbstractButton::clicked, this, [this] { model_.setShowAppleWords(true); });
    link_ = link;
    // Without this flag a parent layout would not ask for `heightForWidth`, and a wrapped line
    // would be cut off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // the height follows the width
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&model_, &AppModel::knownChanged, this, [this] {
        line_->setText(toQString(model_.known().appleLine));
        // The kept width belongs to the old text, so it has to go before the new geometry is
        // worked out.
        natural_.reset();
        updateGeometry();
        // The row's own size may stay the same with the new text, and then no resize event would
        // place the two parts again.
        place();
    });
}

QString AppleLine::text() const {
    return line_->text();
}

namespace {

// Measures in the same 12.5 font the line is drawn in; the two sizes must change together.
// Rounding up keeps a text 120.3 wide from wrapping in 120 pixels.
int naturalWidth(const TextBlock* line) {
    return static_cast<int>(std::ceil(QFontMetricsF(Theme::system(12.5)).horizontalAdvance(line->text())));
}

}  // namespace

// Measured once per text: the overview's layouts ask for the line's height again and again.
int AppleLine::naturalLineWidth() const {
    if (!natural_) natural_ = naturalWidth(line_);
    return *natural_;
}

// The width the line's text gets in a row of `width`: what it needs, up to what the link leaves it.
int AppleLine::lineWidth(int width) const {
    // With a link 100 wide and a text that needs 250, a row of 300 leaves the text 192, so it
    // wraps; a row of 400 gives it its full 250. A row narrower than the link and the gap gives 0,
    // not a negative width.
    return std::max(0, std::min(naturalLineWidth(), width - 8 - link_->sizeHint().width()));
}

int AppleLine::heightForWidth(int width) const {
    return std::max(line_->heightForWidth(lineWidth(width)), link_->sizeHint().height());
}

QSize AppleLine::sizeHint() const {
    // At exactly this width `lineWidth` returns the natural width, so the text keeps all the room
    // it asks for.
    const int width = naturalLineWidth() + 8 + link_->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize AppleLine::minimumSizeHint() const {
    // Leaves the text at least 80 pixels beside the link.
    return QSize(link_->sizeHint().width() + 8 + 80, link_->sizeHint().height());
}

void AppleLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void AppleLine::place() {
    // Both texts are in one font, so their first baselines line up when their tops do.
    const int textWidth = lineWidth(width());
    line_->setGeometry(0, 0, textWidth, line_->heightForWidth(textWidth));
    // The link follows the end of the text's box, not the right edge of the row.
    link_->setGeometry(QRect(QPoint(textWidth + 8, 0), link_->sizeHint()));
}

// MARK: AppleWordsSheet

AppleWordsSheet::AppleWordsSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("appleWords"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto* title = new TextBlock(QStringLiteral("What Apple has said about Rosetta"), Theme::sheetTitle(),
                                Theme::text, this);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);

    cards_ = new QVBoxLayout;
    cards_->setSpacing(16);
    column->addLayout(cards_);

    note_ = new TextBlock(QString(), Theme::system(12), Theme::text2, this);
    note_->setObjectName(QStringLiteral("note"));
    column->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new PaddedButton(QStringLiteral("Done"), true, this);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);

    connect(&model_, &AppModel::knownChanged, this, &AppleWordsSheet::follow);
    connect(&model_, &AppModel::showAppleWordsChanged, this, [this] {
        // When the sheet closes by itself it is already hidden as `done` clears the flag, so the
        // visibility test keeps it from being rejected a second time.
        if (!model_.showAppleWords() && isVisible()) reject();
    });
    // The background is painted by hand from the theme, so a change of appearance needs a repaint.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    follow();
}

// Keeps the list's own order and drops sources whose id is not among the quoted ones.
std::vector<Known::Source> AppleWordsSheet::quoted(const Known& known) {
    std::vector<Known::Source> out;
    for (const auto& source : known.sources)
        if (std::find(LiveKnown::quotedSources.begin(), LiveKnown::quotedSources.end(), source.id) !=
            LiveKnown::quotedSources.end())
            out.push_back(source);
    return out;
}

QString AppleWordsSheet::note(const Known& known) {
    // The date is that of the first source in the whole list, whether or not that source is
    // quoted.
    const QString fetched = known.sources.empty() ? QString() : toQString(known.sources.front().fetched);
    // A month ("December 2026") takes "in", a day ("1 December 2026") "on".
    const bool month = !fetched.isEmpty() && fetched.front().isLetter();
    return QStringLiteral("Ostrelle quotes Apple and never adds a date. Read ") + (month ? "in " : "on ") +
           fetched + '.';
}

bool AppleWordsSheet::openSource(const Known::Source& source) {
    return openAddress(toQString(source.url));
}

// Each source takes its card out of `shown_`, or gets a new one, so what remains there afterwards
// is exactly the cards to delete. Going from sources A, B to B, C reuses B's card, makes C's and
// deletes A's.
void AppleWordsSheet::follow() {
    const Known& known = model_.known();
    QList<Card*> cards;
    for (const auto& source : quoted(known)) {
        const QString id = toQString(source.id);
        auto existing =
            std::find_if(shown_.begin(), shown_.end(), [&](Card* card) { return card->objectName() == id; });
        Card* card = nullptr;
        if (existing != shown_.end()) {
            card = *existing;
            shown_.erase(existing);
        } else {
            card = new Card(16, this);
            // The object name is the key by which the next call finds this card again.
            card->setObjectName(id);
            card->content()->setSpacing(6);
            auto* quote = new TextBlock(QString(), Theme::system(14), Theme::text, card);
            quote->setObjectName(QStringLiteral("quote"));
            card->content()->addWidget(quote);
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* from = new TextBlock(QString(), Theme::system(12), Theme::text2, card);
            from->setObjectName(QStringLiteral("source"));
            row->addWidget(from, 0, Qt::AlignVCenter);
            auto* open = new LinkButton(QStringLiteral("Open"), Theme::system(12), card);
            // The address is looked up when pressed, so a newer list's address is the one opened.
            connect(open, &QAbstractButton::clicked, card,
                    [card] { openAddress(card->property("url").toString()); });
            row->addWidget(open, 0, Qt::AlignVCenter);
            row->addStretch(1);
            card->content()->addLayout(row);
        }
        card->findChild<TextBlock*>(QStringLiteral("quote"))->setText(u'“' + toQString(source.quote) + u'”');
        const QString from = toQString(source.publisher) + QStringLiteral(", ") + toQString(source.title);
        card->findChild<TextBlock*>(QStringLiteral("source"))->setText(from);
        // The lookup by type alone relies on the card having a single link button.
        card->findChild<LinkButton*>()->setAccessibleName(accessible::actingOn(QStringLiteral("Open"), from));
        card->setProperty("url", toQString(source.url));
        cards << card;
    }
    qDeleteAll(shown_);  // sources the list no longer quotes
    while (cards_->count() > 0) delete cards_->takeAt(0);
    for (Card* card : cards) cards_->addWidget(card);
    shown_ = cards;
    note_->setText(note(known));
    fit();
}

void AppleWordsSheet::fit() {
    // The layout must take in the new texts and cards before it is asked for a height.
    layout()->activate();
    // The width stays 560, which leaves 504 for the content between the margins; fixing the height
    // lets the sheet shrink as well as grow with its quotations.
    setFixedSize(560, layout()->heightForWidth(560));
}

void AppleWordsSheet::done(int result) {
    // Taken before closing, so that nothing of the sheet is read after `QDialog::done`, whose
    // signals may lead to its deletion.
    AppModel& model = model_;
    QDialog::done(result);
    model.setShowAppleWords(false);
}

void AppleWordsSheet::keyPressEvent(QKeyEvent* event) {
    // "Done" is the default action; it is not a push button, so Return is routed here.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool AppleWordsSheet::focusNextPrevChild(bool next) {
    // Qt's own tab order is used only when the reading-order move reports that it did nothing.
    return focusInReadingOrder(this, next) || QDialog::focusNextPrevChild(next);
}

void AppleWordsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
}

}  // namespace ostrelle
