/*
 * Drives the view window on messages parsed in memory, with scripted services in place of the file
 * chooser and the desktop's opener. Open turns a text into a ViewDialogLogic, and a ViewWindow is
 * then built on a reference to it, so the logic is declared first and outlives the window.
 * Controls and commands are found by their numeric ids. Tests of the modal behaviour queue their
 * actions before exec(), which blocks until one of them ends the dialog; others show the window or
 * leave it hidden and run commands directly. The ending is read from Outcome().
 */
#include "message_parser.h"
#include "parsed_message.h"
#include "view_dialog_logic.h"

#include "../dialogs/scripted_services.h"
#include "attachment_list.h"
#include "commands.h"
#include "modal.h"
#include "view_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace velm::dialogs::qt {
namespace {

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". A CR already present is not noticed and
// would be doubled, which is why the messages here are written with bare newlines.
std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Builds the logic the way a program's message would reach it: raw text first, then the analysis
// that reads it, then the context.
std::unique_ptr<ViewDialogLogic> Open(std::string_view text, int32_t options,
                                      std::optional<std::string> caption = "A message") {
    ViewContext context;
    context.owned_message = std::make_unique<ParsedMessage>();
    SetRawText(context.owned_message->node, Crlf(text));
    AnalyzeMessage(*context.owned_message, true);
    // message points to the object that owned_message holds. Moving the context hands over the
    // ownership but leaves the object where it is, so the pointer stays good.
    context.message = context.owned_message.get();
    context.caption = std::move(caption);
    context.options = options;
    return OpenViewDialog(std::move(context));
}

// Any failure of lstat counts as absent. A link is looked at itself and not followed, so one that
// points nowhere still counts as present.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A sender with a display name, a person and a group, a date, a plain body and two
// attachments: the message of the screenshot.
constexpr const char* kMessage =
    "From: Ann Example <ann@example.org>\n"
    "To: bob@example.org, Team: carol@example.org, Dan <dan@example.org>;\n"
    "Cc: erin@example.org\n"
    "Bcc: hidden@example.org\n"
    "Date: Fri, 25 Dec 2026 07:46:05 +0100\n"
    "Subject: Figures for the\n meeting\n"
    "Content-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain\n\nHello Bob,\n\nthe figures are attached.\n\nAnn\n"
    "--b\nContent-Type: text/csv\nContent-Disposition: attachment; filename=figures.csv\n\n"
    "a,b\n1,2\n"
    "--b\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"notes.pdf\"\n\nJVBERi0=\n"
    "--b--\n";

// One text part, which becomes the body, and one encapsulated message, which the list shows under
// its own subject, "Inner".
constexpr const char* kWithMessage =
    "Subject: Outer\nContent-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain\n\nouter body\n"
    "--b\nContent-Type: message/rfc822\n\nSubject: Inner\n\ninner body\n--b--\n";

// Lets the event loop run until ready() holds, for at most two seconds (the copy refresh runs
// every 100 ms); whether it held.
bool Eventually(const std::function<bool()>& ready) {
    // 200 rounds of 10 ms make the two seconds. qWait handles events while it waits, so timers of
    // the window can fire.
    for (int i = 0; i < 200 && !ready(); ++i)
        QTest::qWait(10);
    return ready();
}

// Counts the top-level windows still on show, to prove that a closed dialog left nothing open.
int VisibleWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += widget->isVisible() ? 1 : 0;
    return count;
}

