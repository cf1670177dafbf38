// The appearance the views draw in: dark or light, with or without increased contrast, and whether motion is
// reduced. It comes from the launch options ("--night", "--day"), else the desktop's settings portal, else
// the palette; OSTRELLE_APPEARANCE ("night"/"day"), OSTRELLE_HIGH_CONTRAST and OSTRELLE_REDUCE_MOTION
// ("1"/"0") override it for tests and screenshots.
#pragma once

#include <QObject>
#include <optional>

namespace ostrelle {

struct Look {
    bool dark = false;
    bool highContrast = false;
    bool operator==(const Look&) const = default;
};

class Appearance : public QObject {
    Q_OBJECT
  public:
    // The one appearance of the process.
    static Appearance& current();

    Look look() const { return look_; }
    bool dark() const { return look_.dark; }
    bool highContrast() const { return look_.highContrast; }
    bool reduceMotion() const { return reduceMotion_; }

    // Fixes dark or light for the rest of the run ("--night" / "--day"); none follows the desktop.
    void setForced(std::optional<bool> dark);
    void setLook(Look look);
    void setReduceMotion(bool on);

  signals:
    void changed();

  private:
    Appearance();
    void refresh();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Look look_;
    bool reduceMotion_ = false;
    std::optional<bool> forced_;
};

}  // namespace ostrelle
