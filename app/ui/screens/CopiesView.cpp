/*
 * Shows groups of app copies as a column of cards, one row per copy, or an empty screen when there
 * are no groups. A change of the model's result requests a refresh, which hands each group to its
 * card, and the card hands each copy to its row. Both levels match old widgets to new data by a
 * key, the bundle identifier for cards and the path for rows: matches are updated in place, new
 * keys get new widgets and leftovers are retired. Constructors fill themselves through the same
 * setters that later updates use.
 */
#include "app/ui/screens/CopiesView.h"

#include <QFontMetricsF>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/SectionView.h"

namespace ostrelle {

namespace {

QFont lineFont() {
    return Theme::system(13);
}

// The first baseline of a padded button: its one line is centred in the button's height.
double buttonBaseline(const QAbstractButton* button) {
    const QFontMetricsF metrics(button->font());
    // With a 28 high button and a font 16 high with an ascent of 13, the baseline is 6 + 13 = 19
    // from the top.
    return (button->sizeHint().height() - metrics.height()) / 2 + metrics.ascent();
}

}  // namespace

// MARK: CopyRow

CopyRow::CopyRow(const CopyLocation& copy, const QString& appName, AppModel& model, QWidget* parent)
    : QWidget(parent), copy_(copy), model_(model) {
    version_ = new TextBlock(QString(), lineFont(), Theme::text, this);
    place_ = new TextBlock(QString(), lineFont(), Theme::text3, this);
    auto* reveal = new PaddedButton(QStringLiteral("Show in Folder"), false, this);
    reveal_ = reveal;
    // The path is read at the click, so a row reused for changed data reveals the copy it holds
    // then.
    connect(reveal, &QAbstractButton::clicked, this, [this] { workspace::reveal(copy_.path); });

    auto* row = new BaselineLayout(12, this);
    row->addFixed(version_, lineFont(), 110);
    row->addFill(place_, lineFont());
    row->addWidget(reveal, buttonBaseline(reveal), BaselineLayout::Sizing::natural);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its width asks
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Comes last because setCopy writes to the texts and the button, and may add to the layout,
    // all made above.
    setCopy(copy, appName);
}

void CopyRow::setCopy(const CopyLocation& copy, const QString& appName) {
    copy_ = copy;
    version_->setText(versionText(copy));
    place_->setText(placeText(copy));
    const QString name = trashName(appName, copy);
    // Every row has its own button: its name says which copy it shows, its description where.
    reveal_->setAccessibleName(accessible::actingOn(reveal_->text(), name));
    reveal_->setAccessibleDescription(place_->text());
    const QString path = toQString(copy.path);
    // The Trash button is replaced, not updated, when its path or name changes. The name includes
    // the version, so an app going from 2.1 to 2.2 at the same path gets a new button, while an
    // unchanged copy keeps the one it has.
    if (!offersTrash(copy, model_)) {
        retire(trash_);
        trash_ = nullptr;
    } else if (trash_ == nullptr || trash_->path() != path || trash_->name() != name) {
        retire(trash_);
        trash_ = new TrashButton(model_, path, name, this);
        static_cast<BaselineLayout*>(layout())->addWidget(trash_, buttonBaseline(trash_),
                                                          BaselineLayout::Sizing::natural);
        trash_->show();
    }
}

void CopyRow::setVersionWidth(int width) {
    static_cast<BaselineLayout*>(layout())->setFixedWidth(version_, width);
}

int CopyRow::versionWidth(const CopyGroup& group) {
    // 110 is the floor, the same width the constructor gives the column. Texts 80 and 95 wide
    // leave it at 110; texts 80 and 140 wide make it 140 for every row of the card, so the places
    // line up.
    int width = 110;
    for (const CopyLocation& copy : group.copies)
        width = std::max(width, textWidth(versionText(copy), lineFont()));
    return width;
}

QString CopyRow::versionText(const CopyLocation& copy) {
    return copy.version ? toQString(*copy.version) : QStringLiteral("Version unknown");
}

QString CopyRow::placeText(const CopyLocation& copy) {
    const QString lead =
        copy.madeByXcode ? QStringLiteral("A build from your own project, in ") : QStringLiteral("In ");
    return lead + toQString(copy.folderName());
}

QString CopyRow::trashName(const QString& appName, const CopyLocation& copy) {
    return copy.version ? appName + ' ' + toQString(*copy.version) : appName;
}

bool CopyRow::offersTrash(const CopyLocation& copy, const AppModel& model) {
    // The trailing slash matters: it keeps out a sibling such as "/ApplicationsOld/". An
    // Applications folder elsewhere, such as in a home folder, fails too, since the path must
    // start here.
    return copy.path.starts_with("/Applications/") && model.canTrash(copy.path);
}

// MARK: CopyCard

CopyCard::CopyCard(const CopyGroup& group, AppModel& model, QWidget* parent)
    : Card(16, parent), group_(group), model_(model) {
    accessible::setRole(this, QAccessible::Grouping);
    content()->setSpacing(8);
    name_ = new TextBlock(QString(), Theme::system(15, QFont::DemiBold), Theme::text, this);
    content()->addWidget(name_);
    setGroup(group);
}

void CopyCard::setGroup(const CopyGroup& group) {
    group_ = group;
    const QString name = toQString(group.name);
    name_->setText(name);
    setAccessibleName(name);

    std::map<std::string, CopyRow*> kept;
    for (CopyRow* row : rows_) kept.emplace(row->copy().path, row);
    std::vector<CopyRow*> next;
    for (const CopyLocation& copy : group.copies) {
        auto found = kept.find(copy.path);
        if (found != kept.end()) {
            found->second->setCopy(copy, name);
            next.push_back(found->second);
            // Claimed rows leave the map, so what remains after the loop is exactly what to
            // retire. A second copy with the same path then finds no kept row and is dropped by
            // the check below.
            kept.erase(found);
        } else if (std::none_of(next.begin(), next.end(),
                                [&](CopyRow* r) { return r->copy().path == copy.path; })) {
            next.push_back(new CopyRow(copy, name, model_, this));
        }
    }
    for (auto& [path, row] : kept) retire(row);
    const int versions = CopyRow::versionWidth(group);
    for (std::size_t i = 0; i < next.size(); ++i) {
        next[i]->setVersionWidth(versions);
        // Taking the row out and putting it back sets the order. Index 0 is the name, so rows
        // start at 1: when A, B becomes B, A, B goes to 1 and then A to 2.
        content()->removeWidget(next[i]);
        content()->insertWidget(static_cast<int>(i) + 1, next[i]);
        next[i]->show();
    }
    rows_ = std::move(next);
}

// MARK: CopiesView

CopiesView::CopiesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    empty_ = new EmptySection(Pane::copies, this);