// The type matters as much as the id: 1013 names both the sender's box and the toolbar's Cut, and
// T decides which is found. A miss is recorded as a failure but still returns null, so a caller
// that must not go on needs an ASSERT of its own.
template <class T> T* Control(QWidget& window, int32_t id) {
    T* control = window.findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// The counterpart of Control for actions, with the same rule: a miss is a recorded failure and a
// null result.
QAction* Command(QWidget& window, int32_t id) {
    QAction* action = FindCommand(window, id);
    EXPECT_NE(action, nullptr) << "no command " << id;
    return action;
}

class ViewWindowTest : public ::testing::Test {
protected:
    // Answers are queued in files before a command asks for them; asked and opened record what the
    // window requested.
    velm::dialogs::test::ScriptedServices services_;
};

TEST_F(ViewWindowTest, TheBoxesAndLabelsShowTheMessageInTheTemplatesOrder) {
    auto logic = Open(kMessage, 15, "Inbox: Figures");
    ViewWindow window(*logic, services_);
    EXPECT_EQ(window.windowTitle(), "Inbox: Figures");
    // The expected texts also fix the formatting rules. An address becomes "name (address)", the
    // group "Team" is replaced by its members, "; " separates people, and the folded subject is
    // joined with a single space.
    const struct {
        int32_t label;
        const char* labelText;
        int32_t box;
        const char* text;
    } rows[] = {
        {1012, "From:", 1013, "Ann Example (ann@example.org)"},
        {1005, "To:", 1000, "bob@example.org; carol@example.org; Dan (dan@example.org)"},
        {1006, "Cc:", 1001, "erin@example.org"},
        {1007, "Date:", 1002, "Fri, 25 Dec 2026 07:46:05 +0100"},
        {1008, "Subject:", 1003, "Figures for the meeting"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        QLabel* label = Control<QLabel>(window, row.label);
        QLineEdit* box = Control<QLineEdit>(window, row.box);
        ASSERT_TRUE(label && box);
        EXPECT_EQ(label->text(), row.labelText);
        EXPECT_EQ(box->text(), row.text);
        EXPECT_TRUE(box->isReadOnly());
    }
    QPlainTextEdit* body = Control<QPlainTextEdit>(window, 1004);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->isReadOnly());
    // The line break before a boundary belongs to the boundary, so the text ends at "Ann" without
    // an empty line.
    EXPECT_EQ(body->toPlainText(), "Hello Bob,\n\nthe figures are attached.\n\nAnn");
    for (QLineEdit* box : window.findChildren<QLineEdit*>())
        EXPECT_FALSE(box->text().contains("hidden")) << "Bcc is never shown";

    // Tab walks the boxes in the template's order.
    QWidget* expected[] = {Control<QWidget>(window, 1013), Control<QWidget>(window, 1000),
                           Control<QWidget>(window, 1001), Control<QWidget>(window, 1002),
                           Control<QWidget>(window, 1003), Control<QWidget>(window, 1004)};
    for (size_t i = 1; i < std::size(expected); ++i) {
        // The focus chain also holds widgets that cannot take the focus, such as labels. They are
        // passed over to reach the one Tab would stop at.
        QWidget* next = expected[i - 1]->nextInFocusChain();
        while (next != nullptr && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i]) << i;
    }
}

TEST_F(ViewWindowTest, OptionsEnableTheMenuItemsAndButtons) {
    // 0 sets no option and 15 sets the four lowest bits, so the commands below must be either off
    // together or on together.
    for (int32_t options : {0, 15}) {
        SCOPED_TRACE(options);
        auto logic = Open(kMessage, options);
        ViewWindow window(*logic, services_);
        const bool on = options != 0;
        for (int32_t id : {40022, 40023, 40024, 40025, 1018, 1019, 1020}) {
            QAction* action = Command(window, id);
            ASSERT_TRUE(action);
            EXPECT_EQ(action->isEnabled(), on) << id;
        }
        // These stay off under both values. The lookup is for actions, so 1012, 1013 and 1015 are
        // the toolbar's Undo, Cut and Paste here, not the label and box with the same numbers.
        // Copy, 1014, is left out because it follows the selection.
        for (int32_t id : {40009, 40005, 40007, 1012, 1013, 1015}) {
            QAction* action = Command(window, id);
            ASSERT_TRUE(action);
            EXPECT_FALSE(action->isEnabled()) << id;
        }
        EXPECT_TRUE(Command(window, 40004)->isEnabled());
        EXPECT_TRUE(Command(window, 40008)->isEnabled());
        EXPECT_FALSE(Command(window, 40006)->isEnabled()) << "the menu's Copy starts grayed";
    }
}

