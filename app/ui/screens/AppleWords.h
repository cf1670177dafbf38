// Apple's own words about Rosetta: the one-line summary of the knowledge list in use with a link to the full
// quotes, and the sheet of those quotes. Both read the list in use, so a newer list taken into use changes
// them at once.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "engine/Known.h"

class QVBoxLayout;

namespace ostrelle {

class AppModel;
class Card;
class TextBlock;

// The list's Apple line (12.5, secondary) and the link "Apple’s own words", which sets showAppleWords.
class AppleLine : public QWidget {
    Q_OBJECT
  public:
    explicit AppleLine(AppModel& model, QWidget* parent = nullptr);

    QString text() const;  // the line shown

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int naturalLineWidth() const;
    int lineWidth(int width) const;
    void place();

    AppModel& model_;
    TextBlock* line_;
    QWidget* link_;
    mutable std::optional<int> natural_;  // the line's width unwrapped, for the text shown
};

// The sheet behind the link, window-modal over its parent: a title, one card per quoted source (in the list's
// order), the note with the date the list read them on, and "Done" (the default button), which sets
// showAppleWords to false. Closing the sheet in any way also sets it false; the flag turning false closes it.
class AppleWordsSheet : public QDialog {
    Q_OBJECT
  public:
    explicit AppleWordsSheet(AppModel& model, QWidget* parent = nullptr);

    // The sources of the list that the sheet quotes, in the list's order.
    static std::vector<Known::Source> quoted(const Known& known);
    // "Ostrelle quotes Apple and never adds a date. Read on <fetched of the list's first source>."
    static QString note(const Known& known);
    // Opens a source's page in the browser when its address is a valid https address (what "Open" does);
    // true when it was handed over.
    static bool openSource(const Known::Source& source);

    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tab goes through the sources' links, then "Done".
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();
    void fit();

    AppModel& model_;
    QVBoxLayout* cards_;
    QList<Card*> shown_;
    TextBlock* note_;
};

}  // namespace ostrelle
