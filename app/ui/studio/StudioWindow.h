// The studio window: a small window about the studio that made the program, with a look of its own. A dark
// teal ground with two soft glows and a film of grain, a header with the studio's mark and a two-line title,
// one card for each of the studio's other products, and a footer link to the studio's site. It is opened from
// the application menu's studio item or at launch with "--studio", built on first use and then kept.
#pragma once

#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/ui/studio/StudioLook.h"
#include "engine/StudioList.h"

class QAction;
class QObject;

namespace ostrelle {

class TextBlock;

namespace Studio {
// The program's own product, which the window never advertises to itself.
inline constexpr std::string_view ownProduct = "ostrelle";
// The studio's site when there is no list.
QUrl builtInSite();
// The list among the resources ("studio.json" at the top, else in "Studio") without the program's own
// product, read on first use and kept for the rest of the process; none when there is none or it does not
// load.
const std::optional<StudioList>& list();
}  // namespace Studio

namespace StudioLook {
// Registers the font files among the resources, those in "Fonts" and then those at the top; a file that does
// not register (one already registered at launch included) is passed over.
void registerFonts();
}  // namespace StudioLook

// The application menu's item "More from brindlewick", which shows the studio window.
QAction* studioCommand(QObject* parent);

class StudioWindow : public QWidget {
    Q_OBJECT
  public:
    // `list` none shows the empty state and links to the built-in site.
    explicit StudioWindow(std::optional<StudioList> list, QWidget* parent = nullptr);
    ~StudioWindow() override;

    // One product in the grid with its position in the list.
    struct Placed {
        std::size_t position;
        StudioList::Product product;
    };
    // The grid's rows: one product a row when there are fewer than five; otherwise rows of two, the first
    // product alone in the first row when the count is odd.
    static std::vector<std::vector<Placed>> rows(const std::vector<StudioList::Product>& products);
    // 560 with fewer than five products, 800 otherwise.
    static int widthFor(std::size_t count);

    const std::vector<StudioCard*>& cards() const { return cards_; }
    // The footer link's address, and the domain name it shows.
    QUrl site() const { return site_; }
    QString domain() const;
    // The entrances of a card (by its product's position) and of the footer.
    const Arrive& cardArrival(std::size_t position) const { return cardArrivals_.at(position); }
    const Arrive& footerArrival() const { return footerArrival_; }

    // The clock the entrance and the glow follow, in seconds from any fixed moment: a steady clock unless one
    // is set here (before the window is first shown) that is moved by hand.
    void setClock(std::function<double()> now);

    // Set once the window has first come on screen; never unset.
    bool shown() const { return shownAt_.has_value(); }
    // Whether the amber glow breathes (from the first showing, unless motion was reduced then).
    bool breathing() const { return breathing_; }
    struct Glow {
        double radius;
        double opacity;
    };
    // The amber glow as it is drawn now.
    Glow amberGlow() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    class Header;
    class Link;

    void layOut();
    void tick();
    // The ground, its glows and grain, drawn for a glow; kept until the glow has moved enough to see.
    static QImage paintGround(QSize size, Glow glow);
    bool groundIsStale() const;
    std::optional<double> sinceShown() const;

    std::vector<StudioList::Product> products_;
    QUrl site_;
    Header* header_ = nullptr;
    Link* link_ = nullptr;
    TextBlock* empty_ = nullptr;
    std::vector<StudioCard*> cards_;
    std::vector<QRect> cardPlaces_;  // each card's widget rectangle at rest, by position
    std::vector<Arrive> cardArrivals_;
    Arrive footerArrival_;
    int footerTop_ = 0;
    int footerRow_ = 0;  // the height of the footer's row
    QSize size_;
    QImage ground_;
    Glow groundGlow_{0, 0};

    bool reduceMotion_ = false;  // as it was when the window first came on screen
    bool breathing_ = false;
    std::function<double()> clock_;
    std::optional<double> shownAt_;  // the clock's time when the window first came on screen
    QTimer ticker_;
};

// Owns the one studio window of the process.
class StudioWindowController {
  public:
    static StudioWindowController& shared();

    // Shows the studio window, building it on first use, and brings it to the front. Closing the window only
    // hides it; the next call shows the same window again.
    void show();
    // The window, once shown.
    StudioWindow* window() const { return window_; }

  private:
    StudioWindowController() = default;
    StudioWindow* window_ = nullptr;
};

}  // namespace ostrelle