TEST_F(ViewWindowTest, TheToolbarHasTheButtonsWithTextsIconsAndTooltips) {
    auto logic = Open(kMessage, 15);
    ViewWindow window(*logic, services_);
    QToolBar* toolbar = Control<QToolBar>(window, 1009);
    ASSERT_TRUE(toolbar);
    // Id 0 marks the separator. The four editing buttons have no text, so the tooltip is the only
    // wording they offer.
    const struct {
        int32_t id;
        const char* text;
        const char* tip;
    } buttons[] = {{1018, "Reply", "Reply"},     {1019, "Reply to All", "Reply to All"},
                   {1020, "Forward", "Forward"}, {0, "", ""},
                   {1012, "", "Undo"},           {1013, "", "Cut"},
                   {1014, "", "Copy"},           {1015, "", "Paste"}};
    const QList<QAction*> actions = toolbar->actions();
    // Must stop the test on a mismatch, because the loop below indexes actions by the table's
    // positions.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(buttons)));
    for (size_t i = 0; i < std::size(buttons); ++i) {
        SCOPED_TRACE(i);
        QAction* action = actions[static_cast<qsizetype>(i)];
        if (buttons[i].id == 0) {
            EXPECT_TRUE(action->isSeparator());
            continue;
        }
        EXPECT_EQ(action->objectName(), QString::number(buttons[i].id));
        EXPECT_EQ(action->text(), buttons[i].text);
        EXPECT_EQ(action->toolTip(), buttons[i].tip);
        EXPECT_FALSE(action->icon().isNull());
    }
}

