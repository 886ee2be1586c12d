/*
 * Checks the pieces the dialogs' windows share: Ctrl+A within a box, the rule that lays out a
 * client area for a new size, and the helpers that create commands and find them by id. The rule
 * is tested twice, as a plain calculation through ApplyResizeRule and then attached to a widget
 * through ResizeRule, where a real resize must give the same geometry. The expected numbers rest
 * on the positions set in Window's constructor.
 */
#include "commands.h"
#include "window_behaviour.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velm::dialogs::qt {
namespace {

TEST(WindowBehaviour, CtrlASelectsTheWholeBoxAndGoesNoFurther) {
    QWidget window;
    QLineEdit box("alpha beta", &window);
    SelectAllOnCtrlA(box);
    // A window command on the same key must not see it.
    QAction command("Select All", &window);
    command.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    window.addAction(&command);
    QSignalSpy triggered(&command, &QAction::triggered);
    window.show();
    window.activateWindow();
    // Shortcuts and keyboard focus work only in an active window. Without this check the count of
    // 0 below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box.setFocus();
    // Leaves the cursor inside the text with nothing selected, so the selection found below can
    // only come from Ctrl+A.
    box.setCursorPosition(3);

    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box.selectedText(), "alpha beta");
    EXPECT_EQ(box.text(), "alpha beta");
    EXPECT_EQ(triggered.count(), 0);

    // Other keys reach the box as before.
    QTest::keyClick(&box, Qt::Key_X);
    // The whole text was still selected, so typing replaced it: the result is "x" and not an "x"
    // added to the old text.
    EXPECT_EQ(box.text(), "x");
}

// A client area laid out as a dialog's template would: the "To:" label at x = 8, two boxes,
// the body and the list 10 pixels below it.
struct Window {
    // The client comes first so that it is destroyed last. Each child then detaches itself from a
    // living parent, which would otherwise try to delete members it did not allocate.
    QWidget client;
    QLabel label{"To:", &client};
    QLineEdit to{&client}, subject{&client};
    QPlainTextEdit body{&client};
    QWidget list{&client};
    QToolBar toolbar{&client};
    ResizeLayout layout{&label, {&to, &subject, &body}, &body, &list, &toolbar};

    Window() {
        // At 400 by 300 the boxes end at x = 392, a margin of 8. The body ends at y = 200 and the
        // list at 270, which leaves 30 below it.
        client.resize(400, 300);
        label.setGeometry(8, 30, 30, 20);
        to.setGeometry(50, 30, 342, 20);
        subject.setGeometry(50, 60, 342, 20);
        body.setGeometry(8, 100, 384, 100);
        list.setGeometry(8, 210, 384, 60);
        toolbar.addAction("Send");
    }
};

TEST(WindowBehaviour, TheResizingRuleGivesWidthToTheBoxesAndHeightToTheBody) {
    struct Case {
        const char* name;
        int width, height;
        int to_width, body_width, body_height, list_top;
    };
    // "larger", traced: the boxes get 600 - 50 - 8 = 542, the body 492 - 70 - 100 = 322, and the
    // list starts at 100 + 322 + 10 = 432. "The same" still changes the body, from 100 to 122,
    // because the rule leaves 8 below the list where the template left 30. In the last case 40 -
    // 50 - 8 and 92 - 70 - 100 are negative and become 0.
    const Case cases[] = {
        // Widths W - left - 8; body (H - 8) - (270 - 200) - 100; list 10 below the body.
        {"larger", 600, 500, 542, 584, 322, 432},
        {"the same", 400, 300, 342, 384, 122, 232},
        {"smaller", 300, 250, 242, 284, 72, 182},
        {"too small for the body", 40, 100, 0, 24, 0, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that no case starts from the geometry the one before it
        // left.
        Window window;
        ApplyResizeRule(window.layout, c.width, c.height);
        EXPECT_EQ(window.to.geometry(), QRect(50, 30, c.to_width, 20));
        EXPECT_EQ(window.subject.geometry(), QRect(50, 60, c.to_width, 20));
        EXPECT_EQ(window.body.geometry(), QRect(8, 100, c.body_width, c.body_height));
        EXPECT_EQ(window.list.geometry(), QRect(8, c.list_top, c.body_width, 60));
        EXPECT_EQ(window.toolbar.width(), c.width);
        EXPECT_EQ(window.label.geometry(), QRect(8, 30, 30, 20)) << "labels stay";
    }
}

TEST(WindowBehaviour, TheRuleFollowsTheClientAreaAsItChangesSize) {
    Window window;
    new ResizeRule(window.client, window.layout);
    window.client.show();
    window.client.resize(600, 500);
    // Gives pending events a chance to run before the geometry is read. The sizes are those of the
    // "larger" case above.
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_EQ(window.body.geometry(), QRect(8, 100, 584, 322));
    EXPECT_EQ(window.list.geometry(), QRect(8, 432, 584, 60));
    EXPECT_EQ(window.list.y() + window.list.height(), 500 - 8) << "the list ends a margin above";
}

TEST(WindowCommands, ActionsCarryTheirIdsAndTooltips) {
    QWidget window;
    QMenu menu("&Edit", &window);
    QToolBar toolbar(&window);
    QAction* close = AddMenuCommand(menu, 40004, "&Close", QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* send = AddToolCommand(toolbar, 1018, "&Send", QIcon(), "Send the message");
    // Without a tooltip of its own a command shows its text, with the mnemonic's ampersand taken
    // out.
    QAction* copy = AddToolCommand(toolbar, 1014, "&Copy", QIcon());

    EXPECT_EQ(close->objectName(), "40004");
    EXPECT_EQ(close->data().toInt(), 40004);
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(send->toolTip(), "Send the message");
    EXPECT_EQ(copy->toolTip(), "Copy");
    // The tool button carries the id as well as its action, so that either can be found by name.
    ASSERT_NE(toolbar.findChild<QToolButton*>("1018"), nullptr);
    EXPECT_EQ(toolbar.findChild<QToolButton*>("1018")->defaultAction(), send);

    EXPECT_EQ(FindCommand(window, 40004), close);
    EXPECT_EQ(FindCommand(window, 1014), copy);
    EXPECT_EQ(FindCommand(window, 1), nullptr);
}

} // namespace
} // namespace velm::dialogs::qt
