// A test fixture: the main window over the started demo, at the size it opens at, shown before each test;
// `show` goes to a section, and to an entry in it.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>

#include "app/ui/shell/MainView.h"
#include "support/Waiting.h"
#include "tests/ui/support/TestModel.h"

namespace ostrelle::test {

class DemoWindow : public ::testing::Test {
  protected:
    // With `takesKeys`, the window is also made the active one, so that key presses reach it.
    explicit DemoWindow(bool takesKeys = false) : takesKeys_(takesKeys) {}

    void SetUp() override {
        view.resize(1240, 760);
        view.show();
        if (takesKeys_) {
            view.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        } else {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        }
    }
    void show(Pane section, const QString& focus = {}) {
        model.setSection(section);
        model.setFocus(focus);
        pump(50);
    }

    TestModel demo;
    AppModel& model = demo.started();
    MainView view{model};

  private:
    const bool takesKeys_;
};

}  // namespace ostrelle::test
