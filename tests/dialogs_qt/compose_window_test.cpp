// The compose window on the offscreen platform: its controls, keys, toolbar and menus, and its
// Send and Close over a real presenter, with a real SMTP server where a message goes out.
#include "compose_presenter.h"
#include "composition.h"

#include "../dialogs/scripted_services.h"
#include "../servers/smtp_server.h"

#include <velm/result.h>

#include "compose_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace velm::dialogs::qt {
namespace {

namespace fs = std::filesystem;
using dialogs::test::ScriptedServices;
using velm::test::SmtpServer;

// Looks the control up by object name, which is the decimal form of its id: 1000 is found as
// "1000". The search goes through nested children too, and the result is null when no descendant
// of type T has that name.
template <class T> T* Control(QWidget& window, int id) {
    return window.findChild<T*>(QString::number(id));
}

// Works like Control, but for actions. Toolbar and menu commands have separate ids for the same
// job, such as 1010 and 40002 for sending, so a test chooses which route it exercises.
QAction* Command(QWidget& window, int id) {
    return window.findChild<QAction*>(QString::number(id));
}

// Runs `step` once the window's modal loop is running.
void WhenShown(std::function<void()> step) {
    // A zero timer fires once events are processed. exec() blocks until the window ends, so the
    // step has to be queued before that call, and it must itself lead to the window ending or the
    // test hangs.
    QTimer::singleShot(0, std::move(step));
}

// Joins a message, a client and scripted services to a presenter, and the window to that
// presenter. Tests that need a filled message change message_ before calling Open or Show, then
// work on the controls and check the presenter, the message or the services.
class ComposeWindowTest : public ::testing::Test {
protected:
    ComposeWindowTest() : files_("velm-compose-window") {
        // Every test starts with an author in the message. The port is left to the tests that
        // send.
        EXPECT_EQ(AddAuthor(message_, {"me@example.org", "Me"}), 1);
        client_.SetServerAddress("127.0.0.1");
        client_.SetTimeout(10);
    }
    ~ComposeWindowTest() override {
        // Members are destroyed after the destructor body, so without these resets the window
        // would still exist while the body runs. The window goes first because it was built over
        // the presenter.
        window_.reset();
        presenter_.reset();
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible(); }));
    }

    std::string FileWith(const std::string& name, std::string_view bytes) {
        const fs::path path = files_.Path() / name;
        velm::test::WriteFile(path, bytes);
        return path.string();
    }

    // Builds the window without showing it, so a test can inspect it, call Show's steps or run
    // exec(). Call it once per test: a second call would replace the presenter while the earlier
    // window built over it still exists.
    ComposeWindow& Open(int32_t options = 0, std::optional<std::string> caption = "Caption") {
        presenter_ = std::make_unique<ComposePresenter>(client_, message_, caption, options, false);
        // The presenter is opened before the window is built over it. EXPECT is used because
        // ASSERT returns from the function without a value, which a function returning a reference
        // can't do.
        EXPECT_EQ(presenter_->Open(), EML_SUCCESS);
        window_ = std::make_unique<ComposeWindow>(*presenter_, &services_);
        return *window_;
    }
    // For tests that depend on keyboard focus. The window is shown without a modal loop, so the
    // test goes on running after the call.
    ComposeWindow& Show(int32_t options = 0) {
        ComposeWindow& window = Open(options);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QApplication::focusWidget() reports a widget just for the active window, so the focus
        // checks need this activation.
        window.activateWindow();
        return window;
    }

    // Declaration order matters: members are destroyed in reverse, so the folder, client, message
    // and services outlive the presenter and the window that use them.
    velm::test::TemporaryFolder files_;
    SmtpClient client_;
    ComposedMessage message_;
    // Takes the place of message boxes and file choosers. Tests fill `answers` and `files`
    // beforehand and read `shown` and `opened` afterwards.
    ScriptedServices services_;
    std::unique_ptr<ComposePresenter> presenter_;
    std::unique_ptr<ComposeWindow> window_;
};

