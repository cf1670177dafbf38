// Two small pieces that several screens share. The changes card tells, in the model's own sentences, what
// changed since the last read; it takes no room at all while there is nothing to tell. The Trash button asks
// the user to confirm and then hands one path to the model, which makes the move and handles its failures.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/ui/look/Controls.h"

namespace ostrelle {

class AppModel;

// "SINCE THE LAST READ" and one wrapping line per change line of the model, in a card of padding 16. Hidden,
// and so taking no space in a layout, while the model holds no change lines; follows the model at once.
class ChangesCard : public Card {
    Q_OBJECT
  public:
    explicit ChangesCard(AppModel& model, QWidget* parent = nullptr);

    // The lines the card shows, in order; empty while it is hidden.
    QStringList lines() const;

    // Stays hidden while there is nothing to tell, whatever a parent asks.
    void setVisible(bool visible) override;

  private:
    void follow();

    AppModel& model_;
    QList<TextBlock*> rows_;
};

// "Move to the Trash" in the plain padded look. Pressing it only asks: the model's moveToTrash is called with
// the item recorded when the question showed, when the user confirms in the window-modal question, and never
// otherwise.
class TrashButton : public PaddedButton {
    Q_OBJECT
  public:
    // `name` is what the question names: the app's name, or the text a screen gives for one copy.
    TrashButton(AppModel& model, QString path, QString name, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    const QString& name() const { return name_; }
    // Whether the question is showing.
    bool asking() const { return asking_; }

    // "Move <name> to the Trash?"
    static QString question(const QString& name);
    static QString message();       // "You can put it back from the Trash. Ostrelle never deletes anything."
    static QString confirmTitle();  // "Move to the Trash", the destructive choice
    static QString cancelTitle();   // "Cancel"

  private:
    void ask();

    AppModel& model_;
    QString path_;
    QString name_;
    bool asking_ = false;
};

}  // namespace ostrelle
