#include "app/ui/screens/ChangesCard.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Question.h"

namespace ostrelle {

// MARK: ChangesCard

ChangesCard::ChangesCard(AppModel& model, QWidget* parent) : Card(16, parent), model_(model) {
    content()->setSpacing(6);
    auto* heading = new TextBlock(QStringLiteral("SINCE THE LAST READ"), Theme::system(11.5, QFont::DemiBold),
                                  Theme::text2, this);
    heading->setObjectName(QStringLiteral("heading"));
    content()->addWidget(heading);
    connect(&model_, &AppModel::changesChanged, this, &ChangesCard::follow);
    follow();
}

QStringList ChangesCard::lines() const {
    QStringList out;
    if (isHidden()) return out;
    for (const TextBlock* row : rows_) out << row->text();
    return out;
}

void ChangesCard::setVisible(bool visible) {
    Card::setVisible(visible && !model_.changes().isEmpty());
}

void ChangesCard::follow() {
    const QStringList changes = model_.changes();
    // Reuse the rows there are; add or drop only the difference.
    while (rows_.size() > changes.size()) delete rows_.takeLast();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (i < rows_.size()) {
            rows_[i]->setText(changes[i]);
            continue;
        }
        auto* row = new TextBlock(changes[i], Theme::system(13.5), Theme::text, this);
        row->setObjectName(QStringLiteral("line"));
        content()->addWidget(row);
        rows_ << row;
    }
    setVisible(!changes.isEmpty());
}

// MARK: TrashButton

TrashButton::TrashButton(AppModel& model, QString path, QString name, QWidget* parent)
    : PaddedButton(confirmTitle(), false, parent),
      model_(model),
      path_(std::move(path)),
      name_(std::move(name)) {
    setAccessibleName(accessible::actingOn(confirmTitle(), name_));
    connect(this, &QAbstractButton::clicked, this, &TrashButton::ask);
}

QString TrashButton::question(const QString& name) {
    return QStringLiteral("Move ") + name + QStringLiteral(" to the Trash?");
}

QString TrashButton::message() {
    return QStringLiteral("You can put it back from the Trash. Ostrelle never deletes anything.");
}

QString TrashButton::confirmTitle() {
    return QStringLiteral("Move to the Trash");
}

QString TrashButton::cancelTitle() {
    return QStringLiteral("Cancel");
}

void TrashButton::ask() {
    if (asking_) return;
    asking_ = true;
    Question question(TrashButton::question(name_), message(), this);
    question.addChoice(confirmTitle(), Question::Kind::destructive);
    // Return and Escape both keep the app where it is; only a deliberate choice moves it.
    QAbstractButton* cancel = question.addChoice(cancelTitle(), Question::Kind::cancel, true);
    // The screen may drop this button while the question shows (a read that ends meanwhile redraws it).
    QPointer<TrashButton> self(this);
    AppModel& model = model_;
    // What the user is asked about is recorded now: the move acts on that folder, or on nothing.
    const trash::Asked asked = model.askToTrash(path_.toStdString());
    QAbstractButton* chosen = question.ask();
    const bool confirmed = chosen != nullptr && chosen != cancel;
    if (self) self->asking_ = false;
    if (confirmed) model.moveToTrash(asked);
}

}  // namespace ostrelle