TEST_F(ComposeWindowTest, TheControlsCarryTheTemplatesIdsTextsAndOrder) {
    ComposeWindow& window = Open();
    EXPECT_EQ(window.windowTitle(), "Caption");
    const struct {
        int id;
        const char* text;
    } labels[] = {{1005, "To:"}, {1006, "Cc:"}, {1007, "Bcc:"}, {1008, "Subject:"}};
    for (const auto& label : labels) {
        SCOPED_TRACE(label.id);
        ASSERT_NE(Control<QLabel>(window, label.id), nullptr);
        EXPECT_EQ(Control<QLabel>(window, label.id)->text(), label.text);
    }
    QWidget* order[] = {Control<QLineEdit>(window, 1000),      Control<QLineEdit>(window, 1001),
                        Control<QLineEdit>(window, 1002),      Control<QLineEdit>(window, 1003),
                        Control<QPlainTextEdit>(window, 1004), Control<QListWidget>(window, 1017)};
    for (QWidget* control : order)
        ASSERT_NE(control, nullptr);
    // Six controls give five neighbouring pairs; the index printed on failure names the first of
    // the pair.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // Widgets that Tab doesn't stop at, such as labels, are also in the focus chain and are
        // stepped over. The chain is a ring, so the walk ends as long as one widget in it accepts
        // Tab.
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
    ASSERT_NE(Control<QToolBar>(window, 1009), nullptr);

    // Direct children leave out submenus, so the count is that of the top-level menus.
    const QList<QMenu*> menus =
        window.findChild<QMenuBar*>()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->title(), "&File");
    EXPECT_EQ(menus[1]->title(), "&Edit");
    QStringList file, edit;
    // Each entry becomes "id text", with "-" for a separator, so one comparison covers ids,
    // mnemonics, shortcut texts, order and grouping.
    for (QAction* a : menus[0]->actions())
        file << (a->isSeparator() ? "-" : a->objectName() + " " + a->text());
    for (QAction* a : menus[1]->actions())
        edit << (a->isSeparator() ? "-" : a->objectName() + " " + a->text());
    EXPECT_EQ(file, QStringList({"40002 S&end", "-", "40020 &Import File...", "-",
                                 "40004 &Close\tAlt+F4"}));
    EXPECT_EQ(edit,
              QStringList({"40009 &Undo\tCtrl+Z", "-", "40005 Cu&t\tCtrl+X", "40006 &Copy\tCtrl+C",
                           "40007 &Paste\tCtrl+V", "-", "40008 Select A&ll\tCtrl+A"}));
    // Read before the menu has announced that it is about to show, so this is the state the
    // commands start in.
    EXPECT_FALSE(Command(window, 40005)->isEnabled());
    EXPECT_FALSE(Command(window, 40006)->isEnabled());
    EXPECT_FALSE(Command(window, 40007)->isEnabled());

    QStringList buttons;
    for (QAction* a : Control<QToolBar>(window, 1009)->actions()) {
        if (a->isSeparator()) {
            buttons << "-";
        } else if (auto* widget = qobject_cast<QToolButton*>(
                       Control<QToolBar>(window, 1009)->widgetForAction(a));
                   widget != nullptr && widget->defaultAction() == nullptr) {
            // Ordinary toolbar actions are also shown by a QToolButton, but that button has the
            // action as its default action. A button without one was put on the toolbar as a
            // widget, and its id is on the widget, not on the action.
            buttons << widget->objectName() + " " + widget->toolTip();
        } else {
            buttons << a->objectName() + " " + a->toolTip();
        }
    }
    EXPECT_EQ(buttons,
              QStringList({"1010 Send", "-", "1012 Undo", "1013 Cut", "1014 Copy", "1015 Paste",
                           "-", "1011 Attach File", "-", "1016 Importance: Normal"}));
}