TEST_F(ViewWindowTest, EachEndingCommandGivesItsResultAndRemovesTheCopies) {
    // The commands are a mix of toolbar buttons (1018, 1020) and menu items (40023, 40004), since
    // both must lead to the same kind of result.
    const struct {
        int32_t command;
        int32_t result;
    } cases[] = {{1018, 5}, {40023, 6}, {1020, 7}, {40004, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto logic = Open(kMessage, 15);
        // The path is taken before the dialog runs, while the entry still has its copy. An entry
        // without one makes value() throw and fails the test.
        const std::string copy = logic->Entries().at(0).temporary_path.value();
        ViewWindow window(*logic, services_);
        // A timer of 0 ms fires once exec() has started its event loop, so the command meets an
        // open dialog. Triggered before exec(), it would not test the ending of a running one.
        QTimer::singleShot(0, &window, [&] {
            EXPECT_TRUE(Exists(copy)) << "the copy is there while the dialog is open";
            Command(window, c.command)->trigger();
        });
        window.exec();
        EXPECT_EQ(window.Outcome(), c.result);
        // The logic and the window are both still alive at this point, so the copy was removed by
        // the ending and not by a destructor.
        EXPECT_FALSE(Exists(copy));
    }
}

TEST_F(ViewWindowTest, EscapeClosesAndADisabledReplyDoesNothing) {
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    QTimer::singleShot(0, &window, [&] {
        // RunCommand does not go through the action, whose disabled state would already stop a
        // trigger. The window itself has to refuse the command.
        window.RunCommand(1018);
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    window.exec();
    EXPECT_EQ(window.Outcome(), 8);
}

TEST_F(ViewWindowTest, CopyIsEnabledWhileABoxHasASelection) {
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    window.show();
    // A widget has the keyboard focus only while its window is the active one, so this comes
    // before setFocus.
    QApplication::setActiveWindow(&window);
    QAction* button = Command(window, 1014);
    QLineEdit* subject = Control<QLineEdit>(window, 1003);
    subject->setFocus();
    // The button follows the selection from a periodic refresh and not at once, so its state has
    // to be waited for.
    EXPECT_TRUE(Eventually([&] { return !button->isEnabled(); }));
    QTest::keyClick(subject, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(subject->selectedText(), "Figures for the meeting");
    EXPECT_TRUE(Eventually([&] { return button->isEnabled(); }));

    QMenu* edit = nullptr;
    for (QAction* menu : window.findChild<QMenuBar*>()->actions())
        if (menu->text() == "&Edit") edit = menu->menu();
    ASSERT_TRUE(edit);
    // Stands in for opening the Edit menu, without a popup on screen. The menu's Copy is expected
    // to be up to date after this signal, so it needs no waiting.
    emit edit->aboutToShow();
    EXPECT_TRUE(Command(window, 40006)->isEnabled());

    Command(window, 40006)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Figures for the meeting");

    // The way back is checked as well: the button goes off with the next refresh, the menu item
    // the next time the menu is about to show.
    subject->deselect();
    EXPECT_TRUE(Eventually([&] { return !button->isEnabled(); }));
    emit edit->aboutToShow();
    EXPECT_FALSE(Command(window, 40006)->isEnabled());
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, SelectAllSelectsTheFocusedBoxsText) {
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    window.show();
    QApplication::setActiveWindow(&window);
    QPlainTextEdit* body = Control<QPlainTextEdit>(window, 1004);
    body->setFocus();
    EXPECT_TRUE(Eventually([&] { return body->hasFocus(); }));
    window.RunCommand(40008);
    // Only the lengths are compared, because selectedText() gives a paragraph separator, U+2029,
    // where toPlainText() gives a newline.
    EXPECT_EQ(body->textCursor().selectedText().size(), body->toPlainText().size());
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, SaveAsSavesTheMessageWhereTheChooserSays) {
    const std::string path = ::testing::TempDir() + "view-window-save.eml";
    // Removes what an earlier run may have left, so that the file found below was written by this
    // save.
    std::remove(path.c_str());
    // Option 8 alone is enough for the menu's Save As; with 0 the action would be disabled and the
    // trigger would do nothing.
    auto logic = Open(kMessage, 8);
    ViewWindow window(*logic, services_);
    // The chooser's answer has to be waiting before the command runs, as the command asks for it
    // while it is being handled.
    services_.files.push_back({path});
    Command(window, 40025)->trigger();
    ASSERT_EQ(services_.asked.size(), 1u);
    EXPECT_EQ(services_.asked[0].title, "Save Message As");
    EXPECT_TRUE(Exists(path));
    std::remove(path.c_str());
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, TheListShowsTheEntriesAndEnterOpensAFileWithTheDesktop) {
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    auto* list = Control<AttachmentList>(window, 1017);
    ASSERT_TRUE(list);
    // Two entries for three parts: the plain text is the body and is not listed.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "figures.csv");
    EXPECT_EQ(list->item(1)->text(), "notes.pdf");
    EXPECT_FALSE(list->item(0)->icon().isNull());
    window.show();
    QApplication::setActiveWindow(&window);
    list->setFocus();
    list->item(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(services_.opened.size(), 1u);
    // The desktop is given the temporary copy of the selected entry, position 1, and not the first
    // one in the list.
    EXPECT_EQ(services_.opened[0], logic->Entries()[1].temporary_path.value());

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // Positions count from 0 in the list's order, the same order as Entries().
    EXPECT_EQ(list->SelectedPositions(), (std::vector<size_t>{0, 1}));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus()) << "Tab stays in the list";
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, TheListsSaveAsSavesTheOneSelectedFileWhereTheChooserSays) {
    const std::string path = ::testing::TempDir() + "view-window-attachment.csv";
    std::remove(path.c_str());
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    auto* list = Control<AttachmentList>(window, 1017);
    ASSERT_TRUE(list);
    // Exactly one entry is selected, the case in which the list asks for a file name.
    list->item(0)->setSelected(true);
    services_.files.push_back({path});
    list->RunCommand(kListSaveAs);
    ASSERT_EQ(services_.asked.size(), 1u);
    EXPECT_EQ(services_.asked[0].title, "Save Attachment");
    std::ifstream saved(path, std::ios::binary);
    std::ostringstream text;
    text << saved.rdbuf();
    // The part is saved with the CRLF line ends that Open gave the message. The last line break is
    // missing because it belongs to the boundary.
    EXPECT_EQ(text.str(), "a,b\r\n1,2");
    std::remove(path.c_str());
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, ResizingWidensTheBoxesAndGivesTheBodyTheNewHeight) {
    auto logic = Open(kMessage, 0);
    ViewWindow window(*logic, services_);
    window.show();
    QApplication::processEvents();
    QLineEdit* to = Control<QLineEdit>(window, 1000);
    QPlainTextEdit* body = Control<QPlainTextEdit>(window, 1004);
    QWidget* list = Control<QWidget>(window, 1017);
    // Taken after the window was shown and its events handled, so that the first layout is not
    // mistaken for an effect of the resize.
    const QRect toBefore = to->geometry(), bodyBefore = body->geometry(),
                listBefore = list->geometry();
    window.resize(window.width() + 120, window.height() + 80);
    // The body is waited for because the layout follows the resize event; the other widgets are
    // compared once it has settled. The added 80 pixels go to the body, so the list keeps its
    // height and moves down by 80.
    EXPECT_TRUE(Eventually([&] { return body->height() == bodyBefore.height() + 80; }));
    EXPECT_EQ(to->width(), toBefore.width() + 120);
    EXPECT_EQ(to->height(), toBefore.height());
    EXPECT_EQ(body->width(), bodyBefore.width() + 120);
    EXPECT_EQ(list->height(), listBefore.height());
    EXPECT_EQ(list->y(), listBefore.y() + 80);
    window.RunCommand(40004);
}

TEST_F(ViewWindowTest, ANestedDialogOpensOverTheMessageAndClosesBackToIt) {
    auto logic = Open(kWithMessage, 15, "Outer");
    ViewWindow window(*logic, services_);
    auto* list = Control<AttachmentList>(window, 1017);
    ASSERT_TRUE(list && list->count() == 1);
    EXPECT_EQ(list->item(0)->text(), "Inner");
    QString nestedTitle, nestedBody;
    // Both start as the opposite of what is expected, so a nested dialog that never appeared
    // cannot pass unnoticed.
    bool nestedReply = true, nestedSaveAs = false;
    bool outerStillOpen = false;
    test::WhenModal([&](QWidget& outer) {
        EXPECT_EQ(&outer, &window);
        list->setFocus();
        list->item(0)->setSelected(true);
        // Has to be in place before the Return key, which opens the nested dialog. The window
        // under test is itself modal, so it is ruled out by comparing pointers.
        test::WhenShown(
            [&]() -> QWidget* {
                QWidget* modal = QApplication::activeModalWidget();
                return modal != &window ? modal : nullptr;
            },
            [&](QWidget& nested) {
                nestedTitle = nested.windowTitle();
                nestedBody = Control<QPlainTextEdit>(nested, 1004)->toPlainText();
                nestedReply = FindCommand(nested, 1018)->isEnabled();
                nestedSaveAs = FindCommand(nested, 40025)->isEnabled();
                QTest::keyClick(&nested, Qt::Key_Escape);
            });
        QTest::keyClick(list, Qt::Key_Return);
        // An Outcome of 0 means that no ending has been chosen yet. Together with visibility it
        // shows that closing the nested dialog did not end the outer one.
        outerStillOpen = window.isVisible() && window.Outcome() == 0;
        window.RunCommand(1019);
    });
    window.exec();
    EXPECT_EQ(nestedTitle, "Inner");
    EXPECT_EQ(nestedBody, "inner body");
    EXPECT_FALSE(nestedReply);
    EXPECT_TRUE(nestedSaveAs);
    EXPECT_TRUE(outerStillOpen);
    // 6 comes from the 1019 run on the outer window; the nested dialog's Esc would have given 8.
    EXPECT_EQ(window.Outcome(), 6);
    EXPECT_EQ(VisibleWindows(), 0);
}

// The copy of the message in the documentation: written only when asked, so that ordinary
// runs never change the docs.   VELM_VIEW_SCREENSHOT=docs/view-dialog.png
TEST_F(ViewWindowTest, Screenshot) {
    const char* target = std::getenv("VELM_VIEW_SCREENSHOT");
    if (target == nullptr || *target == '\0') GTEST_SKIP() << "VELM_VIEW_SCREENSHOT not set";
    auto logic = Open(kMessage, 15, "Figures for the meeting");
    ViewWindow window(*logic, services_);
    window.show();
    // Lets the layout and painting that show() has queued take place before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString::fromUtf8(target), "PNG"));
    window.RunCommand(40004);
}

} // namespace
} // namespace velm::dialogs::qt
