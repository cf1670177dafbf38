#include "app/ui/report/ReportSheet.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"

namespace ostrelle {

namespace {

constexpr double kPreviewScale = 0.8;
constexpr int kSheetWidth = 560;
constexpr int kSheetPadding = 28;
constexpr int kPreviewAreaHeight = 420;
constexpr int kPreviewWidth = 476;   // 595 × 0.8
constexpr int kPreviewHeight = 674;  // 842 × 0.8

// One page, drawn at four fifths of its size.
class PagePreview : public QWidget {
  public:
    PagePreview(ReportPage page, QWidget* parent) : QWidget(parent), page_(std::move(page)) {
        setFixedSize(kPreviewWidth, kPreviewHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Scaled about the page's top centre, which is the preview's top centre.
        painter.translate(width() / 2.0, 0);
        painter.scale(kPreviewScale, kPreviewScale);
        painter.translate(-ReportPage::kWidth / 2, 0);
        page_.paint(painter);
    }

  private:
    ReportPage page_;
};

// The previews' ground: the sidebar colour in a rounded rectangle.
class PreviewGround : public QWidget {
  public:
    explicit PreviewGround(QWidget* parent) : QWidget(parent) {
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedInside(QRectF(rect()), 10), Theme::sidebar());
    }
};

}  // namespace

ReportSheet::ReportSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Report"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
    column->setSpacing(16);

    auto* title = new TextBlock(QStringLiteral("Report"), Theme::sheetTitle(), Theme::text, this);
    title->setAccessibleName(title->text());
    column->addWidget(title);

    auto* ground = new PreviewGround(this);
    ground->setFixedHeight(kPreviewAreaHeight);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(ground);
    scrollVertically(*scroll, Qt::ScrollBarAlwaysOn);
    auto* pages = new QWidget;
    previews_ = new QVBoxLayout(pages);
    previews_->setContentsMargins(0, 0, 0, 0);
    previews_->setSpacing(12);
    previews_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The column grows with its pages, so that the scroll area scrolls over all of them.
    previews_->setSizeConstraint(QLayout::SetMinimumSize);
    scroll->setWidget(pages);
    pages->setAutoFillBackground(false);  // setWidget turns it on; the ground shows through instead
    groundLayout->addWidget(scroll);
    column->addWidget(ground);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    copy_ = new PaddedButton(QStringLiteral("Copy as Text"), false, this);
    auto* save = new PaddedButton(QStringLiteral("Save as PDF"), false, this);
    done_ = new PaddedButton(QStringLiteral("Done"), true, this);
    buttons->addWidget(copy_);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    connect(copy_, &QAbstractButton::clicked, this, &ReportSheet::copyAsText);
    connect(save, &QAbstractButton::clicked, this, &ReportSheet::savePDF);
    connect(done_, &QAbstractButton::clicked, this, &QDialog::accept);
    // A read that finishes while the sheet is open changes the list; the previews follow it.
    connect(&model_, &AppModel::resultChanged, this, [this] {
        if (isVisible()) showPages();
    });
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));

    setFixedWidth(kSheetWidth);
    setFixedHeight(column->hasHeightForWidth() ? column->heightForWidth(kSheetWidth)
                                               : column->sizeHint().height());
}

void ReportSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // the window coming back, not a new presentation
    copied_ = false;
    copy_->setText(QStringLiteral("Copy as Text"));
    copy_->setAccessibleName(copy_->text());
    copy_->updateGeometry();
    showPages();
}

void ReportSheet::showPages() {
    while (QLayoutItem* item = previews_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    pages_ = ReportPage::pages(model_);
    for (const ReportRange& range : pages_)
        previews_->addWidget(new PagePreview(ReportPage(model_, range, ReportPage::kPrintedHeight), nullptr));
}

void ReportSheet::copyAsText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model_.reportText());
    copied_ = true;
    copy_->setText(QStringLiteral("Copied"));
    copy_->setAccessibleName(copy_->text());
    copy_->updateGeometry();
}

QString ReportSheet::runSavePanel(QWidget* parent) {
    QFileDialog panel(parent, QStringLiteral("Save as PDF"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("PDF document (*.pdf)"));
    panel.setDefaultSuffix(QStringLiteral("pdf"));
    fitFileColumns(panel);
    // In the user's home folder, whatever folder the program was started from.
    const QDir home(QDir::homePath());
    panel.setDirectory(home);
    panel.selectFile(home.filePath(QStringLiteral("Ostrelle report.pdf")));
    if (panel.exec() != QDialog::Accepted) return {};
    const QStringList files = panel.selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

QString ReportSheet::pdfPath(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return chosen;
    return chosen + QStringLiteral(".pdf");
}

void ReportSheet::savePDF() {
    const QString chosen = askForFile ? askForFile(this) : QString();
    if (chosen.isEmpty()) return;
    // The panel offers PDF only, but a typed name can still end otherwise.
    writePDF(model_, pdfPath(chosen));  // a file that cannot be made ends the action without a message
}

bool ReportSheet::writePDF(const AppModel& model, const QString& path) {
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Ostrelle report"));
    writer.setCreator(QStringLiteral("Ostrelle ") + QStringLiteral(OSTRELLE_VERSION));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(ReportPage::kWidth, ReportPage::kPrintedHeight), QPageSize::Point,
                                 QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    const std::vector<ReportRange> ranges = ReportPage::pages(model);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0) writer.newPage();
        ReportPage(model, ranges[i], ReportPage::kPrintedHeight).paint(painter);
    }
    return painter.end();
}

void ReportSheet::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        done_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ReportSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
}

}  // namespace ostrelle