TEST_F(ComposeWindowTest, OpeningShowsTheMessageAndTheListWithoutCountingAsAChange) {
    ASSERT_EQ(AddRecipient(message_, {"a@example.org", "A"}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message_, {"b@example.org", std::nullopt}, kRecipientTo), 1);
    ASSERT_EQ(SetSubject(message_, "Plans"), 1);
    ASSERT_EQ(SetTextualBody(message_, "one\r\ntwo\r\n", 1, std::nullopt, std::nullopt, 0), 1);
    ASSERT_EQ(AddAttachment(message_, FileWith("r.txt", "r"), 2, std::nullopt, std::nullopt), 1);
    ASSERT_EQ(AddHeader(message_, "Importance", "high"), 1);
    ComposeWindow& window = Open();
    // The boxes show addresses without the names, and a separator follows the last address as
    // well.
    EXPECT_EQ(Control<QLineEdit>(window, 1000)->text(), "a@example.org; b@example.org; ");
    EXPECT_EQ(Control<QLineEdit>(window, 1003)->text(), "Plans");
    // The message has CRLF line ends, while the text box reports each as a single \n.
    EXPECT_EQ(Control<QPlainTextEdit>(window, 1004)->toPlainText(), "one\ntwo\n");
    auto* list = Control<QListWidget>(window, 1017);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "r.txt");
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_EQ(Control<QToolButton>(window, 1016)->toolTip(), "Importance: High");
    // Filling the boxes during opening sets their text too, and that must not count as a change by
    // the user.
    EXPECT_FALSE(presenter_->Modified());
    // Setting the text from code is enough to count as a change once the window is open; no key
    // press is needed.
    Control<QLineEdit>(window, 1001)->setText("c@example.org");
    EXPECT_TRUE(presenter_->Modified());
}

TEST_F(ComposeWindowTest, TheBodyBoxTypesEnterAndTabAndHasItsOwnKeys) {
    ComposeWindow& window = Show();
    auto* body = Control<QPlainTextEdit>(window, 1004);
    body->setFocus();
    QTest::keyClicks(body, "a");
    // In this box Tab types a character instead of moving the focus, which the focus check below
    // confirms.
    QTest::keyClick(body, Qt::Key_Tab);
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "b");
    EXPECT_EQ(body->toPlainText(), "a\t\nb");
    EXPECT_EQ(QApplication::focusWidget(), body);

    QTest::keyClick(body, Qt::Key_A, Qt::ControlModifier);
    // The four characters are a, tab, line break and b. Only the length is compared, because Qt
    // returns the break in a selection as U+2029 and not as \n.
    EXPECT_EQ(body->textCursor().selectedText().size(), 4);

    QTest::keyClicks(body, "c"); // replaces the selection
    EXPECT_EQ(body->toPlainText(), "c");
    // Alt+Backspace is undo here. Typing over the selection is undone in one step, so the whole
    // earlier text returns.
    QTest::keyClick(body, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(body->toPlainText(), "a\t\nb");

    // Since Tab is taken as text, Shift+Tab is the key that leaves the box, going back to the
    // subject and leaving the text alone.
    QTest::keyClick(body, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(window, 1003));
    EXPECT_EQ(body->toPlainText(), "a\t\nb");
    window.reject();
}

TEST_F(ComposeWindowTest, TheEditButtonsFollowTheFocusedBox) {
    ComposeWindow& window = Show();
    auto* to = Control<QLineEdit>(window, 1000);
    to->setFocus();
    QTest::keyClicks(to, "a@example.org");
    // The clipboard is shared by the whole process, so it is set to a known state before the paste
    // button is checked.
    QApplication::clipboard()->clear();
    // Called directly so that the button states are current without waiting for the window to
    // refresh them.
    window.RefreshToolbar();
    EXPECT_TRUE(Command(window, 1012)->isEnabled()); // the text typed can be undone
    // There is text but no selection, so there is nothing to cut.
    EXPECT_FALSE(Command(window, 1013)->isEnabled());
    EXPECT_FALSE(Command(window, 1015)->isEnabled());
    to->selectAll();
    QApplication::clipboard()->setText("x");
    window.RefreshToolbar();
    EXPECT_TRUE(Command(window, 1013)->isEnabled());
    EXPECT_TRUE(Command(window, 1014)->isEnabled());
    EXPECT_TRUE(Command(window, 1015)->isEnabled());

    // The clipboard held "x", so finding the address there proves that the copy came from the
    // focused box.
    Command(window, 1014)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "a@example.org");

    // The clipboard still has text and the To box can still undo, yet with the list focused none
    // of the four buttons applies.
    Control<QListWidget>(window, 1017)->setFocus();
    window.RefreshToolbar();
    for (int id : {1012, 1013, 1014, 1015})
        EXPECT_FALSE(Command(window, id)->isEnabled()) << id;
    window.reject();
}

