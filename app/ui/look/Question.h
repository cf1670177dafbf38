// The program's own questions and alerts: a message, a line under it and the choices, on the look's card,
// in the look's colours and fonts, day and night. The default choice is drawn prominent and sits at the
// trailing edge; a destructive choice is drawn in red. Return presses the focused choice, else the default;
// Escape and closing the window give the cancel choice, never anything else.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include "app/ui/look/Controls.h"

class QHBoxLayout;

namespace ostrelle {

// The plain padded button with its title in red: a choice that changes something the user may regret.
class DestructiveButton : public PaddedButton {
    Q_OBJECT
  public:
    explicit DestructiveButton(const QString& text, QWidget* parent = nullptr);

    // The red of its title in a look.
    static QColor ink(Look look);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class Question : public QDialog {
    Q_OBJECT
  public:
    enum class Kind {
        plain,        // an ordinary choice
        destructive,  // drawn in red
        cancel,       // what Escape and closing the window choose
    };

    // Window-modal on the window of `parent`; application-modal without one.
    Question(const QString& message, const QString& informative, QWidget* parent = nullptr);

    // Adds a choice, after those added before it. The default choice, drawn prominent, is what Return
    // presses while no other choice has the keys; there is at most one, and a destructive choice is never it.
    QAbstractButton* addChoice(const QString& title, Kind kind, bool isDefault = false);

    QAbstractButton* defaultChoice() const { return default_; }
    QAbstractButton* cancelChoice() const { return cancel_; }
    // In the order they were added.
    const QList<QAbstractButton*>& choices() const { return choices_; }
    Kind kind(const QAbstractButton* choice) const;
    QString message() const { return message_; }
    QString informative() const { return informative_; }

    // Shows the question and waits for the answer: the choice made, or the cancel choice (none when there is
    // none) when the question was closed another way.
    QAbstractButton* ask();
    // The choice the last answer made; none before an answer.
    QAbstractButton* chosen() const { return chosen_; }

    // The width of the texts: what the message needs within sensible bounds, wider for a wide row of choices.
    int textWidth() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void choose(QAbstractButton* choice);
    void arrange();

    QString message_;
    QString informative_;
    TextBlock* messageText_;
    TextBlock* informativeText_;
    QHBoxLayout* row_;
    QList<QAbstractButton*> choices_;
    QList<Kind> kinds_;
    QPointer<QAbstractButton> default_;
    QPointer<QAbstractButton> cancel_;
    QPointer<QAbstractButton> chosen_;
};

}  // namespace ostrelle
