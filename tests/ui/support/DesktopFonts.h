// The desktop fonts the views are checked with (a bare Debian's, GNOME's and KDE's), and a guard that makes
// one of them the program's font for a test, as the desktop would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <optional>
#include <string>

namespace ostrelle::test {

inline const char* const kDesktopFamilies[] = {"DejaVu Sans", "Noto Sans", "Cantarell"};

// Whether a family is installed under its own name (not stood in for by another).
inline bool installedFamily(const QString& family) {
    return QFontDatabase::families().contains(family) && QFontInfo(QFont(family)).family() == family;
}

// Makes `family` the application's font for the life of the guard.
class DesktopFont {
  public:
    explicit DesktopFont(const QString& family) : before_(QApplication::font()) {
        QFont font = before_;
        font.setFamilies({family});
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(before_); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

  private:
    QFont before_;
};

// A test run once with each desktop family; a family that is not installed is skipped, with its name.
class WithEachDesktopFont : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!installedFamily(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup installs the desktop fonts)";
        font_.emplace(GetParam());
    }
    void TearDown() override { font_.reset(); }

  private:
    std::optional<DesktopFont> font_;
};

// Names the instances after their family, such as "Cantarell".
inline std::string familyName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char* c = info.param; *c != '\0'; ++c)
        if (*c != ' ') name += *c;
    return name;
}

}  // namespace ostrelle::test