TEST_F(ComposeWindowTest, TheEditMenuOffersWhatTheFocusedBoxCanDo) {
    ComposeWindow& window = Show();
    // Index 1 is the Edit menu, after File.
    QMenu* edit = window.findChild<QMenuBar*>()->findChildren<QMenu*>(
        QString(), Qt::FindDirectChildrenOnly)[1];
    auto* subject = Control<QLineEdit>(window, 1003);
    subject->setFocus();
    QTest::keyClicks(subject, "Hello");
    subject->selectAll();
    QApplication::clipboard()->setText("x");
    // Emitting the signal by hand makes the window update the commands as if the menu were
    // opening, without a popup on screen.
    emit edit->aboutToShow();
    for (int id : {40009, 40005, 40006, 40007})
        EXPECT_TRUE(Command(window, id)->isEnabled()) << id;

    subject->deselect();
    QApplication::clipboard()->clear();
    emit edit->aboutToShow();
    EXPECT_FALSE(Command(window, 40005)->isEnabled());
    EXPECT_FALSE(Command(window, 40006)->isEnabled());
    EXPECT_FALSE(Command(window, 40007)->isEnabled());

    QApplication::clipboard()->setText("x");
    Control<QListWidget>(window, 1017)->setFocus();
    emit edit->aboutToShow();
    for (int id : {40009, 40005, 40006, 40007})
        EXPECT_FALSE(Command(window, id)->isEnabled()) << id;
    // Select All stays available because the attachment list can select its rows too.
    EXPECT_TRUE(Command(window, 40008)->isEnabled());
    window.reject();
}

TEST_F(ComposeWindowTest, TheImportanceButtonCyclesAndItsMenuChooses) {
    ComposeWindow& window = Open();
    auto* button = Control<QToolButton>(window, 1016);
    button->click();
    // The level begins at Normal, so the clicks go Normal, High (2), Low: after the highest level
    // the button wraps round to the lowest.
    EXPECT_EQ(presenter_->Importance(), 2);
    EXPECT_EQ(button->toolTip(), "Importance: High");
    button->click();
    EXPECT_EQ(button->toolTip(), "Importance: Low");
    EXPECT_TRUE(presenter_->Modified());
    QMenu* menu = Control<QToolButton>(window, 1016)->menu();
    // The radio mark is checked after this signal, as it would be when a user opens the menu.
    emit menu->aboutToShow();
    EXPECT_TRUE(Command(window, 40010)->isChecked()); // the radio mark on the current level
    Command(window, 40011)->trigger();
    EXPECT_EQ(presenter_->Importance(), 1);
    EXPECT_EQ(button->toolTip(), "Importance: Normal");
}

TEST_F(ComposeWindowTest, ARefusedSendKeepsTheWindowWithTheBoxSelected) {
    ComposeWindow& window = Show();
    // The To address is valid, so the refusal can come only from the Bcc box.
    Control<QLineEdit>(window, 1000)->setText("a@example.org");
    Control<QLineEdit>(window, 1002)->setText("not-an-address");
    window.Send();
    ASSERT_EQ(services_.shown.size(), 1u);
    EXPECT_EQ(services_.shown[0].text, "An invalid recipient address is specified in the Bcc box.");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(window, 1002));
    EXPECT_EQ(Control<QLineEdit>(window, 1002)->selectedText(), "not-an-address");
    // Even the valid To address is not written to the message when the send is refused.
    EXPECT_TRUE(message_.to.empty());
    window.reject();
}

