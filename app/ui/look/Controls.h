// The shared button and card looks, and a block of wrapping text that sizes itself to its width.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/look/Focus.h"
#include "app/ui/look/Theme.h"

class QTextLayout;
class QVBoxLayout;

namespace ostrelle {

// A size measured for one title in one font, kept until either changes: layouts ask for size hints again and
// again, and measuring a title shapes its text.
class KeptSize {
  public:
    template <typename Measure>
    QSize of(const QString& title, const QFont& font, Measure measure) const {
        if (!size_.isValid() || title != title_ || font != font_) {
            title_ = title;
            font_ = font;
            size_ = measure();
        }
        return size_;
    }

  private:
    mutable QString title_;
    mutable QFont font_;
    mutable QSize size_;
};

// The padded button: filled with the accent when prominent, the plain card look otherwise. The keyboard
// reaches it with Tab (a click does not take the keys), and the focus ring shows it has them.
class PaddedButton : public QAbstractButton {
    Q_OBJECT
  public:
    PaddedButton(const QString& text, bool prominent, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }
    // 0.45 when disabled; when enabled 0.75 while pressed and 1 otherwise.
    static double opacity(bool enabled, bool pressed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool prominent_;
    KeptSize hint_;
};

// A button drawn as a link: its title in the accent colour, no frame, sized to the title. Like the padded
// button it takes the keys from Tab, not from a click, and shows them with the focus ring.
class LinkButton : public QAbstractButton {
    Q_OBJECT
  public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain widget on the window's ground colour up to every edge, in the current appearance.
class Ground : public QWidget {
    Q_OBJECT
  public:
    explicit Ground(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded rectangle filled with the card colour and edged with a hairline, holding a layout padded on all
// four edges.
class Card : public QWidget {
    Q_OBJECT
  public:
    explicit Card(double padding, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return layout_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
};

// Text that wraps at the widget's width, only between words (a single word wider than the line is the one
// thing broken), and asks for the height it needs there. "macOS" and its number stay on one line. A block
// given a most lines (a name in a place of its own) breaks no word at all: what does not fit in them ends in
// an ellipsis, and the whole text is its tooltip. The text is laid out once per width and kept for drawing
// until the width, the text, the font, the most lines or the alignment changes.
class TextBlock : public QWidget {
    Q_OBJECT
  public:
    TextBlock(const QString& text, QFont font, const DynamicColor& color, QWidget* parent = nullptr);
    ~TextBlock() override;

    void setText(const QString& text);
    QString text() const { return text_; }
    void setFont(const QFont& font);
    void setColor(const DynamicColor& color);
    void setAlignment(Qt::Alignment alignment);

    // At most `lines` lines; 0, the default, for as many as the text needs. A text that needs more, or holds
    // a word wider than the line, is cut at the end of a word or a letter with an ellipsis. The accessible
    // name is always the whole text (while assistive technology listens, from when the block shows).
    void setMaximumLines(int lines);
    int maximumLines() const { return maxLines_; }
    // Whether the text is cut short at the width the block has now.
    bool elided() const;
    // The lines shown at a width: every line when the block has no most lines.
    QStringList linesAt(int width) const;

    // The width the text takes on one line (its widest line when it holds line breaks).
    int naturalWidth() const;
    // The width of its widest word: the least it can have without a word broken.
    int widestWord() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The text laid out at one width: what is drawn there and the height it takes.
    struct Laid {
        int width = 0;
        int height = 0;
        bool elided = false;
        QStringList lines;  // with a most lines: the lines shown, each laid out alone below
        std::vector<std::unique_ptr<QTextLayout>> layouts;  // the whole text, or one per line shown
    };
    Laid layOutAt(int width) const;
    // The text laid out at the widget's width, kept until the width, the text or its look changes.
    const Laid& laidOut() const;
    // Forgets the layout and the heights kept: the text, the font, the most lines or the alignment changed.
    void forgetLayout();
    // A block cut short shows its whole text when the pointer rests on it.
    void showElisionTip();
    // The same once the block has a size of its own; until then its resize follows.
    void followElision();

    QString text_;
    QString shown_;  // the text as laid out
    int maxLines_ = 0;
    // The text laid out unwrapped (one line, or one per line break), once: its width, its widest word, and
    // how high it is when it stands on a single line, which is its height at every width that holds it.
    struct Unwrapped {
        double width = 0;
        double widestWord = 0;
        int lines = 0;
        double lineHeight = 0;
    };
    const Unwrapped& unwrapped() const;
    // The height at a width when the whole text stands on one line there; none when it must wrap.
    std::optional<int> oneLineHeight(int width) const;
    mutable std::optional<Unwrapped> unwrapped_;
    mutable std::optional<Laid> laid_;
    // The heights asked for at the last few widths: layouts ask again and again at the same ones.
    mutable std::array<std::pair<int, int>, 4> heights_{};
    mutable std::size_t nextHeight_ = 0;
    QFont font_;
    DynamicColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

// The text as it is laid out for reading: the space between "macOS" and its number does not break, so
// "macOS 27" never stands split over two lines.
QString unbrokenNumbers(const QString& text);

// The width a text takes on one line (its widest line when it holds line breaks) as a text block lays it out.
int textWidth(const QString& text, const QFont& font);
// The width of a text's widest word, the least a text block can have without a word broken.
int widestWord(const QString& text, const QFont& font);

// A path of a rounded rectangle, inset so that a pen of `strokeWidth` centred on it stays inside `rect`.
QPainterPath roundedInside(const QRectF& rect, double radius, double strokeWidth = 0);

}  // namespace ostrelle
