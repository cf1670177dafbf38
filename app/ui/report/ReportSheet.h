// The report sheet: the report's pages as scaled previews, with "Copy as Text" (the text report on the
// clipboard), "Save as PDF" (the pages into a PDF file chosen in a save panel) and "Done". A window-modal
// dialog; the main window shows it while the model's `showReport` is on and turns the flag off when the
// dialog finishes.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "app/model/AppModel.h"
#include "app/ui/report/ReportPage.h"

class QVBoxLayout;

namespace ostrelle {

class PaddedButton;

class ReportSheet : public QDialog {
    Q_OBJECT
  public:
    explicit ReportSheet(AppModel& model, QWidget* parent = nullptr);

    // The text has been copied since the sheet came on screen.
    bool copied() const { return copied_; }
    // The ranges the previews show: none until the sheet comes on screen, then the report's pages, computed
    // again when a read finishes while the sheet is open.
    const std::vector<ReportRange>& pages() const { return pages_; }

    void copyAsText();
    void savePDF();

    // Asks where to save: the save panel, starting at "Ostrelle report.pdf" in the home folder and offering
    // PDF only. An empty text when the user cancels. Tests put their own answer here.
    std::function<QString(QWidget* parent)> askForFile = runSavePanel;
    static QString runSavePanel(QWidget* parent);

    // A chosen file name as a PDF name: ".pdf" is added unless the name already ends with it.
    static QString pdfPath(const QString& chosen);
    // Writes the report's pages, computed afresh, as A4 pages of 595 by 842 points; false when the file
    // cannot be made (nothing is written then).
    static bool writePDF(const AppModel& model, const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void showPages();

    AppModel& model_;
    bool copied_ = false;
    std::vector<ReportRange> pages_;
    PaddedButton* copy_;
    PaddedButton* done_;
    QVBoxLayout* previews_;
};

}  // namespace ostrelle