TEST_F(ComposeWindowTest, SendReachesTheServerWithTheWindowHidden) {
    SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    client_.SetServerPort(server.Port());
    struct Seen {
        QWidget* window = nullptr;
        // Starts as true so that the test fails if the progress callback is never called.
        bool visible_while_sending = true;
    } seen;
    // The callback takes its state through the context pointer, since a lambda converted to a
    // plain function pointer can't capture.
    client_.SetSendProgress(
        [](EmlClient*, int32_t, int32_t, void* context) -> int32_t {
            auto* s = static_cast<Seen*>(context);
            s->visible_while_sending = s->window->isVisible();
            return 1;
        },
        &seen);
    // Open isn't used because this presenter needs true as its last argument. The window is a
    // local, so it is destroyed before the fixture lets go of the presenter.
    presenter_ = std::make_unique<ComposePresenter>(client_, message_, "Send", 0, true);
    ASSERT_EQ(presenter_->Open(), EML_SUCCESS);
    ComposeWindow window(*presenter_, &services_);
    // Must be set before exec(), because the callback dereferences it during the transfer.
    seen.window = &window;
    WhenShown([&] {
        Control<QLineEdit>(window, 1000)->setText("to@example.org");
        Control<QLineEdit>(window, 1003)->setText("Hello");
        Control<QPlainTextEdit>(window, 1004)->setPlainText("Line one\nLine two");
        Command(window, 1010)->trigger();
    });
    window.exec();
    EXPECT_EQ(window.Outcome(), EML_COMPDLG_MESSAGE_SENT);
    EXPECT_FALSE(seen.visible_while_sending);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rcptTo, std::vector<std::string>{"to@example.org"});
    EXPECT_NE(messages[0].data.find("Subject: Hello\r\n"), std::string::npos);
    // The box's \n reaches the server as CRLF.
    EXPECT_NE(messages[0].data.find("Line one\r\nLine two"), std::string::npos);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ComposeWindowTest, AFailedTransferEndsTheWindowWithTheClientsError) {
    client_.SetServerPort(1); // nothing listens on port 1 of this machine
    ComposeWindow& window = Open();
    WhenShown([&] {
        Control<QLineEdit>(window, 1000)->setText("to@example.org");
        Command(window, 40002)->trigger();
    });
    window.exec();
    EXPECT_EQ(window.Outcome(), EML_ERROR_SOCKET_ERROR);
    // The error is reported through the outcome alone; the window shows no message of its own.
    EXPECT_TRUE(services_.shown.empty());
    ASSERT_EQ(message_.to.size(), 1u); // the message holds what the window showed
}

TEST_F(ComposeWindowTest, EscAfterChangesAsksAboutTheUpdate) {
    // Used in order: the first Esc gets Cancel and the window stays, the second gets Yes and the
    // message is updated.
    services_.answers = {MessageAnswer::Cancel, MessageAnswer::Yes};
    ComposeWindow& window = Open(kComposeOfferUpdate);
    WhenShown([&] {
        Control<QLineEdit>(window, 1000)->setText("new@example.org");
        QTest::keyClick(&window, Qt::Key_Escape); // Cancel: stays open
        // Queued separately, so the second Esc is sent after the current step has returned to the
        // modal loop.
        QTimer::singleShot(0, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    });
    window.exec();
    EXPECT_EQ(window.Outcome(), EML_COMPDLG_MESSAGE_UPDATED);
    ASSERT_EQ(services_.shown.size(), 2u);
    EXPECT_EQ(services_.shown[0].text, "Do you want to update message?");
    ASSERT_EQ(message_.to.size(), 1u);
    EXPECT_EQ(message_.to[0].address, "new@example.org");
}

TEST_F(ComposeWindowTest, TheCloseBoxWithoutChangesEndsAsCancelled) {
    // The same option as in the Esc test, but with nothing changed, so no question is asked.
    ComposeWindow& window = Open(kComposeOfferUpdate);
    WhenShown([&] { window.close(); });
    window.exec();
    EXPECT_EQ(window.Outcome(), EML_COMPDLG_CANCELED);
    EXPECT_TRUE(services_.shown.empty());
}

TEST_F(ComposeWindowTest, TheListTakesAttachedFilesAndItsKeys) {
    ComposeWindow& window = Show();
    // One entry holding two paths is one answer from the file chooser, so a single Attach command
    // adds both files.
    services_.files.push_back({FileWith("a.txt", "A"), FileWith("b.txt", "B")});
    Command(window, 1011)->trigger();
    auto* list = Control<QListWidget>(window, 1017);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "b.txt");

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 2);
    // Return opens every selected row, hence two files.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(services_.opened.size(), 2u);

    // Both rows are still selected from Ctrl+A. Clearing that first makes Delete remove just
    // a.txt.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "b.txt");
    // The presenter's entries have to shrink along with the rows.
    EXPECT_EQ(presenter_->EntryCount(), 1u);

    // The list is last in the tab order, so Tab wraps round to the To box.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(window, 1000));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Control<QPlainTextEdit>(window, 1004));
    window.reject();
}