    scroll_ = new QScrollArea(this);
    scrollVertically(*scroll_);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(36, 28, 36, 28);
    column_->setSpacing(14);
    // The stretch stays last, because refresh inserts cards ahead of it, and so keeps a short list
    // at the top.
    column_->addStretch(1);
    // The scroll area takes ownership of the content, which is why that was made without a parent.
    scroll_->setWidget(content);

    stack_->addWidget(empty_);
    stack_->addWidget(scroll_);
    // A screen put away follows a read in an event of its own, after the read's end.
    auto* refreshSoon = new RefreshSoon(this, [this] { refresh(); });
    connect(&model_, &AppModel::resultChanged, refreshSoon, &RefreshSoon::request);
    refresh();
}

bool CopiesView::showsEmpty() const {
    return stack_->currentWidget() == empty_;
}

void CopiesView::refresh() {
    static const std::vector<CopyGroup> none;
    // Before there is a result, the empty list sends refresh down the same path as a result
    // without groups: all cards are retired and the empty screen shows.
    const std::vector<CopyGroup>& groups = model_.result() ? model_.result()->copies : none;

    std::map<std::string, CopyCard*> kept;
    for (CopyCard* card : cards_) kept.emplace(card->group().bundleID, card);
    std::vector<CopyCard*> next;
    QSet<QString> seen;
    for (const CopyGroup& group : groups) {
        // Cards are told apart by bundle identifier; a second group under one identifier is not shown.
        if (seen.contains(toQString(group.bundleID))) continue;
        seen.insert(toQString(group.bundleID));
        auto found = kept.find(group.bundleID);
        if (found != kept.end()) {
            found->second->setGroup(group);
            next.push_back(found->second);
            kept.erase(found);
        } else {
            next.push_back(new CopyCard(group, model_, scroll_->widget()));
        }
    }
    for (auto& [id, card] : kept) retire(card);
    for (std::size_t i = 0; i < next.size(); ++i) {
        column_->removeWidget(next[i]);
        column_->insertWidget(static_cast<int>(i), next[i]);
        next[i]->show();
    }
    cards_ = std::move(next);
    // Tests cards_ rather than next, whose contents have just been moved away. The cast gives both
    // branches a common pointer type.
    stack_->setCurrentWidget(cards_.empty() ? static_cast<QWidget*>(empty_) : scroll_);
}

}  // namespace ostrelle