TEST_F(ComposeWindowTest, ResizingWidensTheBoxesAndGivesTheBodyTheHeight) {
    ComposeWindow& window = Show();
    auto* to = Control<QLineEdit>(window, 1000);
    auto* body = Control<QPlainTextEdit>(window, 1004);
    auto* list = Control<QListWidget>(window, 1017);
    const QRect to_before = to->geometry(), body_before = body->geometry();
    const QRect list_before = list->geometry();
    window.resize(window.width() + 100, window.height() + 50);
    // Lets pending events, including layout work, run before the new geometry is read.
    QCoreApplication::processEvents();
    // adjusted() moves the left, top, right and bottom edges in that order. The To box moves its
    // right edge by 100; the body also moves its bottom by 50; the list moves top and bottom by
    // 50, so it slides down and keeps its height.
    EXPECT_EQ(to->geometry(), to_before.adjusted(0, 0, 100, 0));
    EXPECT_EQ(body->geometry(), body_before.adjusted(0, 0, 100, 50));
    EXPECT_EQ(list->geometry(), list_before.adjusted(0, 50, 100, 50));
    window.reject();
}

TEST_F(ComposeWindowTest, ImportFileReplacesTheBody) {
    ComposeWindow& window = Open();
    // Queued before the command runs, because the import asks for its file at once.
    services_.files.push_back({FileWith("t.txt", "imported\r\ntext")});
    Command(window, 40020)->trigger();
    EXPECT_EQ(Control<QPlainTextEdit>(window, 1004)->toPlainText(), "imported\ntext");
    EXPECT_TRUE(presenter_->Modified());
}

// The picture in docs/dialogs.md, made only when VELM_COMPOSE_SCREENSHOT names the file to
// write, so that test runs never change the docs.   VELM_COMPOSE_SCREENSHOT=docs/compose-dialog.png
TEST_F(ComposeWindowTest, Screenshot) {
    const char* target = std::getenv("VELM_COMPOSE_SCREENSHOT");
    // An empty value counts as not set. The skip returns from the test, so nothing is built or
    // written.
    if (target == nullptr || *target == '\0') GTEST_SKIP() << "VELM_COMPOSE_SCREENSHOT not set";
    ASSERT_EQ(AddRecipient(message_, {"ann@example.com", "Ann"}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message_, {"bob@example.com", "Bob"}, kRecipientTo), 1);
    ASSERT_EQ(SetSubject(message_, "Figures for March"), 1);
    ASSERT_EQ(SetTextualBody(message_,
                             "Hello Ann, hello Bob,\r\n\r\nthe figures for March are in the "
                             "attached file.\r\n\r\nJoe\r\n",
                             1, std::nullopt, std::nullopt, 0),
              1);
    ASSERT_EQ(AddAttachment(message_, FileWith("figures.csv", "month,total\r\nMarch,42\r\n"), 2,
                            std::nullopt, std::nullopt),
              1);
    ComposeWindow& window = Show();
    // Gives the window time to handle its remaining paint and layout events before it is grabbed.
    QTest::qWait(50);
    // Qt picks the image format from the file's extension, and save() returns false if the file
    // can't be written, which fails the test.
    ASSERT_TRUE(window.grab().save(QString::fromUtf8(target)));
    window.reject();
}

} // namespace
} // namespace velm::dialogs::qt
